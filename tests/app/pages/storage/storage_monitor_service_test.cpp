/*
 * Drives the storage monitor service through whole passes against fakes in a temporary home. The
 * fixture hands the service a settable clock, two settable disk samples, a notifier that counts,
 * and a sleeper that keeps the wake-up callback, so a test decides when the loop's next pass
 * begins. Each test triggers a pass, waits for passFinished, then checks what was published,
 * posted or written. One sample feeds the alert check and the other the history, so either path
 * can be varied alone.
 */
#include "app/services/storage_monitor_service.h"

#include <filesystem>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::DiskAlertLevel;
using storage::DiskSample;

const std::string zone = "Europe/Berlin";

class FakeSleeper : public Sleeper {
public:
    // Spans stay listed in order even after cancel(), so a test can check both the length and the
    // number of waits.
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> pending;
    void sleep(std::chrono::milliseconds span, std::function<void()> wake) override {
        sleeps.push_back(span);
        pending = std::move(wake);
    }
    void cancel() override { pending = nullptr; }
    void wake() {
        // Empties the slot before the call, because the callback may lead to another sleep().
        // Clearing it afterwards would drop the new callback, and the loop could not be woken
        // again. With nothing pending, this does nothing.
        auto w = std::move(pending);
        pending = nullptr;
        if (w) w();
    }
};

class CountingNotifier : public storage::DiskAlertNotifier {
public:
    // Atomic, so the count holds even if post() is called off the test's thread.
    std::atomic<int> posts = 0;
    void post(const storage::DiskAlert&) override { ++posts; }
};

class StorageMonitorServiceTest : public ::testing::Test {
protected:
    StorageMonitorServiceTest() {
        StorageMonitorService::Parts parts;
        parts.history = std::make_shared<storage::StorageHistory>(historyPath, zone);
        parts.monitor = std::make_shared<storage::DiskSpaceMonitor>(
            storage::DiskAlertConfig{}, [this] { return monitorSample; }, [this] { return now; }, notifier);
        parts.sampler = [this]() -> std::optional<DiskSample> {
            ++samples;
            return historySample;
        };
        parts.clock = [this] { return now; };
        parts.timeZone = zone;
        parts.defaults = &defaults;
        auto fake = std::make_unique<FakeSleeper>();
        // A plain pointer taken before ownership moves into the service; it is valid only while
        // the service keeps the sleeper.
        sleeper = fake.get();
        parts.sleeper = std::move(fake);
        service = std::make_unique<StorageMonitorService>(std::move(parts));
    }

    bool runPass(const std::function<void()>& trigger) {
        // The spy is connected before the trigger, so a pass that finishes inside trigger() is
        // still counted.
        QSignalSpy finished(service.get(), &StorageMonitorService::passFinished);
        trigger();
        return test::qt::waitUntil([&] { return finished.count() > 0; });
    }

    // Declaration order matters: home must exist before the paths built from it, and service comes
    // last so that it is destroyed first, while the members its callbacks reach through this are
    // still alive.
    test::TempHome home;
    std::string historyPath = home.supportFolder() + "/storage-history.json";
    platform::UserDefaults defaults{home.configHome() + "/Orvel/defaults.json"};
    CountingNotifier notifier;

    // Free bytes come first, then the total: 1 GB free of 500 GB is 0.2 %, low enough for the
    // critical level the first test expects.
    std::optional<DiskSample> monitorSample = DiskSample{1'000'000'000, 500'000'000'000};
    std::optional<DiskSample> historySample = DiskSample{200, 1000};
    std::atomic<int> samples = 0;
    storage::TimePoint now = platform::fromLocal(2025, 3, 8, 12, 0, 0, zone);
    FakeSleeper* sleeper = nullptr;
    std::unique_ptr<StorageMonitorService> service;
};

TEST_F(StorageMonitorServiceTest, FirstPassRecordsAtOnceAndTheLoopSleepsBetweenPasses) {
    ASSERT_TRUE(runPass([&] { service->start(); }));
    EXPECT_TRUE(service->historyLoaded());
    ASSERT_EQ(service->points().size(), 1u);
    // The clock says 12:00, but a point is dated to local midnight of its day. Used space is 1000
    // - 200 = 800.
    EXPECT_EQ(service->points()[0],
              (StorageMonitorService::Point{platform::fromLocal(2025, 3, 8, 0, 0, 0, zone), 800, 200}));
    EXPECT_EQ(service->trend(), "Not enough history yet to show a storage trend.");
    EXPECT_EQ(service->level(), DiskAlertLevel::critical);
    EXPECT_EQ(notifier.posts, 1);
    EXPECT_TRUE(fs::exists(historyPath));
    EXPECT_EQ(sleeper->sleeps, std::vector<std::chrono::milliseconds>{300s});

    service->start(); // a second start starts nothing
    // Gives queued work a chance to run, so an unwanted second pass would show in the sample
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(samples, 1);

    // Another pass over an unchanged history notifies no one.
    QSignalSpy points(service.get(), &StorageMonitorService::pointsChanged);
    QSignalSpy trend(service.get(), &StorageMonitorService::trendChanged);
    ASSERT_TRUE(runPass([&] { sleeper->wake(); }));
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(points.count(), 0);
    EXPECT_EQ(trend.count(), 0);
    EXPECT_EQ(sleeper->sleeps.size(), 2u);
}

TEST_F(StorageMonitorServiceTest, OnlyAStoredFalseSkipsTheAlertCheck) {
    struct Case {
        std::optional<nlohmann::json> stored;
        bool checks;
    };
    const Case cases[] = {{std::nullopt, true},
                          {nlohmann::json(false), false},
                          {nlohmann::json("no"), true},
                          {nlohmann::json(true), true}};
    // Running total over one shared service: 1 after the missing key, still 1 after the stored
    // false, then 2 and 3. The string "no" still allows the check because it is not a JSON false.
    int expectedPosts = 0;
    for (const auto& c : cases) {
        if (c.stored)
            defaults.set(StorageMonitorService::alertsKey, *c.stored);
        else
            defaults.remove(StorageMonitorService::alertsKey);
        now += 7h; // past the quiet interval, so every check posts
        // Only the first row may start the loop. Later rows wake it, since a second start runs no
        // pass and the wait would fail.
        ASSERT_TRUE(runPass([&] { service->isStarted() ? sleeper->wake() : service->start(); }));
        if (c.checks) ++expectedPosts;
        EXPECT_EQ(notifier.posts, expectedPosts) << (c.stored ? c.stored->dump() : "missing");
    }
}

TEST_F(StorageMonitorServiceTest, NoSampleLeavesTheFileAloneAndStillPublishes) {
    // The last date is unpadded and has a tail, yet it is expected to give a point on 7 March, so
    // date reading has to stay that lenient.
    test::writeFile(historyPath, R"([{"date":"2025-03-01","freeBytes":5,"usedBytes":300000000},)"
                                 R"({"date":"2025/03/04","freeBytes":5,"usedBytes":5},)"
                                 R"({"date":"2025-3-7-x","freeBytes":5,"usedBytes":100000000}])");
    const std::string before = test::readFile(historyPath);
    historySample.reset();
    monitorSample = std::nullopt;
    ASSERT_TRUE(runPass([&] { service->start(); }));
    // Comparing the whole text shows that the odd rows were neither rewritten nor dropped when
    // there was nothing to record.
    EXPECT_EQ(test::readFile(historyPath), before);
    ASSERT_EQ(service->points().size(), 2u); // the day written with slashes gives no point
    EXPECT_EQ(service->points()[1].date, platform::fromLocal(2025, 3, 7, 0, 0, 0, zone));
    EXPECT_EQ(service->level(), DiskAlertLevel::normal);
}

TEST_F(StorageMonitorServiceTest, ReloadReadsWithoutSampling) {
    test::writeFile(historyPath, R"([{"date":"2025-03-01","freeBytes":5,"usedBytes":100},)"
                                 R"({"date":"2025-03-08","freeBytes":5,"usedBytes":3000000100}])");
    ASSERT_TRUE(runPass([&] { service->reloadHistory(); }));
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(notifier.posts, 0);
    EXPECT_EQ(service->points().size(), 2u);
    // 3000000100 - 100 is exactly 3 GB, and 1 to 8 March spans the 7 days.
    EXPECT_EQ(service->trend(), "Used space grew 3 GB in the last 7 days.");
    EXPECT_TRUE(service->historyLoaded());
    EXPECT_FALSE(service->isStarted());
}

} // namespace
} // namespace orvel::app
