#pragma once
// Finds the top-level areas of the start-up volume (the home folder and its
// Library, the Trash, the applications and system folders, and on Linux every
// top folder of the root file system around the home), measures each with
// at most three walkers at once inside a time budget, sums the plain files
// lying directly in the listed folders, counts the local snapshots, and lists
// the biggest entries of one folder on a drill-down. It only reads.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"
#include "reclaim/explorer/explorer_result.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/scan/system_command_runner.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

namespace ExplorerVolume {
// Total, available and (on Linux the same) important-use figures of the volume.
std::optional<ExplorerCapacity> real(const std::string& path);
// Blocks the file system keeps back for root (free but not available); 0 when unknown.
int64_t reserved(const std::string& path);
} // namespace ExplorerVolume

struct ExplorerConfig {
    std::string home; // the current user's home when left empty
    std::string applications = "/Applications";
    std::string library = "/Library";
    std::string privateVar = "/private/var";
    std::string opt = "/opt";
    std::string usrLocal = "/usr/local";
    std::optional<std::string> systemRoot = "/System";
    // The root file system whose top folders (on its own device, the home left
    // to the home's areas) are system areas; none: only the folders above.
    std::optional<std::string> root = "/";
    double budget = 300;     // seconds of one scan
    double childBudget = 60; // seconds of one drill-down
    int concurrency = 3;     // walkers at once, clamped to 1…3
    bool throttle = true;
    int topCount = 30; // entries a drill-down lists by name
    std::shared_ptr<const SystemCommandRunner> runner = std::make_shared<ProcessCommandRunner>();
    // Both callable from any thread.
    std::function<std::optional<ExplorerCapacity>(const std::string& path)> capacity = ExplorerVolume::real;
    std::function<int64_t(const std::string& path)> reserved = ExplorerVolume::reserved;
    std::function<void(bool starting)> walkHook; // around each walk, for tests
};

struct WalkResult {
    int64_t bytes = 0;
    std::optional<StopReason> stop;
    std::vector<std::string> denied; // in the order met, at most 50
    bool exists = false;             // also true when only access was refused
    bool operator==(const WalkResult&) const = default;
};

namespace SpaceWalker {
// Allocated bytes at or below the path: links neither followed nor counted,
// other devices not entered, a file with several links counted once per walk,
// folders counted with their own blocks. Cancellation and the deadline are
// checked before the first entry and every 64 entries.
WalkResult measure(const std::string& path, Deadline deadline, bool throttle, const platform::CancelFlag& cancel);
bool isDirectoryNoFollow(const std::string& path);
} // namespace SpaceWalker

class SpaceExplorer {
public:
    struct Target {
        std::string id;
        std::string name;
        std::string path;
        ExplorerGroup group = ExplorerGroup::home;
        bool operator==(const Target&) const = default;
    };
    struct Discovery {
        std::vector<Target> targets; // discovery order, nested ones removed
        std::vector<ExplorerBucket> looseFiles;
        std::vector<std::string> denied; // in the order met
    };

    explicit SpaceExplorer(ExplorerConfig config = {});
    const ExplorerConfig& config() const { return config_; }

    // Blocks until done; a cancelled scan returns what it measured.
    ExplorerResult scan(const ProgressFn& progress, platform::CancelFlag cancel = {}) const;
    ExplorerChildren children(const std::string& path, platform::CancelFlag cancel = {}) const;
    Discovery targets() const;
    // The form paths are compared in: the data volume's prefix dropped, "/var"
    // and "/tmp" under "/private" where they are links there, no trailing "/".
    static std::string canonical(const std::string& path);

private:
    ExplorerConfig config_;
};

} // namespace orvel::reclaim
