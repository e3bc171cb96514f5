/*
 * Checks the wording, tones, heights and sort orders of the devices page by passing hand-built
 * values to the DevicesTexts functions and the two table models. Several tests build one struct,
 * check it, change a field or two and check again, so a later expectation depends on the
 * assignments above it. The summary line takes the current time as an argument, which keeps its
 * result independent of the clock. Where a function returns an optional, std::nullopt stands for
 * input that gives no text.
 */
#include <gtest/gtest.h>

#include "app/pages/devices/devices_tables.h"
#include "app/pages/devices/devices_texts.h"

namespace orvel::app {
namespace {

namespace Texts = DevicesTexts;
using design::OrvelTone;
using iosbackup::VerifyIssue;
using iosbackup::VerifyReport;

TEST(DevicesTexts, TableHeightsShowAtMostEightRows) {
    // The expected values fit 30 plus 38 for each row, with the rows capped at eight: 30 + 8 * 38
    // = 334, and 9 or 12 rows must give the same.
    for (auto [rows, height] : std::vector<std::pair<int, int>>{{0, 30}, {1, 68}, {8, 334}, {9, 334}, {12, 334}})
        EXPECT_EQ(Texts::tableHeight(rows), height) << rows;
}

TEST(DevicesTexts, SummaryLine) {
    const auto now = std::chrono::system_clock::from_time_t(2'000'000'000);
    // Without a summary there is no line at all, even though a backup time is given.
    EXPECT_EQ(Texts::summaryLine(std::nullopt, 1.0, now), std::nullopt);
    iosbackup::BackupSummary s;
    s.totalFiles = 1234;
    s.totalBytes = 5'000'000;
    // Sizes use decimal units, so 5,000,000 bytes reads as 5 MB. A missing backup time drops its
    // part together with the separator.
    EXPECT_EQ(Texts::summaryLine(s, std::nullopt, now), "1,234 files \u00B7 5 MB");
    s.rejectedRows = 1;
    EXPECT_EQ(Texts::summaryLine(s, std::nullopt, now), "1,234 files \u00B7 5 MB \u00B7 1 invalid entry skipped");
    s.rejectedRows = 2;
    // The time is in seconds since 1970, here 20 seconds before now. Its part goes between the
    // size and the skipped entries, which stay last.
    auto line = *Texts::summaryLine(s, 2'000'000'000.0 - 20, now);
    EXPECT_EQ(line, "1,234 files \u00B7 5 MB \u00B7 backed up just now \u00B7 2 invalid entries skipped");
}

TEST(DevicesTexts, VerifyNoticeByResultAndIssueCount) {
    VerifyReport report;
    report.result = VerifyReport::Result::problems;
    report.manifestOpened = true;
    report.expectedFiles = 12000;
    report.presentFiles = 11999;
    report.missingFiles = 1;
    report.sampledChecked = 50;
    report.sampledFailed = 2;
    // Nine issues are one more than the notice lists. Issue 0 has no path, so its line must show
    // the detail alone, while the others read "path: detail".
    for (int i = 0; i < 9; ++i)
        report.issues.push_back({{},
                                 {},
                                 i == 0 ? std::nullopt : std::optional<std::string>("p" + std::to_string(i)),
                                 "detail " + std::to_string(i)});
    auto look = Texts::verifyNotice(report);
    EXPECT_EQ(look.tone, OrvelTone::danger);
    EXPECT_EQ(look.title, "Problems found.");
    ASSERT_TRUE(look.message);
    // The read-back figure is derived: 50 sampled less 2 failed gives 48 of 50. Eight issues are
    // listed, and the ninth appears only in the closing count.
    EXPECT_EQ(*look.message,
              "Listed 12,000 \u00B7 on disk 11,999 \u00B7 missing 1 \u00B7 wrong size 0 \u00B7 unlisted 0 \u00B7 read "
              "back 48 of 50 ok\n\u2022 detail 0\n\u2022 p1: detail 1\n\u2022 p2: detail 2\n\u2022 p3: detail "
              "3\n\u2022 p4: detail 4\n\u2022 p5: detail 5\n\u2022 p6: detail 6\n\u2022 p7: detail 7\n1 more issue.");
    // With exactly eight issues left the list is complete, so the closing count must disappear
    // instead of saying 0 more.
    report.issues.pop_back();
    EXPECT_EQ(Texts::verifyNotice(report).message->find("more issue"), std::string::npos) << "8 issues: no count";

    VerifyReport locked;
    locked.result = VerifyReport::Result::locked;
    // Comparing the whole look also proves that a locked result carries no message, so the zero
    // counts of an unchecked backup are not shown as findings.
    EXPECT_EQ(Texts::verifyNotice(locked),
              (Texts::NoticeLook{OrvelTone::info, "Not checked: the backup is encrypted and no password was given.",
                                 std::nullopt}));
    locked.result = VerifyReport::Result::incomplete;
    EXPECT_EQ(Texts::verifyNotice(locked).tone, OrvelTone::warn);
    locked.result = VerifyReport::Result::ok;
    EXPECT_EQ(Texts::verifyNotice(locked).title, "Verified: the backup is complete and consistent.");
}

TEST(DevicesTexts, PagingAndExportTitles) {
    // The page index counts from 0 while the text counts from 1, so index 1 of 2 pages is "Page 2
    // of 2".
    EXPECT_EQ(Texts::pagingText(0, 1), "Page 1 of 1");
    EXPECT_EQ(Texts::pagingText(1, 2), "Page 2 of 2");
    // With nothing selected the title keeps its general wording instead of offering to export 0
    // files.
    EXPECT_EQ(Texts::exportSelectedTitle(0), "Export selected\u2026");
    EXPECT_EQ(Texts::exportSelectedTitle(1), "Export 1 file\u2026");
    iosbackup::BackupSummary s;
    s.categories = {{iosbackup::BackupCategoryID::photos, "Photos", true, 1500, 10, {}, {}},
                    {iosbackup::BackupCategoryID::videos, "Videos", false, 0, 0, "No videos.", {}}};
    // The number comes from the category's file count, 1500, and not from the 10 that follows it.
    EXPECT_EQ(Texts::exportAllTitle(iosbackup::BackupCategoryID::photos, s), "Export all Photos (1,500)\u2026");
    EXPECT_EQ(Texts::exportAllTitle(iosbackup::BackupCategoryID::videos, s), std::nullopt) << "not present";
    EXPECT_EQ(Texts::exportAllTitle(std::nullopt, s), std::nullopt) << "all files";
    EXPECT_EQ(Texts::exportAllTitle(iosbackup::BackupCategoryID::photos, std::nullopt), std::nullopt);
}

TEST(DevicesTexts, DeviceStatusDetailsAndBadges) {
    using device::DeviceState;
    const std::vector<std::tuple<DeviceState, std::string, OrvelTone>> states = {
        {DeviceState::toolsMissing, "iPhone tools not installed", OrvelTone::danger},
        {DeviceState::noDevice, "Not connected", OrvelTone::neutral},
        {DeviceState::connectedLocked, "Connected, locked", OrvelTone::warn},
        {DeviceState::needsTrust, "Waiting for you to tap Trust on the iPhone", OrvelTone::warn},
        {DeviceState::paired, "Connected and trusted", OrvelTone::ok},
        {DeviceState::error, "Problem talking to the iPhone", OrvelTone::danger}};
    for (const auto& [state, title, tone] : states) {
        EXPECT_EQ(Texts::stateTitle(state, false), title);
        // A running backup replaces the title in each of these states. The tone has no such flag
        // and follows the state alone.
        EXPECT_EQ(Texts::stateTitle(state, true), "Backing up");
        EXPECT_EQ(Texts::stateTone(state), tone);
    }

    device::DeviceDetails d;
    d.model = "iPhone 15";
    // Only known values add a part, so a device with just a model gives no stray separators.
    EXPECT_EQ(Texts::deviceLine(d), "iPhone 15");
    d.iosVersion = "17.4";
    d.batteryPercent = 80;
    d.charging = false;
    EXPECT_EQ(Texts::deviceLine(d), "iPhone 15 \u00B7 iOS 17.4 \u00B7 Battery 80%");
    d.charging = true;
    EXPECT_EQ(Texts::deviceLine(d), "iPhone 15 \u00B7 iOS 17.4 \u00B7 Battery 80%, charging");

    d.usedBytes = 64'000'000'000;
    // Used bytes alone give no fraction, and a total of 0 would mean dividing by zero. Both cases
    // return nothing.
    EXPECT_EQ(Texts::storage(d), std::nullopt) << "no total";
    d.capacityBytes = 0;
    EXPECT_EQ(Texts::storage(d), std::nullopt) << "a total of 0";
    d.capacityBytes = 256'000'000'000;
    EXPECT_EQ(Texts::storage(d)->text, "64 GB of 256 GB used");
    // Once the data capacity is known it replaces the full capacity as the total: 64 of 128 GB
    // gives 0.5, where 64 of 256 GB would give 0.25.
    d.dataCapacityBytes = 128'000'000'000;
    d.freeBytes = 64'000'000'000;
    auto s = *Texts::storage(d);
    EXPECT_EQ(s.text, "64 GB of 128 GB used \u00B7 64 GB free");
    EXPECT_DOUBLE_EQ(s.fraction, 0.5);

    EXPECT_EQ(Texts::encryptionBadge(std::nullopt), std::nullopt);
    EXPECT_EQ(Texts::encryptionBadge(true)->text, "Encrypted backups");
    EXPECT_EQ(Texts::encryptionBadge(false)->tone, OrvelTone::neutral);
    // The pair is the bytes needed, then the bytes free. Equal amounts count as enough, and one
    // byte less turns the badge to danger.
    EXPECT_EQ(Texts::spaceBadge({1000, 1000}).text, "Needs about 1 KB \u00B7 1 KB free");
    EXPECT_EQ(Texts::spaceBadge({1000, 999}).text, "Not enough space: needs about 1 KB, 999 bytes free");
    EXPECT_EQ(Texts::spaceBadge({1000, 999}).tone, OrvelTone::danger);
}

TEST(DevicesTexts, ProgressDetailAndTheErrorNoticeRule) {
    device::BackupProgress p;
    EXPECT_TRUE(Texts::progressDetail(p, std::nullopt, true).empty()) << "0 bytes shows nothing";
    p.bytesReceived = 2'000'000;
    p.filesReceived = 1;
    // The parts come in a fixed order: bytes, speed, files. The speed is a fractional number of
    // bytes per second and is rounded for display.
    EXPECT_EQ(Texts::progressDetail(p, 1'500'000.7, true),
              (std::vector<std::string>{"2 MB received", "1.5 MB/s", "1 file"}));
    EXPECT_EQ(Texts::progressDetail(p, 1'500'000.7, false), (std::vector<std::string>{"2 MB received", "1 file"}))
        << "the speed hides once stopped";

    device::DeviceSnapshot noDevice = device::DeviceSnapshot::noDevice();
    device::DeviceError same{device::DeviceErrorCode::unknown, noDevice.message, ""};
    device::DeviceError other{device::DeviceErrorCode::unknown, "Something else.", ""};
    EXPECT_FALSE(Texts::showsErrorNotice(std::nullopt, noDevice, false));
    EXPECT_FALSE(Texts::showsErrorNotice(same, noDevice, false)) << "the help box says it already";
    EXPECT_TRUE(Texts::showsErrorNotice(other, noDevice, false));
    EXPECT_FALSE(Texts::showsErrorNotice(other, noDevice, true)) << "not while running";
    // The copy keeps the message and changes only the state. The same error that was hidden for
    // noDevice must now show, so matching text alone does not hide it.
    device::DeviceSnapshot paired = noDevice;
    paired.state = device::DeviceState::paired;
    EXPECT_TRUE(Texts::showsErrorNotice(same, paired, false));
}

TEST(DevicesTexts, ComparatorsAndHistoryLines) {
    using Row = BackupsTableModel::Row;
    Row a, b, undated;
    a.info.deviceName = "iPhone";
    a.info.date = 100;
    a.size = 5;
    b.info.folderName = "Zed"; // no device name: the folder name
    b.info.date = 200;
    b.size = -1;
    undated.info.deviceName = "\u00C9";
    // The order is an argument of the comparison, so true means that the first row is displayed
    // above the second. Ascending by name, 'Z' (0x5A) comes before 'i' (0x69).
    EXPECT_TRUE(BackupsTableModel::before(b, a, BackupsTableModel::device, Qt::AscendingOrder)) << "Zed before iPhone";
    EXPECT_TRUE(Texts::nameBefore("Zed", "iPhone")) << "code-point order: upper case first";
    // In UTF-8 this letter starts with byte 0xC3, which is above every ASCII byte.
    EXPECT_TRUE(Texts::nameBefore("iPhone", "\u00C9")) << "byte order puts non-ASCII last";
    EXPECT_TRUE(BackupsTableModel::before(b, a, BackupsTableModel::date, Qt::DescendingOrder));
    EXPECT_TRUE(BackupsTableModel::before(a, undated, BackupsTableModel::date, Qt::DescendingOrder))
        << "no date is the distant past";
    EXPECT_TRUE(BackupsTableModel::before(b, a, BackupsTableModel::size, Qt::AscendingOrder)) << "unmeasured is -1";

    // Fractional seconds are optional; both forms must parse.
    EXPECT_TRUE(Texts::parseFinished("2026-03-01T10:00:00.123Z"));
    EXPECT_TRUE(Texts::parseFinished("2026-03-01T10:00:00Z"));
    EXPECT_FALSE(Texts::parseFinished(""));
    EXPECT_FALSE(Texts::parseFinished("yesterday"));
    device::BackupRecord r;
    r.model = "iPhone 15";
    EXPECT_EQ(Texts::historyDeviceLine(r), "iPhone 15");
    r.iosVersion = "17.4";
    EXPECT_EQ(Texts::historyDeviceLine(r), "iPhone 15 \u00B7 iOS 17.4");
    EXPECT_EQ(Texts::resultBadge(device::BackupResult::cancelled).text, "Cancelled");
    EXPECT_EQ(Texts::resultBadge(device::BackupResult::cancelled).tone, OrvelTone::warn);
    EXPECT_EQ(Texts::resultBadge(device::BackupResult::failed).tone, OrvelTone::danger);
    EXPECT_EQ(Texts::encryptedText(std::nullopt), "Unknown");

    HistoryTableModel model;
    // The three copies share the device fields and differ in id, time and size, so the ids below
    // show where each record went.
    device::BackupRecord older = r, unreadable = r, newer = r;
    older.id = "1";
    older.finishedAt = "2026-01-01T00:00:00Z";
    older.bytes = 900;
    unreadable.id = "2";
    unreadable.finishedAt = "not a time";
    unreadable.bytes = 10;
    newer.id = "3";
    newer.finishedAt = "2026-02-01T00:00:00.5Z";
    newer.bytes = 100;
    // The records go in unsorted. The model puts the newest first and the one with an unreadable
    // time last: 3, 1, 2.
    model.setRecords({older, unreadable, newer});
    EXPECT_EQ(model.rows()[0].record.id, "3");
    EXPECT_EQ(model.rows()[2].record.id, "2");
    // The cell hides the unreadable time, but the tooltip keeps the raw text so that it is not
    // lost.
    EXPECT_EQ(model.index(2, HistoryTableModel::date).data().toString(), "Unknown");
    EXPECT_TRUE(model.index(2, HistoryTableModel::date).data(Qt::ToolTipRole).toString().contains("not a time"));
    // Sorting reorders rows() itself, so the record with 10 bytes moves from the last place to the
    // first.
    model.sort(HistoryTableModel::size, Qt::AscendingOrder);
    EXPECT_EQ(model.rows()[0].record.id, "2") << "by the byte count";
    EXPECT_EQ(joinedLines({"/a", "/b"}), "/a\n/b");
}

} // namespace
} // namespace orvel::app
