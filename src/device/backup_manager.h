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

class BackupManager : public std::enable_shared_from_this<BackupManager> {
public:
    using ProgressHandler = std::function<void(const BackupProgress&)>;
    using FinishHandler = std::function<void(const BackupRecord&)>;

    static std::shared_ptr<BackupManager> make(BackupDependencies deps);

    // Runs the checks on the calling thread (never on the user interface's),
    // then starts the run on a thread of its own and answers. After
    // `started`, onProgress has had the first report; the closing report and
    // the record follow once, in that order, when the run has ended, also
    // when the manager has been released by then. After a refusal neither
    // handler is called. Handlers may be called on any thread.
    BackupStartResult start(const BackupRequest& request, const DeviceSnapshot& device, ProgressHandler onProgress,
                            FinishHandler onFinished);
    // True when a start or run was under way and has been asked to stop.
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
