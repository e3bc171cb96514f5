#pragma once
// What the deep detectors share: their configuration, one run object per scan
// (budget, deadline, denied paths, notes, the measurement of a file or folder,
// the standard evidence lines and the vetting of candidates), small file
// helpers, read-only access to the simulator tool, the simulator devices'
// property lists and the registry of the deep detectors.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reclaim/developer/dev_run.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/scan/system_command_runner.h"

namespace orvel::reclaim {

namespace DeepReadOnly {
inline const std::string xcrun = "/usr/bin/xcrun";
inline const std::vector<std::string> runtimeList{"simctl", "runtime", "list", "-j"};
inline const std::vector<std::string> deviceList{"simctl", "list", "devices", "-j"};
// Exactly the simulator tool with one of the two listings, element by element.
bool allowed(const std::string& executable, const std::vector<std::string>& arguments);
} // namespace DeepReadOnly

// Runs only what DeepReadOnly allows, through SystemCommandRunner::launch; anything else, a missing
// tool or a failed start is launched false with nothing started.
class DeepXcrunRunner : public SystemCommandRunner {
public:
    CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                      double timeoutSeconds) const override;
};

namespace DeepSimctl {
// The listing's text when the tool ran, in time, with status 0 and some
// output; nothing otherwise, and nothing without asking for any other listing.
std::optional<std::string> json(const SystemCommandRunner& runner, const std::vector<std::string>& arguments);
} // namespace DeepSimctl

namespace DeepFS {
inline constexpr const char* uuidPattern =
    "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$";
bool isUUID(const std::string& name);

struct Allocated {
    int64_t bytes = 0;
    TimePoint mtime; // whole seconds
    bool operator==(const Allocated&) const = default;
};
// A regular file's allocated bytes and modification time; nothing for anything else.
std::optional<Allocated> allocated(const std::string& path);
// Internet date and time without fractions; nothing when absent or unparsable.
std::optional<TimePoint> isoDate(const std::optional<std::string>& text);
// The type of the mount holding the path (at most 16 bytes), nothing when the
// path cannot be resolved. Callable from any thread.
std::optional<std::string> fileSystemType(const std::string& path);
} // namespace DeepFS

struct DeepDetectorConfig {
    double budget = 90.0; // seconds per detector run
    bool throttle = true; // short pauses while walking
    std::shared_ptr<const SystemCommandRunner> runner = std::make_shared<DeepXcrunRunner>();
    std::string simulatorRoot = "/Library/Developer/CoreSimulator";
    // Decimal thresholds, not powers of two.
    int64_t dotCacheMinBytes = 200'000'000;
    int64_t modelMinBytes = 100'000'000;
    int64_t containerMinBytes = 200'000'000;
    int64_t databaseMinBytes = 1'000'000'000;
    int64_t folderMinBytes = 3'000'000'000;
    // Callable from any thread.
    std::function<std::optional<std::string>(const std::string& path)> fsType = DeepFS::fileSystemType;
};

class DeepRun {
public:
    // Asked about the measured folder's direct children by name.
    using SkipTop = std::function<bool(const std::string& name)>;
    // Asked about every regular file with its allocated size.
    using Exclude = std::function<bool(const std::string& path, int64_t bytes)>;

    DeepRun(ReclaimContext context, DeepDetectorConfig config);

    const ReclaimContext& ctx() const { return base_.ctx(); }
    const DeepDetectorConfig& cfg() const { return cfg_; }
    double budget() const { return base_.budget(); }
    std::chrono::steady_clock::time_point deadline() const { return base_.deadline(); }
    std::set<std::string>& denied() { return base_.denied(); }
    std::vector<std::string>& notes() { return base_.notes(); }
    bool stopped() const { return base_.stopped(); }
    // Only ever turns true.
    void markStopped() { base_.markStopped(); }

    // The home folder without a trailing "/".
    std::string home() const;
    bool pastDeadline() const;
    // Cancelled, or the deadline has passed.
    bool shouldStop() const;
    // Sorted entry names; a refused listing adds the folder to the denied paths,
    // any failure gives none.
    std::vector<std::string> children(const std::string& folder);

    // Allocated bytes of a file, or of the regular files below a folder (links
    // neither counted nor followed, other volumes listed and not entered). A
    // link or anything else measures as not existing. Denied paths are unique
    // and ascending.
    Measure measure(const std::string& path, const SkipTop& skipTop = {}, const Exclude& exclude = {});
    std::vector<std::string> evidence(const Measure& measure) const;

    // Keeps the candidates whose every path is safe to offer (inside the home
    // folder or an allowed root, nowhere sensitive, protected or near the
    // vault), largest first, with the run's notes and denied paths.
    DetectorResult finish(std::vector<ReclaimCandidate> candidates, const std::vector<std::string>& allowedOutside,
                          const std::vector<std::string>& extraNotes) const;

private:
    bool ok(const std::string& path, const std::vector<std::string>& allowedOutside) const;

    // The budget, deadline, denied paths, notes and stop flag work as in a
    // developer detector run; only the vetting of candidates differs.
    DevRun base_;
    DeepDetectorConfig cfg_;
};

struct SimDeviceInfo {
    std::string udid;
    std::optional<std::string> name;
    std::optional<std::string> runtime;
    std::optional<int64_t> state;
    std::optional<std::string> deviceType;
    std::optional<TimePoint> lastBooted;
    bool plistReadable = false;

    std::string stateName() const;
    // Booting, booted or shutting down.
    bool running() const;
    bool operator==(const SimDeviceInfo&) const = default;

    // What the folder's device.plist says; only the udid when it cannot be read.
    static SimDeviceInfo read(const std::string& folder, const std::string& udid);
    // Every UUID-named folder of ~/Library/Developer/CoreSimulator/Devices, by
    // name; nothing when that folder is missing, a link or no folder.
    static std::optional<std::vector<SimDeviceInfo>> readAll(DeepRun& run);
    static std::string devicesFolder(const std::string& home);
};

// A deep detector: id, title and its own configuration.
class DeepDetector : public ReclaimDetector {
public:
    DeepDetector(std::string id, std::string title, DeepDetectorConfig config = {})
        : id_(std::move(id)), title_(std::move(title)), config_(std::move(config)) {}
    std::string id() const override { return id_; }
    std::string title() const override { return title_; }
    const DeepDetectorConfig& config() const { return config_; }
    DeepDetectorConfig& config() { return config_; }

private:
    std::string id_;
    std::string title_;
    DeepDetectorConfig config_;
};

namespace DeepDetectors {
// The deep detectors in the registry's order, each with its own default configuration.
DetectorList all();
} // namespace DeepDetectors

} // namespace orvel::reclaim
