/*
 * Checks disk alerts in three stages: the policy that turns a free-space sample into a level, the
 * monitor that updates the level and posts when an alert is due, and the adapter that hands an
 * alert to the desktop. The monitor gets its sample and its clock through callbacks, so a test
 * sets both before each check and no real time passes. Recording notifiers keep what was posted.
 */
#include "storage/disk_alerts.h"

#include <gtest/gtest.h>

namespace orvel::storage {
namespace {

using namespace std::chrono_literals;
using Level = DiskAlertLevel;
constexpr int64_t GB = 1'000'000'000;

// Turns a percentage into bytes, truncated: sample(6, 1000) is 60 GB free of 1000 GB.
DiskSample sample(double freePercent, int64_t totalGB) {
    const int64_t total = totalGB * GB;
    return DiskSample{static_cast<int64_t>(static_cast<double>(total) * freePercent / 100.0), total};
}

TEST(DiskAlertPolicyTest, LevelsRiseAtOnceAndFallOnlyPastTheMargins) {
    struct Case {
        Level from;
        DiskSample sample;
        Level next;
    };
    // A level falls at a higher limit than it rises, so a value hovering near one limit does not
    // flip it: critical holds at 6 % and falls at 7 %, warning holds at 16 % and ends at 17 %.
    // Bytes count on their own too: 10.5 GB of 100 GB holds critical, 11 GB releases it.
    const Case cases[] = {
        {Level::normal, DiskSample{40 * GB, 500 * GB}, Level::warning}, // 8 % free
        {Level::normal, DiskSample{9 * GB, 100 * GB}, Level::critical}, // 9 %, but under 10 GB
        {Level::normal, DiskSample{0, 0}, Level::critical},             // no capacity: fraction 1, bytes 0
        {Level::critical, sample(6, 1000), Level::critical},            // 60 GB free, 6 %
        {Level::critical, sample(7, 1000), Level::warning},             // 7 %: past the fraction margin
        {Level::critical, DiskSample{10'500'000'000, 100 * GB}, Level::critical},
        {Level::critical, DiskSample{11 * GB, 100 * GB}, Level::warning},
        {Level::critical, sample(50, 1000), Level::normal}, // two steps at once
        {Level::warning, sample(16, 1000), Level::warning},
        {Level::warning, sample(17, 1000), Level::normal},
    };
    for (const auto& c : cases) {
        DiskAlertPolicy policy;
        policy.level = c.from;
        EXPECT_EQ(policy.nextLevel(c.sample), c.next)
            << static_cast<int>(c.from) << " with " << c.sample.freeBytes << " of " << c.sample.totalBytes;
    }
}

class RecordingNotifier : public DiskAlertNotifier {
public:
    std::vector<DiskAlert> posted;
    bool fails = false;
    void post(const DiskAlert& alert) override {
        // Throws before recording, so a failed post leaves no entry.
        if (fails) throw std::runtime_error("no notification service");
        posted.push_back(alert);
    }
};

class DiskSpaceMonitorTest : public ::testing::Test {
protected:
    // The lambdas read the fields at each call, so assigning to `current` or `now` changes what
    // the next check sees.
    DiskSpaceMonitor monitor{DiskAlertConfig{}, [this] { return current; }, [this] { return now; }, notifier};
    RecordingNotifier notifier;
    std::optional<DiskSample> current = DiskSample{8 * GB, 500 * GB};
    TimePoint now = TimePoint{} + 24h * 20000;
};

TEST_F(DiskSpaceMonitorTest, QuietIntervalPerLevel) {
    struct Step {
        std::chrono::seconds after;
        DiskSample sample;
        bool posts;
        Level level;
    };
    // Each `after` is added to the clock, so the checks run at 0, 600, 21,600, 25,200, 28,800 and
    // 32,400 s. The quiet interval is kept per level and survives a change to the other level and
    // back.
    const Step steps[] = {
        {0s, DiskSample{8 * GB, 500 * GB}, true, Level::critical},
        {600s, DiskSample{8 * GB, 500 * GB}, false, Level::critical},
        {21000s, DiskSample{8 * GB, 500 * GB}, true, Level::critical}, // 21,600 s after the first
        {3600s, DiskSample{60 * GB, 500 * GB}, true, Level::warning},  // first warning: at once
        {3600s, DiskSample{8 * GB, 500 * GB}, false, Level::critical}, // critical delivered 1 h ago
        {3600s, DiskSample{60 * GB, 500 * GB}, false, Level::warning}, // warning delivered 2 h ago
    };
    for (const auto& step : steps) {
        now += step.after;
        current = step.sample;
        auto alert = monitor.check();
        EXPECT_EQ(alert.has_value(), step.posts) << "at +" << step.after.count();
        EXPECT_EQ(monitor.currentLevel(), step.level);
    }
    ASSERT_EQ(notifier.posted.size(), 3u);
    EXPECT_EQ(notifier.posted[0].title, "Disk almost full");
    // 8 of 500 GB is 1.6 %, shown rounded as 2 %.
    EXPECT_EQ(notifier.posted[0].message, "Only 8 GB free (2% of the disk). Open Orvel to see what is using space.");
    EXPECT_EQ(notifier.posted[2].title, "Disk space is getting low");
}

// The level is stored even when posting throws, but the delivery is not, so the check 60 s later
// posts without waiting out the quiet interval.
TEST_F(DiskSpaceMonitorTest, AFailedPostKeepsTheLevelButNotTheDelivery) {
    notifier.fails = true;
    EXPECT_THROW(monitor.check(), std::runtime_error);
    EXPECT_EQ(monitor.currentLevel(), Level::critical);
    notifier.fails = false;
    now += 60s;
    EXPECT_TRUE(monitor.check());

    // Without a sample the check posts nothing and keeps the level. The 24 h step exceeds the
    // quiet interval, so the silence comes from the missing sample.
    current.reset();
    now += 24h;
    EXPECT_FALSE(monitor.check());
    EXPECT_EQ(monitor.currentLevel(), Level::critical);
}

class FakeNotifier : public platform::Notifier {
public:
    bool granted = true;
    std::vector<platform::Notification> posted;
    bool requestAuthorization() override { return granted; }
    void post(const platform::Notification& n) override { posted.push_back(n); }
};

TEST(UserNotificationDiskAlertNotifierTest, IdentifierAndSoundFollowTheLevel) {
    FakeNotifier desktop;
    UserNotificationDiskAlertNotifier notifier(desktop);
    notifier.post(DiskAlert{Level::warning, "Disk space is getting low", "m"});
    notifier.post(DiskAlert{Level::critical, "Disk almost full", "m"});
    ASSERT_EQ(desktop.posted.size(), 2u);
    EXPECT_EQ(desktop.posted[0].identifier, "orvel.disk.1");
    EXPECT_FALSE(desktop.posted[0].sound);
    EXPECT_EQ(desktop.posted[1].identifier, "orvel.disk.2");
    EXPECT_TRUE(desktop.posted[1].sound);
    // The adapter asks for permission again after earlier posts: refused here, the third alert is
    // dropped and the count stays at 2.
    desktop.granted = false;
    notifier.post(DiskAlert{Level::critical, "Disk almost full", "m"});
    EXPECT_EQ(desktop.posted.size(), 2u);
}

} // namespace
} // namespace orvel::storage
