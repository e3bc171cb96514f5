/*
 * Drives a ReclaimScheduler with a fake detector, a fake notifier and a clock and disk that the
 * test sets by hand. Scans end through callbacks, so the helpers spin the event loop until the
 * callback has run. The tests cover when a pass scans, what a cancelled scan leaves behind, how
 * often alerts are posted, and how the timed loop starts and stops. The boot clock timer is tested
 * on its own at the end.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <mutex>

#include "app/services/boot_clock_timer.h"
#include "app/services/reclaim_scheduler.h"
#include "platform/calendar.h"
#include "platform/store_io.h"
#include "support/temp_home.h"

using namespace orvel;
using app::ReclaimScheduler;
using reclaim::DetectorResult;
using reclaim::ReclaimCandidate;
using reclaim::TimePoint;

namespace {

// Returns one reviewable candidate; may emit progress lines and wait for a gate.
class FakeDetector : public reclaim::ReclaimDetector {
public:
    // Progress lines go out before the wait on the gate, so a test can look at them while the scan
    // is still held open.
    int lines = 0;
    std::shared_ptr<std::atomic<bool>> gate; // when set, waits for it or for cancellation
    std::string id() const override { return "fake.one"; }
    std::string title() const override { return "Fake"; }
    DetectorResult scan(const reclaim::ReclaimContext& context, const reclaim::ProgressFn& progress) const override {
        for (int i = 1; i <= lines; ++i) progress("line " + std::to_string(i));
        while (gate && !gate->load() && !context.cancelled()) QThread::msleep(2);
        // Reached after a cancellation too, so a cancelled scan still gets a candidate from here
        // and it is the scheduler that has to discard it.
        ReclaimCandidate c;
        c.id = "fake:1";
        c.paths = {context.home + "/junk"};
        c.bytes = 3'000'000'000;
        c.risk = reclaim::ReclaimRisk::safe;
        c.action = reclaim::ReclaimAction::moveToTrash;
        return {{c}, {}, {}};
    }
};

// Answers authorization requests with `grant` and keeps only the identifiers of what was posted.
class FakeNotifier : public reclaim::ReclaimNotifying {
public:
    bool grant = true;
    int asked = 0;
    std::vector<std::string> posted; // identifiers
    bool requestAuthorization() override {
        ++asked;
        return grant;
    }
    void post(const std::string& id, const std::string&, const std::string&) override { posted.push_back(id); }
};

struct Fixture {
    // Declared before the paths because their initializers call it, and members are initialized in
    // declaration order.
    test::TempHome home;
    std::string settingsPath = home.supportFolder() + "/orvel-reclaim-settings.json";
    std::string reportPath = home.supportFolder() + "/orvel-reclaim-report.json";
    std::shared_ptr<FakeDetector> detector = std::make_shared<FakeDetector>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::optional<reclaim::DiskSpace> disk = reclaim::DiskSpace{15'000'000'000, 15'000'000'000, 1'000'000'000'000};
    TimePoint now = platform::fromLocal(2026, 6, 1, 10, 0, 0);
    int scansStarted = 0;

    // The scheduler reads the disk and the time through lambdas, so changing `disk` or `now`
    // affects one already made. The fixture must outlive it.
    std::unique_ptr<ReclaimScheduler> make() {
        return std::make_unique<ReclaimScheduler>(
            settingsPath, reportPath,
            [this] {
                // Building the detector list stands for starting a scan, which makes this the
                // count that the tests compare.
                ++scansStarted;
                return reclaim::DetectorList{detector};
            },
            notifier, [this] { return disk; }, [this] { return now; });
    }
};

// The separate flag is needed because an empty report is a valid outcome, as after a cancellation,
// and can't show by itself that the scan ended.
std::optional<reclaim::ReclaimReport> scanAndWait(ReclaimScheduler& scheduler) {
    std::optional<reclaim::ReclaimReport> result;
    bool finished = false;
    scheduler.scan(ReclaimScheduler::ScanReason::manual, [&](std::optional<reclaim::ReclaimReport> report) {
        result = std::move(report);
        finished = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    return result;
}

// Relies on tick() calling back even when the pass has nothing to scan; otherwise the wait would
// run into its limit.
void tickAndWait(ReclaimScheduler& scheduler) {
    bool finished = false;
    scheduler.tick([&] { finished = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
}

} // namespace

// The default schedule is weekly, and a missing report makes the first pass due.
TEST(ReclaimScheduler, PassesScanOnlyWhenDue) {
    Fixture f;
    auto scheduler = f.make();
    tickAndWait(*scheduler); // weekly, no report: scans
    EXPECT_EQ(f.scansStarted, 1);
    ASSERT_TRUE(scheduler->lastReport());
    EXPECT_TRUE(platform::readWholeFile(f.reportPath).ok());

    // Three days after the report nothing is due; the five days added below make eight, which is
    // past the week.
    f.now = scheduler->lastReport()->scannedAt + std::chrono::hours(72);
    tickAndWait(*scheduler);
    EXPECT_EQ(f.scansStarted, 1);
    f.now += std::chrono::hours(24 * 5);
    tickAndWait(*scheduler);
    EXPECT_EQ(f.scansStarted, 2);

    // There is no report here either, so a weekly schedule would scan; only the off setting
    // prevents it.
    Fixture off;
    auto never = off.make();
    auto settings = never->settings();
    settings.schedule = reclaim::ReclaimSchedule::off;
    never->setSettings(settings);
    tickAndWait(*never);
    EXPECT_EQ(off.scansStarted, 0);
}

// A cancelled scan must leave both the report in memory and the bytes on disk untouched.
TEST(ReclaimScheduler, CancelKeepsTheOldReport) {
    Fixture f;
    auto scheduler = f.make();
    auto first = scanAndWait(*scheduler);
    ASSERT_TRUE(first);
    const std::string savedBytes = platform::readWholeFile(f.reportPath).bytes;

    // Installed only now, so that the first scan could finish and this one stays open until it is
    // cancelled.
    f.detector->gate = std::make_shared<std::atomic<bool>>(false);
    // Starts out holding a report, so finding it empty later proves that the callback delivered
    // nothing.
    std::optional<reclaim::ReclaimReport> cancelledResult = first;
    bool finished = false;
    QSignalSpy scanning(scheduler.get(), &ReclaimScheduler::isScanningChanged);
    scheduler->scan(ReclaimScheduler::ScanReason::manual, [&](auto report) {
        cancelledResult = report;
        finished = true;
    });
    EXPECT_TRUE(scheduler->isScanning());
    // A second scan and a pass meanwhile start nothing.
    bool second = false;
    // The refused scan calls back with no report before scan() returns, which is why the next line
    // can check it without waiting.
    scheduler->scan(ReclaimScheduler::ScanReason::manual, [&](auto report) { second = !report; });
    EXPECT_TRUE(second);
    tickAndWait(*scheduler);
    EXPECT_EQ(f.scansStarted, 2);

    scheduler->cancelScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_EQ(cancelledResult, std::nullopt);
    EXPECT_TRUE(scheduler->lastScanWasCancelled());
    EXPECT_EQ(scheduler->lastReport(), first);
    EXPECT_EQ(platform::readWholeFile(f.reportPath).bytes, savedBytes);
    // One change at the start and one at the end; the refused scan and the pass add none.
    EXPECT_EQ(scanning.count(), 2);

    f.detector->gate.reset();
    EXPECT_TRUE(scanAndWait(*scheduler));
    EXPECT_FALSE(scheduler->lastScanWasCancelled());
    scheduler->cancelScan(); // nothing runs: nothing happens
    EXPECT_FALSE(scheduler->isScanning());
}

TEST(ReclaimScheduler, ProgressKeepsTheNewestSixLines) {
    Fixture f;
    f.detector->lines = 8;
    // Keeps the scan running while its lines are read.
    f.detector->gate = std::make_shared<std::atomic<bool>>(false);
    auto scheduler = f.make();
    bool finished = false;
    scheduler->scan(ReclaimScheduler::ScanReason::manual, [&](auto) { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scheduler->progressLines().size() == 6 && scheduler->progressLines().back() == "line 8"; }, 5000));
    EXPECT_EQ(scheduler->progressLines(),
              (std::vector<std::string>{"line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}));
    f.detector->gate->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
}

// Goes from a refused permission to a granted one, then moves the clock a day at a time to see
// when an alert is repeated.
TEST(ReclaimScheduler, AlertsOncePerStateAndDay) {
    Fixture f;
    auto scheduler = f.make();
    f.notifier->grant = false;
    QSignalSpy denied(scheduler.get(), &ReclaimScheduler::notificationsDeniedChanged);
    scheduler->setAlertsEnabled(true);
    EXPECT_TRUE(scheduler->notificationsDenied());
    EXPECT_FALSE(scheduler->settings().alertsEnabled);
    scheduler->setAlertsEnabled(false);
    EXPECT_FALSE(scheduler->notificationsDenied());
    EXPECT_EQ(f.notifier->asked, 1); // switching off asks nothing
    // The refusal sets the flag and switching off clears it, which makes two changes.
    EXPECT_EQ(denied.count(), 2);

    f.notifier->grant = true;
    scheduler->setAlertsEnabled(true);
    EXPECT_TRUE(scheduler->settings().alertsEnabled);
    EXPECT_FALSE(scheduler->evaluateAlert()); // no report yet
    ASSERT_TRUE(scanAndWait(*scheduler));     // a completed scan evaluates the alert
    EXPECT_EQ(f.notifier->posted, std::vector<std::string>{"orvel.reclaim.low"});
    tickAndWait(*scheduler);
    EXPECT_EQ(f.notifier->posted.size(), 1u);
    // The same low state on the next day is posted again, whereas the pass just before, on the
    // same day, posted nothing.
    f.now += std::chrono::hours(24);
    tickAndWait(*scheduler);
    EXPECT_EQ(f.notifier->posted.size(), 2u);
    // With the free space unknown no alert is posted, although another day has passed.
    f.disk = std::nullopt;
    f.now += std::chrono::hours(24);
    tickAndWait(*scheduler);
    EXPECT_EQ(f.notifier->posted.size(), 2u);
    EXPECT_EQ(scheduler->disk(), std::nullopt);
}

// The settings file doesn't exist until something really changes, so its absence shows that the
// equal settings were not written.
TEST(ReclaimScheduler, EqualSettingsWriteNothingAndSignalNothing) {
    Fixture f;
    auto scheduler = f.make();
    QSignalSpy changed(scheduler.get(), &ReclaimScheduler::settingsChanged);
    scheduler->setSettings(scheduler->settings());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(platform::readWholeFile(f.settingsPath).missing());
    auto daily = scheduler->settings();
    daily.schedule = reclaim::ReclaimSchedule::daily;
    scheduler->setSettings(daily);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(platform::readWholeFile(f.settingsPath).ok());
}

// The second start() must not add a second loop, which would show up as another scan.
TEST(ReclaimScheduler, LoopStartsOnceAndRestartsFresh) {
    Fixture f;
    auto scheduler = f.make();
    scheduler->start(0.05, 3600);
    scheduler->start(0.05, 3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler->lastReport().has_value(); }, 5000));
    // The pass is over once the loop waits its long interval: no second pass is near.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler->nextCheckIn().value_or(0) > 3000; }, 5000));
    EXPECT_EQ(f.scansStarted, 1);
    scheduler->stop();
    EXPECT_FALSE(scheduler->isLoopRunning());
    EXPECT_EQ(scheduler->nextCheckIn(), std::nullopt);
    // Eight days on, the weekly scan is due again, so the restarted loop's first pass has to scan.
    f.now = scheduler->lastReport()->scannedAt + std::chrono::hours(24 * 8);
    scheduler->start(0.3, 3600);
    // 0.15 is half of the new 0.3 second delay, leaving room for a slow machine, yet above the
    // first loop's 0.05.
    EXPECT_GT(scheduler->nextCheckIn().value_or(0), 0.15) << "the fresh loop waits its first delay again";
    EXPECT_EQ(f.scansStarted, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.scansStarted == 2; }, 5000));
}

TEST(BootClockTimer, FiresOnceAndCanBeStopped) {
    app::BootClockTimer timer;
    QSignalSpy fired(&timer, &app::BootClockTimer::timeout);
    timer.start(0.02);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(fired.wait(2000));
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.remainingSeconds(), 0) << "disarmed once fired: it cannot fire again";
    timer.start(0.05);
    EXPECT_GT(timer.remainingSeconds(), 0);
    timer.stop();
    EXPECT_EQ(timer.remainingSeconds(), 0) << "stopped: nothing left to fire";
    // Would deliver a timeout that was already queued, so the count of 1 below covers that case as
    // well.
    QCoreApplication::processEvents();
    EXPECT_EQ(fired.count(), 1);
}
