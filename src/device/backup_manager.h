#pragma once
// One backup of one device: the checks, the incomplete marker, the backup
// tool with thinned progress, the outcome, verification, and exactly one
// history record and one activity record for every run that started.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "device/backup_dependencies.h"
#include "device/backup_planning.h"
#include "device/device_probe.h"
#include "platform/cancel_flag.h"

namespace orvel::device {

class BackupManager {
public:
    using ProgressHandler = std::function<void(const BackupProgress&)>;
    using FinishHandler = std::function<void(const BackupRecord&)>;

    static std::shared_ptr<BackupManager> make(BackupDependencies deps);

    // Runs the checks and then the whole backup on the calling thread (the
    // caller's worker, never the user interface's) and answers when it has
    // ended: BackupStarted once onProgress has had the first report, the
    // progress and the closing report and onFinished the record, in that
    // order; a refusal before anything was written, with neither handler
    // called. `cancel` (or cancel()) stops it. Handlers may be called on any thread.
    BackupStartResult run(const BackupRequest& request, const DeviceSnapshot& device, platform::CancelFlag cancel,
                          ProgressHandler onProgress, FinishHandler onFinished);
    // True when a run was under way and has been asked to stop.
    bool cancel();
    bool isRunning() const;
    // The first report of the current run.
    std::optional<BackupProgress> progress() const;

private:
    explicit BackupManager(BackupDependencies deps) : deps_(std::move(deps)) {}
    BackupStartResult refuse(DeviceError error);

    const BackupDependencies deps_;
    mutable std::mutex lock_;
    bool claimed_ = false;
    std::optional<platform::CancelFlag> flags_; // the cancel flag of the current start and run
    std::optional<BackupProgress> currentProgress_;
};

} // namespace orvel::device
