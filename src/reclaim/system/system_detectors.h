#pragma once
// The system detectors' shared configuration, the base that lets a detector
// be written as one synchronous run, and the registry of the system detectors
// in their fixed order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/scan/system_command_runner.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

struct SystemDetectorConfig {
    double budget = 90.0; // seconds per detector run
    bool throttle = true; // pause briefly during long walks
    int64_t largeFileMinBytes = 524'288'000;
    int largeFileStaleDays = 180;
    int largeFileMaxCandidates = 200;
    int64_t cacheMinBytes = 52'428'800;
    int64_t logMinBytes = 1'048'576;
    int64_t reportMinBytes = 10'485'760;
    int downloadsMinAgeDays = 30;
    int64_t unusedAppMinBytes = 1'073'741'824;
    int unusedAppDays = 90;
    int topFolders = 15;
    std::shared_ptr<const SystemCommandRunner> runner = std::make_shared<ProcessCommandRunner>();
    // Both callable from any thread.
    std::function<std::optional<VolumeCapacity>(const std::string& path)> capacity = SysVolume::real;
    std::optional<std::vector<std::string>> appDirectories;
    // Where snapd keeps each installed snap's package file ("<name>_<rev>.snap").
    std::string snapPackages = "/var/lib/snapd/snaps";
    std::function<std::optional<TimePoint>(const std::string& bundlePath)> lastUsedDate = SysSpotlight::lastUsed;
};

// A system detector: id, title, configuration and one synchronous run that
// polls the context's cancel query itself.
class SyncSystemDetector : public ReclaimDetector {
public:
    SyncSystemDetector(std::string id, std::string title, SystemDetectorConfig config)
        : id_(std::move(id)), title_(std::move(title)), config_(std::move(config)) {}
    std::string id() const override { return id_; }
    std::string title() const override { return title_; }
    const SystemDetectorConfig& config() const { return config_; }
    virtual DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const = 0;
    // The engine already calls scan on a thread of its own.
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override {
        return run(context, progress);
    }

private:
    std::string id_;
    std::string title_;
    SystemDetectorConfig config_;
};

// Small rules the system detectors share.
namespace SysRun {
// The clock time `seconds` from now.
Deadline deadlineAfter(double seconds);
// The path is the vault's folder, lies inside it or holds it; removable
// findings never touch it. False without a vault.
bool touchesVault(const std::string& path, const ReclaimContext& context);
// Whether the path, links followed, is a folder.
bool isFolder(const std::string& path);
// "Measured SIZE in N files".
std::string measuredLine(int64_t bytes, int64_t files);
} // namespace SysRun

namespace SystemDetectors {
// Each detector gets a copy of the configuration, in the registry's order.
DetectorList make(const SystemDetectorConfig& config);
DetectorList all();
} // namespace SystemDetectors

} // namespace orvel::reclaim
