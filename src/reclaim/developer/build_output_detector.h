#pragma once
// Build output inside the user's projects: Rust "target", SwiftPM ".build",
// Gradle "build" and ".gradle", Python virtual environments, JavaScript
// output folders with artifacts, Next.js, Turborepo and tool caches beside a
// package.json, and every "__pycache__" folder gathered into one candidate.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/enum_text.h"
#include "reclaim/developer/dev_run.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

class BuildOutputDetector : public ReclaimDetector {
public:
    enum class Kind { rust, swiftBuild, gradleBuild, gradleCache, venv, electron, next, turbo, cache };

    // One build folder found by the walk.
    struct Hit {
        Kind kind = Kind::rust;
        std::string dir;                 // the project folder
        std::string name;                // the build folder's name inside it
        std::optional<std::string> note; // venv: its project file; electron: artifact extensions
        bool operator==(const Hit&) const = default;
    };

    BuildOutputDetector(double budget = 60, int64_t minBytes = 1'000'000, uint32_t throttleMicros = 1500)
        : budget_(budget), minBytes_(minBytes), throttleMicros_(throttleMicros) {}

    std::string id() const override { return "dev.buildoutput"; }
    std::string title() const override { return "Project build output"; }
    double budget() const { return budget_; }
    int64_t minBytes() const { return minBytes_; }
    uint32_t throttleMicros() const { return throttleMicros_; }
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    static const std::vector<std::string>& venvMarkers();
    static const std::vector<std::string>& artifactExts();
    // The artifact extensions found in an output folder and one level below
    // (at most 400 and 100 names), each once, sorted.
    static std::vector<std::string> artifactKinds(const std::string& folder);

private:
    ReclaimCandidate candidate(const Hit& hit, const std::string& path, const Measure& measure,
                               const DevRun& run) const;

    double budget_;
    int64_t minBytes_;
    uint32_t throttleMicros_;
};

std::span<const platform::EnumName<BuildOutputDetector::Kind>> enumNames(BuildOutputDetector::Kind);

} // namespace orvel::reclaim
