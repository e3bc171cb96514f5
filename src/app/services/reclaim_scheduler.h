#pragma once
// The one reclaim scanner of the application, on the main thread: it owns the
// settings and the last report, runs scans on its own worker (a scan blocks
// for minutes), keeps the running scan's progress lines, scans on the user's
// schedule while the app is open and posts at most one low-space alert per
// state and day. Each observable property has its own change signal, emitted
// only when the value really changes.
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/boot_clock_timer.h"
#include "platform/cancel_flag.h"
#include "platform/task_pool.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/scan/reclaim_notifying.h"
#include "reclaim/scan/reclaim_scheduler_core.h"

namespace orvel::app {

class ReclaimScheduler : public QObject {
    Q_OBJECT
public:
    enum class ScanReason { manual, scheduled };
    using DetectorsProvider = std::function<reclaim::DetectorList()>;
    using DiskProvider = std::function<std::optional<reclaim::DiskSpace>()>;
    using Clock = std::function<reclaim::TimePoint()>;
    // The vault's folder, read again at every scan; none when unset.
    using VaultProvider = std::function<std::optional<std::string>()>;

    ReclaimScheduler(std::string settingsPath, std::string reportPath, DetectorsProvider detectors,
                     std::shared_ptr<reclaim::ReclaimNotifying> notifier, DiskProvider disk, Clock clock,
                     VaultProvider vault = {}, QObject* parent = nullptr);
    ~ReclaimScheduler() override;

    // The application's: the default store paths, every registered detector,
    // desktop notifications and the home volume's figures.
    static std::unique_ptr<ReclaimScheduler> makeDefault();

    const reclaim::ReclaimSettings& settings() const { return core_.settings(); }
    // Saved and announced only when it differs.
    void setSettings(const reclaim::ReclaimSettings& settings);
    const std::optional<reclaim::ReclaimReport>& lastReport() const { return core_.lastReport(); }
    bool isScanning() const { return core_.isScanning(); }
    const std::vector<std::string>& progressLines() const { return core_.progressLines(); }
    bool lastScanWasCancelled() const { return core_.lastScanWasCancelled(); }
    bool notificationsDenied() const { return core_.notificationsDenied(); }
    const std::optional<reclaim::DiskSpace>& disk() const { return core_.disk(); }

    // Starts the check loop unless it runs: the first pass after
    // `firstCheckAfter` seconds, then one every `checkEvery` seconds after the
    // previous pass ended. The waits count while the machine sleeps.
    void start(double firstCheckAfter, double checkEvery);
    void stop();
    bool isLoopRunning() const { return loopRunning_; }
    // Seconds until the loop's next pass; none while a pass runs or the loop is stopped.
    std::optional<double> nextCheckIn() const;

    // One pass: fresh disk figures, then a scan when one is due and none
    // runs, else the alert. `done` runs when the pass is over.
    void tick(std::function<void()> done = {});
    void refreshDisk();
    std::optional<reclaim::TimePoint> nextScanDue(reclaim::TimePoint now) const { return core_.nextScanDue(now); }
    bool isScanDue(reclaim::TimePoint now) const { return core_.isScanDue(now); }

    // `done` gets the new report, or nothing when a scan already ran (then
    // at once) or this one was cancelled. Always called on the main thread.
    void scan(ScanReason reason, std::function<void(std::optional<reclaim::ReclaimReport>)> done = {});
    // Asks the running scan to stop; nothing without one.
    void cancelScan();
    // True when a low-space notification was posted.
    bool evaluateAlert();
    void setAlertsEnabled(bool on);

signals:
    void settingsChanged();
    void lastReportChanged();
    void isScanningChanged(bool scanning);
    void progressLinesChanged();
    void lastScanWasCancelledChanged(bool cancelled);
    void notificationsDeniedChanged(bool denied);
    void diskChanged();

private:
    // Runs a change of the core and tells observers what really changed.
    template <class Change>
    void publish(Change&& change);
    void loopFired();

    reclaim::ReclaimSchedulerCore core_;
    DetectorsProvider detectors_;
    std::shared_ptr<reclaim::ReclaimNotifying> notifier_;
    DiskProvider diskProvider_;
    Clock clock_;
    VaultProvider vault_;
    // The running scan's cancel flag; none when no scan runs.
    std::optional<platform::CancelFlag> cancelFlag_;
    platform::WorkerPool pool_{1}; // one scan at a time, off the main thread and off the shared pool
    BootClockTimer timer_;
    bool loopRunning_ = false;
    int loopGeneration_ = 0;
    double checkEvery_ = 0;
};

} // namespace orvel::app
