/*
 * Drives the reclaim scans and low-space alerts around a core that holds the state. A timer starts
 * a pass; the pass refreshes the disk figures and then either scans on the worker pool or
 * evaluates the alert, and the timer is set again only when the pass is over. Progress lines and
 * the finished report come back to the scheduler's own thread, where the core is changed. Changes
 * to the core after construction run inside publish, which emits a signal for each property that
 * differs. Providers for detectors, disk, clock and vault are passed in, so makeDefault alone ties
 * them to the real system.
 */
#include "app/services/reclaim_scheduler.h"

#include <QPointer>

#include "app/services/background.h"
#include "app/services/desktop_notifier.h"
#include "app/services/system_reclaim_notifier.h"
#include "core/organizer_settings.h"
#include "platform/app_paths.h"
#include "reclaim/developer/developer_detectors.h"

namespace orvel::app {

ReclaimScheduler::ReclaimScheduler(std::string settingsPath, std::string reportPath, DetectorsProvider detectors,
                                   std::shared_ptr<reclaim::ReclaimNotifying> notifier, DiskProvider disk, Clock clock,
                                   VaultProvider vault, QObject* parent)
    : QObject(parent), core_(std::move(settingsPath), std::move(reportPath)), detectors_(std::move(detectors)),
      notifier_(std::move(notifier)), diskProvider_(std::move(disk)), clock_(std::move(clock)),
      vault_(std::move(vault)) {
    connect(&timer_, &BootClockTimer::timeout, this, &ReclaimScheduler::loopFired);
    // Set directly, not through publish, as nobody can be connected during construction.
    core_.setDisk(diskProvider_());
}

// The scan is asked to stop before the wait, which would otherwise last as long as the scan. The
// wait lets the worker finish before the members are destroyed.
ReclaimScheduler::~ReclaimScheduler() {
    cancelScan();
    pool_.waitForIdle();
}

std::unique_ptr<ReclaimScheduler> ReclaimScheduler::makeDefault() {
    return std::make_unique<ReclaimScheduler>(
        reclaim::ReclaimSettings::defaultPath(), reclaim::ReclaimSchedulerCore::defaultReportPath(),
        [] { return reclaim::ReclaimDetectors::all(); },
        std::make_shared<SystemReclaimNotifier>(std::make_shared<DesktopNotifier>()),
        [] { return reclaim::DiskSpace::current(platform::AppPaths::homeFolder()); },
        [] { return std::chrono::system_clock::now(); },
        []() -> std::optional<std::string> {
            // Loads the settings at each call, so a vault changed since the last scan is picked
            // up.
            return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).vaultPath;
        });
}

template <class Change>
void ReclaimScheduler::publish(Change&& change) {
    // The core's getters may return references, so these must stay copies: a reference would show
    // the new value and the comparison below would find no difference.
    const auto settings = core_.settings();
    const auto report = core_.lastReport();
    const bool scanning = core_.isScanning();
    const auto lines = core_.progressLines();
    const bool cancelled = core_.lastScanWasCancelled();
    const bool denied = core_.notificationsDenied();
    const auto disk = core_.disk();
    change();
    if (core_.settings() != settings) emit settingsChanged();
    if (core_.lastReport() != report) emit lastReportChanged();
    if (core_.isScanning() != scanning) emit isScanningChanged(core_.isScanning());
    if (core_.progressLines() != lines) emit progressLinesChanged();
    if (core_.lastScanWasCancelled() != cancelled) emit lastScanWasCancelledChanged(core_.lastScanWasCancelled());
    if (core_.notificationsDenied() != denied) emit notificationsDeniedChanged(core_.notificationsDenied());
    if (core_.disk() != disk) emit diskChanged();
}

void ReclaimScheduler::setSettings(const reclaim::ReclaimSettings& settings) {
    publish([&] { core_.setSettings(settings); });
}

void ReclaimScheduler::start(double firstCheckAfter, double checkEvery) {
    if (loopRunning_) return;
    loopRunning_ = true;
    checkEvery_ = checkEvery;
    // Each start and stop opens a new generation, so a pass begun earlier cannot set the timer for
    // a later loop. If a pass begins in generation 1 and a stop and a start follow, the loop is at
    // 3 and the old pass leaves the timer alone.
    ++loopGeneration_;
    timer_.start(firstCheckAfter);
}

std::optional<double> ReclaimScheduler::nextCheckIn() const {
    if (!loopRunning_ || !timer_.isActive()) return std::nullopt;
    return timer_.remainingSeconds();
}

void ReclaimScheduler::stop() {
    loopRunning_ = false;
    ++loopGeneration_;
    timer_.stop();
}

void ReclaimScheduler::loopFired() {
    if (!loopRunning_) return;
    const int generation = loopGeneration_;
    // The next wait begins when this pass is over; a stop meanwhile ends the loop.
    tick([this, generation] {
        if (loopRunning_ && generation == loopGeneration_) timer_.start(checkEvery_);
    });
}

void ReclaimScheduler::refreshDisk() {
    publish([&] { core_.setDisk(diskProvider_()); });
}

void ReclaimScheduler::tick(std::function<void()> done) {
    refreshDisk();
    // A running scan, even one started by hand, makes this pass evaluate the alert instead of
    // starting a second scan.
    if (!core_.isScanning() && core_.isScanDue(clock_())) {
        // A completed scan evaluates the alert itself, a cancelled one does not.
        scan(ScanReason::scheduled, [done](std::optional<reclaim::ReclaimReport>) {
            if (done) done();
        });
        return;
    }
    evaluateAlert();
    if (done) done();
}

void ReclaimScheduler::scan(ScanReason, std::function<void(std::optional<reclaim::ReclaimReport>)> done) {
    bool started = false;
    // beginScan decides whether a scan may start; a refusal answers done at once and leaves the
    // running scan and its flag untouched.
    publish([&] { started = core_.beginScan(); });
    if (!started) {
        if (done) done(std::nullopt);
        return;
    }
    auto flag = platform::CancelFlag::make();
    // The member lets cancelScan reach the flag, while the context and the completion hold their
    // own copies.
    cancelFlag_ = flag;
    reclaim::ReclaimContext context{
        platform::AppPaths::homeFolder(), {}, std::chrono::system_clock::now(), flag, vault_ ? vault_() : std::nullopt};
    // Progress is produced on the worker, so each line is posted to the scheduler's thread, and
    // the guarded pointer covers a scheduler that is already gone.
    QPointer<ReclaimScheduler> guard(this);
    reclaim::ProgressFn progress = [guard](const std::string& line) {
        postTo(guard,
               [line](ReclaimScheduler& scheduler) { scheduler.publish([&] { scheduler.core_.addProgress(line); }); });
    };
    runInBackground(
        this,
        [detectors = detectors_(), context, progress] {
            return reclaim::ReclaimEngine::scan(detectors, context, 2, progress);
        },
        [this, flag, done](reclaim::ReclaimReport report) {
            cancelFlag_.reset();
            // Read from the captured copy, because the member was just cleared. A cancel that
            // arrives after the engine finished but before this point still discards the report.
            const bool cancelled = flag.isCancelled();
            publish([&] {
                // A scan can take minutes, so the disk is measured again before the alert is
                // judged.
                core_.setDisk(diskProvider_());
                core_.finishScan(cancelled ? std::nullopt : std::optional(std::move(report)), cancelled);
            });
            if (cancelled) {
                if (done) done(std::nullopt);
                return;
            }
            evaluateAlert();
            if (done) done(core_.lastReport());
        },
        &pool_);
}

void ReclaimScheduler::cancelScan() {
    if (cancelFlag_) cancelFlag_->cancel();
}

bool ReclaimScheduler::evaluateAlert() {
    std::optional<reclaim::ReclaimSchedulerCore::Alert> alert;
    // The core decides under publish; the notification is posted afterwards, when observers have
    // already heard of the new state.
    publish([&] { alert = core_.evaluateAlert(diskProvider_(), clock_()); });
    if (!alert) return false;
    notifier_->post(alert->identifier, alert->title, alert->body);
    return true;
}

void ReclaimScheduler::setAlertsEnabled(bool on) {
    // The short circuit means permission is requested only when alerts are switched on, not when
    // they are switched off.
    const bool granted = on && notifier_->requestAuthorization();
    publish([&] { core_.setAlertsEnabled(on, granted); });
}

} // namespace orvel::app
