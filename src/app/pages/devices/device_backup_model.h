#pragma once
// The state behind the device backup card: the located tools, the probed
// device, the chosen destination with its checks, a running backup with its
// progress and receive speed, and the backup history. Lives on the main
// thread; probes, measurements and backups run on workers and come back here.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/backup_dependencies.h"
#include "device/backup_history.h"
#include "device/backup_manager.h"
#include "device/backup_planning.h"
#include "device/device_probe.h"
#include "device/device_tools.h"
#include "platform/cancel_flag.h"
#include "platform/task_pool.h"

namespace orvel::platform {
class UserDefaults;
}

namespace orvel::app {

struct SpaceCheck {
    int64_t neededBytes = 0;
    int64_t freeBytes = 0;
    bool ok() const { return freeBytes >= neededBytes; }
    bool operator==(const SpaceCheck&) const = default;
};

class DeviceBackupModel : public QObject {
    Q_OBJECT
public:
    using Locate = std::function<device::ToolStatus()>;
    using MakeLauncher = std::function<std::shared_ptr<device::ToolLauncher>(const device::ToolLocation&)>;
    using DefaultRoot = std::function<std::optional<std::string>()>;
    using DependencyFactory = std::function<device::BackupDependencies(device::BackupDependencies::LauncherProvider)>;
    using Clock = std::function<double()>;

    static constexpr const char* destinationDefaultsKey = "OrvelDeviceBackupDestination";
    static constexpr const char* resumeNoticeText =
        "A previous backup of this iPhone was not finished. Starting again continues from what is already there.";

    // Empty locate, makeLauncher or clock take the system's; an empty
    // dependency factory makes the defaults around the launcher and history.
    DeviceBackupModel(Locate locate, MakeLauncher makeLauncher, DefaultRoot defaultRoot,
                      platform::UserDefaults& defaults, std::shared_ptr<device::BackupHistoryStore> history,
                      DependencyFactory dependencies = {}, Clock clock = {}, QObject* parent = nullptr);
    ~DeviceBackupModel() override;

    const device::ToolStatus& tools() const { return tools_; }
    const device::DeviceSnapshot& snapshot() const { return snapshot_; }
    const std::optional<device::BackupProgress>& progress() const { return progress_; }
    std::optional<double> speedBytesPerSecond() const { return speed_; }
    bool running() const { return running_; }
    const std::vector<device::BackupRecord>& history() const { return history_; }
    const std::optional<SpaceCheck>& spaceCheck() const { return spaceCheck_; }
    const std::optional<std::string>& resumeNotice() const { return resumeNotice_; }
    const std::optional<device::DeviceError>& error() const { return error_; }
    const std::optional<device::BackupRecord>& lastFinished() const { return lastFinished_; }
    bool checking() const { return checking_; }
    const std::optional<std::string>& chosenDestination() const { return chosenDestination_; }

    std::optional<std::string> destination() const;
    bool usesDefaultDestination() const { return !chosenDestination_; }
    std::optional<device::DeviceError> destinationProblem() const;
    bool canStart() const;

    void chooseDestination(const std::optional<std::string>& path);
    // Locates the tools, reloads the history and probes the device on a worker.
    void refresh();
    void start(bool full);
    void cancel();

    // Tests: the worker the runs go on.
    static platform::WorkerPool* backupPool();

    // The manager's reports and its record, on the main thread.
    void apply(const device::BackupProgress& progress);
    void finished(const device::BackupRecord& record);

signals:
    // Any observed value changed.
    void changed();
    // A refresh has ended (also one that found a backup running).
    void refreshFinished();
    // The space check of the latest preflight has been measured.
    void preflightFinished();

private:
    template <class T>
    void assign(T& field, T value);
    void updatePreflight();
    device::DeviceError snapshotProblem() const;

    Locate locate_;
    MakeLauncher makeLauncher_;
    DefaultRoot defaultRoot_;
    platform::UserDefaults& defaults_;
    std::shared_ptr<device::BackupHistoryStore> historyStore_;
    DependencyFactory deps_;
    Clock clock_;

    device::ToolStatus tools_;
    device::DeviceSnapshot snapshot_ = device::DeviceSnapshot::noDevice();
    std::optional<device::BackupProgress> progress_;
    std::optional<double> speed_;
    bool running_ = false;
    std::vector<device::BackupRecord> history_;
    std::optional<SpaceCheck> spaceCheck_;
    std::optional<std::string> resumeNotice_;
    std::optional<device::DeviceError> error_;
    std::optional<device::BackupRecord> lastFinished_;
    bool checking_ = false;
    std::optional<std::string> chosenDestination_;

    std::shared_ptr<device::BackupManager> manager_;
    platform::CancelFlag runCancel_;
    std::shared_ptr<device::ToolLauncher> launcher_;
    struct Sample {
        double t = 0;
        int64_t bytes = 0;
    };
    std::vector<Sample> samples_;
    uint64_t preflightGeneration_ = 0;
};

} // namespace orvel::app
