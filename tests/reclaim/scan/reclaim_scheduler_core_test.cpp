/*
 * Checks the state behind scheduled scans: when a scan is due, which report is kept, the progress
 * lines, the low-space alerts and the saved settings. A scan is bracketed by beginScan and
 * finishScan, and finishScan decides whether the new report replaces the old one in memory and on
 * disk. The tests pass in the time and the disk figures, so nothing waits for a clock or depends
 * on the real disk. Opening a second core on the same two paths stands for a restart and shows
 * what was really saved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/calendar.h"
#include "platform/store_io.h"
#include "reclaim/scan/reclaim_scheduler_core.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::TempHome;

namespace {

// The home must be declared before the two paths, because members are initialised in that order
// and both paths are built from it.
struct Stores {
    TempHome home;
    std::string settingsPath = home.supportFolder() + "/orvel-reclaim-settings.json";
    std::string reportPath = home.supportFolder() + "/orvel-reclaim-report.json";
    // Each call builds a new core that knows only what the two files hold.
    ReclaimSchedulerCore open() const { return ReclaimSchedulerCore(settingsPath, reportPath); }
};

ReclaimReport reportAt(TimePoint when, int64_t reviewBytes) {
    ReclaimReport report;
    // Stored times have whole seconds, so an unrounded time would no longer be equal after saving
    // and loading.
    report.scannedAt = std::chrono::floor<std::chrono::seconds>(when);
    ReclaimCandidate c;
    c.id = "trash.user";
    c.paths = {"/home/u/.local/share/Trash/files"};
    c.bytes = reviewBytes;
    c.risk = ReclaimRisk::review;
    c.action = ReclaimAction::emptyTrash;
    report.candidates = {c};
    report.detectorsRun = {"system.trash"};
    return report;
}

// The first two figures are equal in all three, so purgeable() is 0 and it makes no difference
// which of them an alert is judged by.
const DiskSpace kLow{15'000'000'000, 15'000'000'000, 1'000'000'000'000};
const DiskSpace kCritical{1'000'000'000, 1'000'000'000, 1'000'000'000'000};
const DiskSpace kPlenty{900'000'000'000, 900'000'000'000, 1'000'000'000'000};

} // namespace

TEST(ReclaimSchedulerCore, DueChecks) {
    Stores stores;
    auto core = stores.open();
    const TimePoint now = std::chrono::system_clock::now();
    EXPECT_TRUE(core.isScanDue(now)); // weekly without a report
    ASSERT_TRUE(core.beginScan());
    // The report is 72 hours, or 3 days, old, which leaves 4 days of the weekly interval.
    core.finishScan(reportAt(now - std::chrono::hours(72), 1), false);
    EXPECT_FALSE(core.isScanDue(now));
    EXPECT_EQ(core.nextScanDue(now), core.lastReport()->scannedAt + std::chrono::hours(24 * 7));
    // 3 + 4 days is the full week, so a scan must be due as soon as the interval is reached and
    // not only after it.
    EXPECT_TRUE(core.isScanDue(now + std::chrono::hours(24 * 4)));
    ReclaimSettings off = core.settings();
    off.schedule = ReclaimSchedule::off;
    core.setSettings(off);
    EXPECT_FALSE(core.isScanDue(now + std::chrono::hours(24 * 365)));
}

TEST(ReclaimSchedulerCore, ReportsAreKeptSavedOrDropped) {
    Stores stores;
    const TimePoint now = std::chrono::system_clock::now();
    {
        // The inner scope ends this core before the file is read, so the later core can have the
        // report only from disk.
        auto core = stores.open();
        ASSERT_TRUE(core.beginScan());
        EXPECT_FALSE(core.beginScan()); // one at a time
        core.finishScan(reportAt(now, 5), false);
    }
    auto saved = orvel::platform::readWholeFile(stores.reportPath);
    ASSERT_TRUE(saved.ok());
    EXPECT_NE(saved.bytes.find("\"\\/home\\/u"), std::string::npos);      // slashes escaped
    EXPECT_NE(saved.bytes.find("\n  \"candidates\""), std::string::npos); // pretty, sorted

    auto core = stores.open();
    ASSERT_TRUE(core.lastReport());
    const ReclaimReport kept = *core.lastReport();
    EXPECT_EQ(kept, reportAt(now, 5));

    ASSERT_TRUE(core.beginScan());
    // The report of a cancelled scan is dropped even though it is newer, so a partial result never
    // replaces a complete one in memory or in the file.
    core.finishScan(reportAt(now + std::chrono::hours(1), 9), true);
    EXPECT_TRUE(core.lastScanWasCancelled());
    EXPECT_EQ(core.lastReport(), kept);
    EXPECT_EQ(stores.open().lastReport(), kept);
    ASSERT_TRUE(core.beginScan());
    // Starting the next scan clears the mark of the cancelled one.
    EXPECT_FALSE(core.lastScanWasCancelled());

    // One bad candidate: no report at all.
    auto json = nlohmann::json::parse(saved.bytes);
    // Risk names are case-sensitive, so this one capital makes the candidate invalid and with it
    // the stored report.
    json["candidates"][0]["risk"] = "Review";
    orvel::platform::writeFileAtomically(stores.reportPath, json.dump());
    EXPECT_EQ(stores.open().lastReport(), std::nullopt);
}

TEST(ReclaimSchedulerCore, KeepsTheNewestSixProgressLines) {
    Stores stores;
    auto core = stores.open();
    // Lines are accepted only between beginScan and finishScan, so this one is ignored.
    core.addProgress("before");
    EXPECT_TRUE(core.progressLines().empty());
    ASSERT_TRUE(core.beginScan());
    for (int i = 1; i <= 8; ++i) core.addProgress("line " + std::to_string(i));
    EXPECT_EQ(core.progressLines(),
              (std::vector<std::string>{"line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}));
    // A scan may end without a report. Its lines stay readable afterwards and are cleared by the
    // next beginScan.
    core.finishScan(std::nullopt, true);
    core.addProgress("late");
    EXPECT_EQ(core.progressLines().back(), "line 8");
    ASSERT_TRUE(core.beginScan());
    EXPECT_TRUE(core.progressLines().empty());
}

TEST(ReclaimSchedulerCore, OneAlertPerStateAndDay) {
    Stores stores;
    auto core = stores.open();
    const TimePoint morning = orvel::platform::fromLocal(2026, 5, 4, 9, 0, 0);
    ASSERT_TRUE(core.beginScan());
    core.finishScan(reportAt(morning, 2'000'000'000), false);

    EXPECT_EQ(core.evaluateAlert(kLow, morning), std::nullopt); // alerts off
    // The second argument says whether notifications are permitted; without that, alerts would
    // stay off.
    core.setAlertsEnabled(true, true);
    EXPECT_EQ(core.evaluateAlert(std::nullopt, morning), std::nullopt); // no figures
    EXPECT_EQ(core.evaluateAlert(kPlenty, morning), std::nullopt);

    auto first = core.evaluateAlert(kLow, morning);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first,
              (ReclaimSchedulerCore::Alert{"orvel.reclaim.low", "This computer is running low on space",
                                           "This computer has 15 GB free. Orvel found 2 GB that is safe to review"}));
    // A new core already sees the day, so a restart after this point cannot raise the same alert
    // again.
    EXPECT_EQ(stores.open().settings().lastAlertDay.at("low"), "2026-05-04"); // recorded before posting
    // 19:00 is still the same local day, so low stays quiet. An hour later critical may still
    // alert, because each state has its own recorded day.
    EXPECT_EQ(core.evaluateAlert(kLow, morning + std::chrono::hours(10)), std::nullopt);
    auto critical = core.evaluateAlert(kCritical, morning + std::chrono::hours(11));
    ASSERT_TRUE(critical);
    EXPECT_EQ(critical->identifier, "orvel.reclaim.critical");
    // This is only 15 hours after the first low alert, so the calendar day counts and not a span
    // of 24 hours.
    EXPECT_TRUE(core.evaluateAlert(kLow, orvel::platform::fromLocal(2026, 5, 5, 0, 0, 1)));

    // Nothing reviewable: no alert and no day recorded.
    Stores other;
    auto empty = other.open();
    empty.setAlertsEnabled(true, true);
    ASSERT_TRUE(empty.beginScan());
    // With 0 bytes there is nothing to offer. Leaving the day unrecorded means a later report on
    // the same day can still lead to an alert.
    empty.finishScan(reportAt(morning, 0), false);
    EXPECT_EQ(empty.evaluateAlert(kCritical, morning), std::nullopt);
    EXPECT_TRUE(empty.settings().lastAlertDay.empty());
}

TEST(ReclaimSchedulerCore, SettingsAreWrittenOnlyWhenTheyChange) {
    Stores stores;
    auto core = stores.open();
    // The return value tells whether the settings differ from the current ones. Equal settings
    // return false and do not even create the file.
    EXPECT_FALSE(core.setSettings(ReclaimSettings()));
    EXPECT_TRUE(orvel::platform::readWholeFile(stores.settingsPath).missing());
    // Asking for alerts without permission leaves the setting off and only raises the denied mark,
    // so there is again nothing to write. Turning alerts off clears the mark.
    core.setAlertsEnabled(true, false);
    EXPECT_TRUE(core.notificationsDenied());
    EXPECT_FALSE(core.settings().alertsEnabled);
    EXPECT_TRUE(orvel::platform::readWholeFile(stores.settingsPath).missing());
    core.setAlertsEnabled(false, false);
    EXPECT_FALSE(core.notificationsDenied());

    ReclaimSettings daily;
    daily.schedule = ReclaimSchedule::daily;
    EXPECT_TRUE(core.setSettings(daily));
    EXPECT_EQ(stores.open().settings(), daily);
    // A save that fails (a file where the folder should be) keeps the value in memory and says why.
    orvel::test::writeFile(stores.home.path("blocker"), "x");
    ReclaimSchedulerCore blocked(stores.home.path("blocker/settings.json"), stores.reportPath);
    // True here means changed, not saved; a failed write shows only in saveError.
    EXPECT_TRUE(blocked.setSettings(daily));
    EXPECT_EQ(blocked.settings(), daily);
    ASSERT_TRUE(blocked.saveError());
    EXPECT_NE(blocked.saveError()->find("blocker"), std::string::npos) << *blocked.saveError();
}

// A damaged file reads as the defaults and stays until the first save, which
// keeps it beside the new one; a file that cannot be read is never replaced.
TEST(ReclaimSchedulerCore, DamagedFilesAreSetAsideAndUnreadableOnesKept) {
    Stores stores;
    orvel::test::writeFile(stores.settingsPath, "{\"schedule\": ");
    // The settings are cut-off JSON, while this is valid JSON of the wrong shape. Both must count
    // as damaged.
    orvel::test::writeFile(stores.reportPath, "[1, 2]");
    auto core = stores.open();
    EXPECT_EQ(core.settings(), ReclaimSettings());
    EXPECT_FALSE(core.lastReport());
    // Opening must not touch the damaged file.
    EXPECT_EQ(orvel::test::readFile(stores.settingsPath), "{\"schedule\": ");
    ReclaimSettings daily;
    daily.schedule = ReclaimSchedule::daily;
    ASSERT_TRUE(core.setSettings(daily));
    ASSERT_TRUE(core.beginScan());
    core.finishScan(reportAt(std::chrono::system_clock::now(), 1), false);
    EXPECT_FALSE(core.saveError());
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(stores.home.supportFolder()))
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
            aside.push_back(orvel::test::readFile(entry.path()));
    // Directory order is unspecified, so the contents are sorted; the bracket comes before the
    // brace in ASCII.
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(aside, (std::vector<std::string>{"[1, 2]", "{\"schedule\": "}));
    EXPECT_EQ(stores.open().settings(), daily);

    Stores unreadable;
    std::filesystem::create_directories(unreadable.settingsPath); // a folder cannot be read as the file
    auto kept = unreadable.open();
    // The change still holds in memory, but the save must fail and leave the folder in place.
    EXPECT_TRUE(kept.setSettings(daily));
    EXPECT_TRUE(kept.saveError());
    EXPECT_TRUE(std::filesystem::is_directory(unreadable.settingsPath));
}
