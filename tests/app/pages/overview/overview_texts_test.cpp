/*
 * Pins the exact wording, tones, colours and column count that the overview page derives from its
 * readings. The functions under test take plain values and return text with a tone or colour, and
 * those that speak of age are handed the current time, so one fixed noon keeps texts such as "just
 * now" repeatable. Small builders make the volumes and records, and several tests walk a table
 * whose rows sit on both sides of a threshold. Strings are compared whole, so a change of wording
 * has to be made here as well.
 */
#include <gtest/gtest.h>

#include "app/pages/overview/overview_texts.h"

namespace orvel::app::overview {
namespace {

using activity::ActivityKind;
using activity::ActivityRecord;
using activity::ActivityResult;
using design::ColorRole;
using design::OrvelTone;
using namespace std::chrono_literals;

// Noon UTC on 1 March 2026: sys_days gives midnight and 12h is added. A record stamped 11:59:50Z
// is therefore ten seconds old.
const TimePoint now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h;

// Total comes before free. Both are plain integers, so a swapped pair would still compile and only
// show as wrong shares.
storage::VolumeInfo volume(int64_t total, int64_t free, std::string name = "Macintosh HD") {
    return storage::VolumeInfo(std::move(name), "/", total, free, true, false, false);
}

// The id is the same for each record because nothing here compares ids. The time is passed as
// text, so that a test can also hand in one that does not parse.
ActivityRecord record(ActivityKind kind, ActivityResult result, std::string at, int64_t items = 0, int64_t bytes = 0,
                      std::string detail = {}) {
    return ActivityRecord("id", std::move(at), kind, items, bytes, std::nullopt, std::nullopt, result,
                          std::move(detail));
}

TEST(OverviewTiles, FreeSpaceToneAndBarFollowTheFreeShare) {
    struct Case {
        int64_t total, free;
        OrvelTone tone;
        ColorRole bar;
        std::string label;
    };
    // The rows straddle 5 and 10 percent free. 49 of 1000 is 4.9 percent and danger, 50 is exactly
    // 5 and only warn; 99 is 9.9 percent and warn, 100 is exactly 10 and neutral. So a share right
    // on a limit gets the milder tone. The label rounds the used share: 951 of 1000 reads as 95
    // percent. A total of zero must give 0 percent and not a division by zero.
    const Case cases[] = {
        {1000, 49, OrvelTone::danger, ColorRole::danger, "95 percent used"},
        {1000, 50, OrvelTone::warn, ColorRole::warn, "95 percent used"},
        {1000, 99, OrvelTone::warn, ColorRole::warn, "90 percent used"},
        {1000, 100, OrvelTone::neutral, ColorRole::accent, "90 percent used"},
        {1000, 580, OrvelTone::neutral, ColorRole::accent, "42 percent used"},
        {0, 0, OrvelTone::neutral, ColorRole::accent, "0 percent used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        const TileContent tile = freeSpaceTile(volume(c.total, c.free), true);
        EXPECT_FALSE(tile.loading);
        EXPECT_EQ(tile.tone, c.tone);
        // Tile and bar are checked apart because they differ when there is room enough: the tile
        // is neutral while the bar is accent.
        EXPECT_EQ(freeSpaceUsage(volume(c.total, c.free)).color, c.bar);
        EXPECT_EQ(freeSpaceUsage(volume(c.total, c.free)).accessibleLabel, c.label);
    }
    const TileContent tile = freeSpaceTile(volume(500'000'000'000, 100'000'000'000), true);
    EXPECT_EQ(tile.label, "Free space");
    EXPECT_EQ(tile.value, "100 GB");
    EXPECT_EQ(tile.detail, "of 500 GB on Macintosh HD");
    // The fraction is of used space, not free: (500 - 100) / 500 = 0.8.
    EXPECT_DOUBLE_EQ(freeSpaceUsage(volume(500, 100)).usedFraction, 0.8);

    // The flag tells a disk not read yet from one that could not be read. Both come without a
    // volume, but only the first may show as loading.
    EXPECT_TRUE(freeSpaceTile(std::nullopt, false).loading);
    const TileContent unknown = freeSpaceTile(std::nullopt, true);
    EXPECT_FALSE(unknown.loading);
    EXPECT_EQ(unknown.value, "Unknown");
    EXPECT_EQ(unknown.detail, "Could not read this computer's disk.");
}

TEST(OverviewTiles, InboxTileCountsItemsAndTellsWhatToDoWithout) {
    // Loading is shown only while there is no count to display: scanning with zero items loads,
    // scanning with three does not.
    EXPECT_TRUE(inboxTile(true, 0, 0, 1).loading);
    const TileContent scanning = inboxTile(true, 3, 2048, 1); // a rescan keeps the old count
    EXPECT_FALSE(scanning.loading);
    EXPECT_EQ(scanning.value, "3 items");
    EXPECT_EQ(scanning.detail, "2 KB to review");
    EXPECT_EQ(scanning.tone, OrvelTone::accent);
    EXPECT_EQ(inboxTile(false, 1, 0, 1).value, "1 item");
    // The last argument is the number of inbox folders. With no items it picks the advice: none
    // listed asks for a folder, two listed means the work is done.
    const TileContent noFolders = inboxTile(false, 0, 0, 0);
    EXPECT_EQ(noFolders.value, "None");
    EXPECT_EQ(noFolders.detail, "Add an inbox folder in Settings.");
    EXPECT_EQ(noFolders.tone, OrvelTone::ok);
    EXPECT_EQ(inboxTile(false, 0, 0, 2).detail, "All caught up."); // folders listed, even if disabled
}

TEST(OverviewTiles, LastBackupTileIsOkOnlyForACompleteBackupOfTheLastFourteenDays) {
    EXPECT_TRUE(lastBackupTile(false, std::nullopt, now).loading);
    const TileContent none = lastBackupTile(true, std::nullopt, now);
    EXPECT_EQ(none.value, "None yet");
    EXPECT_EQ(none.detail, "Connect an iPhone to back it up.");
    EXPECT_EQ(none.tone, OrvelTone::neutral);

    struct Case {
        std::optional<TimePoint> when;
        bool ok;
        OrvelTone tone;
    };
    // Fourteen days are 14 * 86,400 = 1,209,600 seconds. A backup of exactly that age is still ok,
    // and one second more turns it to warn. Being recent does not help a backup that failed, and a
    // complete one without a date cannot prove its age, so both warn.
    const Case cases[] = {
        {now - 1'209'600s, true, OrvelTone::ok},
        {now - 1'209'601s, true, OrvelTone::warn},
        {now - 60s, false, OrvelTone::warn},
        {std::nullopt, true, OrvelTone::warn},
    };
    for (const Case& c : cases) {
        const TileContent tile = lastBackupTile(true, LastBackup{c.when, "Ada's iPhone", "12 GB", c.ok}, now);
        EXPECT_EQ(tile.tone, c.tone);
        // The detail names device and size in the same way for each row; only the tone tells them
        // apart.
        EXPECT_EQ(tile.detail, "Ada's iPhone · 12 GB");
    }
    EXPECT_EQ(lastBackupTile(true, LastBackup{std::nullopt, "x", "y", true}, now).value, "Unknown date");
    EXPECT_EQ(lastBackupTile(true, LastBackup{now - 10s, "x", "y", true}, now).value, "Just now");
}

TEST(OverviewTiles, CanBeFreedTileSumsTheThreeRisks) {
    // Without a report the first argument decides: a running scan shows as loading, no scan gives
    // the hint to start one.
    EXPECT_TRUE(canBeFreedTile(true, std::nullopt, now).loading);
    const TileContent none = canBeFreedTile(false, std::nullopt, now);
    EXPECT_EQ(none.value, "Not scanned");
    EXPECT_EQ(none.detail, "Scan to find out what is safe to remove.");
    // A report with nothing in it still counts as scanned, so the tile shows a zero amount and the
    // scan's age instead of "Not scanned". The time is set ten seconds back to give "just now".
    reclaim::ReclaimReport empty;
    empty.scannedAt = now - 10s;
    const TileContent zero = canBeFreedTile(false, empty, now);
    EXPECT_EQ(zero.value, "Zero KB") << "OrvelText spells 0 bytes so";
    EXPECT_EQ(zero.detail, "Zero KB safe · scanned just now");
    EXPECT_EQ(zero.tone, OrvelTone::neutral);
}

TEST(OverviewStatusLines, VaultLineHasFourStates) {
    const auto disk = volume(1000, 400, "Archive");
    EXPECT_EQ(vaultLine(std::nullopt, std::nullopt, std::nullopt),
              (LineContent{OrvelTone::warn, "No vault chosen yet"}));
    EXPECT_EQ(vaultLine(std::string(), std::nullopt, std::nullopt).text, "No vault chosen yet");
    // A missing folder is reported even though the disk is known, so existence is judged before
    // free space.
    EXPECT_EQ(vaultLine("/media/a/Vault", false, disk),
              (LineContent{OrvelTone::warn, "Folder not found: /media/a/Vault"}));
    EXPECT_EQ(vaultLine("/media/a/Vault", true, disk), (LineContent{OrvelTone::ok, "400 bytes free on Archive"}));
    // Existence not yet known is treated like a folder that is there, so the line does not warn
    // before the check is done.
    EXPECT_EQ(vaultLine("/media/a/Vault", std::nullopt, disk).tone, OrvelTone::ok);
    EXPECT_EQ(vaultLine("/media/a/Vault", true, std::nullopt), (LineContent{OrvelTone::neutral, "Disk not mounted"}));
}

TEST(OverviewStatusLines, VerificationBackupAndFullDiskTexts) {
    EXPECT_EQ(verificationLine(std::nullopt, now), (LineContent{OrvelTone::neutral, "None yet"}));
    EXPECT_EQ(verificationLine(record(ActivityKind::verification, ActivityResult::ok, "2026-03-01T11:59:50.000Z"), now),
              (LineContent{OrvelTone::ok, "Completed just now"}));
    // A time that does not parse becomes "unknown date" instead of hiding the failure, and the
    // record's detail follows after the dot.
    EXPECT_EQ(
        verificationLine(
            record(ActivityKind::verification, ActivityResult::failed, "yesterday-ish", 0, 0, "3 files differ"), now),
        (LineContent{OrvelTone::warn, "Failed unknown date · 3 files differ"}));

    EXPECT_EQ(backupLine(std::nullopt, now), (LineContent{OrvelTone::neutral, "None recorded yet"}));
    EXPECT_EQ(backupLine(LastBackup{now - 5s, "iPhone", "x", true}, now),
              (LineContent{OrvelTone::ok, "iPhone, just now"}));
    // An incomplete backup gets both the warn tone and the added word, and a missing date does not
    // suppress either.
    EXPECT_EQ(backupLine(LastBackup{std::nullopt, "iPhone", "x", false}, now),
              (LineContent{OrvelTone::warn, "iPhone, unknown date · incomplete"}));
    // The line's tone ignores the backup's age.
    EXPECT_EQ(backupLine(LastBackup{now - 24h * 60, "iPhone", "x", true}, now).tone, OrvelTone::ok);

    // Only a denied folder warns. A missing one is neutral, since there is nothing that could not
    // be read.
    EXPECT_EQ(fullDiskLine(FullDiskState::granted),
              (LineContent{OrvelTone::ok, "Not needed. Orvel can read the iPhone backup folders."}));
    EXPECT_EQ(fullDiskLine(FullDiskState::denied),
              (LineContent{OrvelTone::warn, "Your user may not read these folders."}));
    EXPECT_EQ(fullDiskLine(FullDiskState::noBackupFolder),
              (LineContent{OrvelTone::neutral, "Not needed. Orvel reads what your user may read."}));
}

// The line tells of whichever check ran last: a copy verification or the vault's own.
TEST(OverviewStatusLines, VerificationIsTheNewerOfCopyAndVaultCheck) {
    // The ok count is whatever the other two leave over, so the summary adds up: 40 hashed with 2
    // edited gives 38 ok.
    const auto check = [](TimePoint at, int hashed, int edited, int suspicious) {
        vault::LastCheckSummary summary;
        summary.at = at;
        summary.hashed = hashed;
        summary.ok = hashed - edited - suspicious;
        summary.edited = edited;
        summary.suspicious = suspicious;
        return summary;
    };
    // One hour before now, so it is older than the checks made five minutes ago and newer than the
    // one made two hours ago.
    const auto copy = record(ActivityKind::verification, ActivityResult::ok, "2026-03-01T11:00:00.000Z");
    struct Case {
        const char* name;
        std::optional<ActivityRecord> record;
        std::optional<vault::LastCheckSummary> vaultCheck;
        LineContent line;
    };
    // Issues are edited plus suspicious files: 2 + 0 reads as "2 issues", 0 + 1 as "1 issue". The
    // tone follows the kind and not the number, as a single suspicious file is danger while two
    // edits only warn. A copy record without a readable time loses even to a check two days old.
    const Case cases[] = {
        {"vault check alone, clean",
         std::nullopt,
         check(now - 5min, 1204, 0, 0),
         {OrvelTone::ok, "Vault checked 5 min. ago · no issues"}},
        {"vault check newer, a flipped byte",
         copy,
         check(now - 5min, 1, 0, 1),
         {OrvelTone::danger, "Vault checked 5 min. ago · 1 issue"}},
        {"vault check newer, edits only",
         copy,
         check(now - 5min, 40, 2, 0),
         {OrvelTone::warn, "Vault checked 5 min. ago · 2 issues"}},
        {"copy verification newer", copy, check(now - 2h, 40, 0, 0), {OrvelTone::ok, "Completed 1 hr. ago"}},
        {"a copy record of no readable time is older",
         record(ActivityKind::verification, ActivityResult::ok, "soon"),
         check(now - 48h, 3, 0, 0),
         {OrvelTone::ok, "Vault checked 2 days ago · no issues"}},
        {"neither", std::nullopt, std::nullopt, {OrvelTone::neutral, "None yet"}},
    };
    // The row's name is added to the message, since all rows fail at this same line.
    for (const Case& c : cases) EXPECT_EQ(verificationLine(c.record, now, c.vaultCheck), c.line) << c.name;
}

TEST(OverviewActivityLine, SummarySymbolColoursBadgeAndTime) {
    // The time "x" plays no part in the summary. Count, size and detail are joined by dots, and a
    // part that is zero or empty is dropped together with its dot, so a record with none of them
    // gives an empty text.
    EXPECT_EQ(activitySummary(record(ActivityKind::transfer, ActivityResult::ok, "x")), "");
    EXPECT_EQ(activitySummary(record(ActivityKind::transfer, ActivityResult::ok, "x", 1, 2048, "Vault")),
              "1 item · 2 KB · Vault");
    EXPECT_EQ(activitySummary(record(ActivityKind::transfer, ActivityResult::ok, "x", 3, 0, "")), "3 items");

    EXPECT_EQ(activitySymbol(ActivityKind::appRemoval), design::symbol("app.badge"));
    EXPECT_EQ(activitySymbol(ActivityKind::spaceReclaimed), design::symbol("arrow.up.trash"));

    struct Case {
        ActivityKind kind;
        ActivityResult result;
        IconColours colours;
        std::optional<BadgeContent> badge;
    };
    // The kind chooses the colours only when the result is ok: verification and reclaimed space
    // are ok coloured, a transfer is accent. For the other results here the outcome decides
    // whatever the kind, with failed as danger and both cancelled and partial as warn. The badge
    // depends on the result alone, and ok has none.
    const Case cases[] = {
        {ActivityKind::verification, ActivityResult::ok, {ColorRole::ok, ColorRole::okSoft}, std::nullopt},
        {ActivityKind::spaceReclaimed, ActivityResult::ok, {ColorRole::ok, ColorRole::okSoft}, std::nullopt},
        {ActivityKind::transfer, ActivityResult::ok, {ColorRole::accent, ColorRole::accentSoft}, std::nullopt},
        {ActivityKind::verification,
         ActivityResult::failed,
         {ColorRole::danger, ColorRole::dangerSoft},
         BadgeContent{"Failed", OrvelTone::danger}},
        {ActivityKind::spaceReclaimed,
         ActivityResult::cancelled,
         {ColorRole::warn, ColorRole::warnSoft},
         BadgeContent{"Cancelled", OrvelTone::warn}},
        {ActivityKind::transfer,
         ActivityResult::partial,
         {ColorRole::warn, ColorRole::warnSoft},
         BadgeContent{"Partial", OrvelTone::warn}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(activityColours(c.kind, c.result), c.colours);
        EXPECT_EQ(activityBadge(c.result), c.badge);
    }
    // An unreadable time leaves the row's time empty, unlike the status lines, which say "unknown
    // date".
    EXPECT_EQ(activityTime(record(ActivityKind::scan, ActivityResult::ok, "not a time"), now), "");
    // A stamp without fractions of a second must parse too; this one lies one second before now.
    EXPECT_EQ(activityTime(record(ActivityKind::scan, ActivityResult::ok, "2026-03-01T11:59:59Z"), now), "just now");
}

TEST(OverviewLayout, FourColumnsFrom760Wide) {
    // The limit belongs to the wide layout: 760 already has four columns, one less falls back to
    // two.
    EXPECT_EQ(columnsFor(759), 2);
    EXPECT_EQ(columnsFor(760), 4);
}

} // namespace
} // namespace orvel::app::overview
