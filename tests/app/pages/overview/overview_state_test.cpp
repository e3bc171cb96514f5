/*
 * Checks how the overview page gathers its status and turns it into state: which backup counts as
 * the last one, how much of the journal is read, how folder access is judged and when a rescan
 * starts. Most cases feed plain vectors through fakeSources, while the access and vault cases use
 * Sources::live over a temporary home, so real files and permissions decide. The last test drives
 * an OverviewState whose hooks only count calls, and waits for each result before asserting on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "activity/activity_store.h"
#include "app/pages/overview/overview_state.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app::overview {
namespace {

using activity::ActivityKind;
using activity::ActivityRecord;
using activity::ActivityResult;
using device::BackupRecord;
using device::BackupResult;

// The counter gives each record its own id ("r1", "r2", ...), so records of equal kind and time
// can still be told apart, as the journal limit test does with front().id.
ActivityRecord record(ActivityKind kind, std::string at, ActivityResult result = ActivityResult::ok,
                      std::string detail = {}) {
    static int next = 0;
    return ActivityRecord("r" + std::to_string(++next), std::move(at), kind, 0, 0, std::nullopt, std::nullopt, result,
                          std::move(detail));
}

// The default of twelve billion bytes is what the tests expect to read as "12 GB", so sizes are
// told in decimal units.
BackupRecord history(std::string finishedAt, BackupResult result, int64_t bytes = 12'000'000'000) {
    BackupRecord r;
    r.deviceName = "Ada's iPhone";
    r.finishedAt = std::move(finishedAt);
    r.result = result;
    r.bytes = bytes;
    return r;
}

Sources fakeSources(std::vector<ActivityRecord> journal, std::vector<BackupRecord> backups,
                    std::vector<iosbackup::BackupRoot> roots) {
    Sources s;
    s.volumes = [] {
        // One volume mounted at "/" with 40 of 100 bytes free; being the root, it also covers the
        // temporary home that startVolume is asked about later.
        return std::vector<storage::VolumeInfo>{storage::VolumeInfo("Disk", "/", 100, 40, true, false, false)};
    };
    s.exists = [](const std::string& path) { return std::filesystem::exists(path); };
    // Records are taken from the front, so a test must list its journal newest first. The limit is
    // clamped to the size, because an end iterator past the vector would be undefined behaviour.
    s.journal = [journal](int limit) {
        return std::vector<ActivityRecord>(journal.begin(), journal.begin() + std::min<size_t>(journal.size(), limit));
    };
    s.history = [backups] { return backups; };
    s.backupRoots = [roots] { return roots; };
    return s;
}

TEST(OverviewStatus, LastBackupComesFromTheNewerOfHistoryAndJournal) {
    // Takes a single digit as the day: at("2") gives "2026-02-02T10:00:00.000Z". Two digits would
    // make a date that does not exist in that form.
    const auto at = [](const char* t) { return std::string("2026-02-0") + t + "T10:00:00.000Z"; };
    const auto journalBackup = [&](const char* t, std::string detail = {}) {
        return record(ActivityKind::deviceBackup, at(t), ActivityResult::ok, std::move(detail));
    };
    // History alone: complete, and cancelled with its word.
    auto last = lastBackupOf(history(at("2"), BackupResult::complete), std::nullopt);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->device, "Ada's iPhone");
    EXPECT_EQ(last->detail, "12 GB");
    EXPECT_TRUE(last->ok);
    EXPECT_EQ(last->when, activity::ActivityDates::date(at("2")));
    last = lastBackupOf(history(at("2"), BackupResult::cancelled), std::nullopt);
    EXPECT_EQ(last->detail, "12 GB · cancelled");
    EXPECT_FALSE(last->ok);

    // A newer journal record wins; an equal or unreadable one does not.
    last = lastBackupOf(history(at("2"), BackupResult::complete), journalBackup("3", "Full backup"));
    // The device name shows which source won: history carries the stored name, a journal record
    // yields plain "iPhone".
    EXPECT_EQ(last->device, "iPhone");
    EXPECT_EQ(last->detail, "Full backup");
    EXPECT_EQ(lastBackupOf(history(at("2"), BackupResult::complete), journalBackup("2"))->device, "Ada's iPhone");
    EXPECT_EQ(
        lastBackupOf(history(at("2"), BackupResult::complete), record(ActivityKind::deviceBackup, "garbled"))->device,
        "Ada's iPhone");
    // With no history to fall back on, an unreadable journal time gives no backup at all. An
    // unreadable history time still gives one, only without a date, as the last check of this test
    // shows.
    EXPECT_EQ(lastBackupOf(std::nullopt, record(ActivityKind::deviceBackup, "garbled")), std::nullopt);
    // A history time that does not parse loses to any readable journal time.
    last = lastBackupOf(history("garbled", BackupResult::complete), journalBackup("1"));
    EXPECT_EQ(last->device, "iPhone");
    EXPECT_EQ(last->detail, "Completed"); // empty detail: the result's word
    EXPECT_EQ(lastBackupOf(history("garbled", BackupResult::complete), std::nullopt)->when, std::nullopt);
}

TEST(OverviewStatus, ReadsTheThousandNewestRecordsOnce) {
    std::vector<ActivityRecord> journal;
    // A thousand transfers use up the reading limit, so the verification at index 1000 lies one
    // past it and must stay unseen.
    for (int i = 0; i < 1000; ++i) journal.push_back(record(ActivityKind::transfer, "2026-02-01T10:00:00.000Z"));
    journal.push_back(record(ActivityKind::verification, "2026-01-01T10:00:00.000Z"));
    const StatusReading behind = readStatus(fakeSources(journal, {}, {}));
    EXPECT_EQ(behind.lastVerification, std::nullopt);
    // Of the thousand records read, only the first six are kept as recent, in journal order.
    EXPECT_EQ(behind.recent.size(), 6u);
    EXPECT_EQ(behind.recent.front().id, journal.front().id);

    const StatusReading firstRun = readStatus(fakeSources({}, {}, {}));
    EXPECT_TRUE(firstRun.recent.empty());
    EXPECT_EQ(firstRun.lastVerification, std::nullopt);
    EXPECT_EQ(firstRun.lastBackup, std::nullopt);
    EXPECT_EQ(firstRun.fullDisk, FullDiskState::noBackupFolder);
}

TEST(OverviewStatus, FullDiskAccessIsJudgedAtTheFinderBackupFolder) {
    using State = iosbackup::BackupRoot::State;
    const auto roots = [](std::vector<State> states) {
        std::vector<iosbackup::BackupRoot> out;
        for (State s : states) out.push_back(iosbackup::BackupRoot{"/r", iosbackup::BackupRootKind::finder, s, {}});
        return out;
    };
    // The roots are judged together: one denied folder outweighs a readable one, and one readable
    // folder outweighs a missing one. An error alone counts as no backup folder.
    EXPECT_EQ(fullDiskState(roots({State::ok, State::denied})), FullDiskState::denied);
    EXPECT_EQ(fullDiskState(roots({State::missing, State::ok})), FullDiskState::granted);
    EXPECT_EQ(fullDiskState(roots({State::error})), FullDiskState::noBackupFolder);
    EXPECT_EQ(fullDiskState({}), FullDiskState::noBackupFolder);

    // The live source over a real home: missing, readable, unreadable.
    test::TempHome home;
    activity::ActivityStore journal(home.path("activity.json"));
    // One live source serves all the steps below, since each backupRoots() call looks at the disk
    // again and notices a new folder or a changed mode.
    const auto live = Sources::live(journal);
    EXPECT_EQ(fullDiskState(live.backupRoots()), FullDiskState::noBackupFolder);
    const std::string folder = home.path("Library/Application Support/MobileSync/Backup");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(fullDiskState(live.backupRoots()), FullDiskState::granted);
    ::chmod(folder.c_str(), 0300);
    // Mode 0300 leaves the folder enterable but not listable. Its parents are opened up to the
    // home's root, so that another user is stopped at the folder itself and not on the way to it.
    // Comparing lengths ends the walk because every parent path is shorter than the one before.
    for (std::filesystem::path up = folder; up.string().size() > home.root().size();) {
        up = up.parent_path();
        ::chmod(up.c_str(), 0755);
    }
    ::chmod(home.root().c_str(), 0755);
    // Root ignores permission bits, so the refusal can only be seen by a process without that
    // privilege.
    EXPECT_TRUE(test::runAsUnprivileged([&] { EXPECT_EQ(fullDiskState(live.backupRoots()), FullDiskState::denied); }));
    ::chmod(folder.c_str(), 0755);
}

TEST(OverviewStatus, TheVaultCheckComesFromTheVaultsManifest) {
    test::TempHome home;
    activity::ActivityStore journal(home.path("activity.json"));
    Sources live = Sources::live(journal);
    EXPECT_EQ(readStatus(live).lastVaultCheck, std::nullopt); // no manifest yet

    // The store is given no path, yet the live reading finds what it saves, so the temporary home
    // has to be in place before either is used.
    vault::VaultManifestStore store;
    vault::VaultManifestFile manifest;
    manifest.root = home.path("Vault");
    // Whole seconds, because the check time is derived from this one and compared for equality
    // after a trip through the file, where a lost fraction would fail the test.
    manifest.createdAt = manifest.updatedAt =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_TRUE(store.save(manifest));
    EXPECT_EQ(readStatus(live).lastVaultCheck, std::nullopt); // a baseline, never checked
    vault::LastCheckSummary summary;
    summary.at = manifest.createdAt + std::chrono::minutes(3);
    summary.sampleFraction = 1;
    // The counts agree with each other: 11 ok and 1 suspicious make the 12 hashed.
    summary.hashed = 12;
    summary.ok = 11;
    summary.suspicious = 1;
    ASSERT_TRUE(store.recordCheck(summary));
    EXPECT_EQ(readStatus(live).lastVaultCheck, summary);
}

TEST(OverviewState, ShowingRescansOnlyWithoutAReportOrAScanAndRefreshAlwaysDoes) {
    // Either argument being true holds the rescan back. The same pair (true, false) goes to show()
    // below, where the count stays at zero.
    EXPECT_TRUE(rescanOnShow(false, false));
    EXPECT_FALSE(rescanOnShow(true, false));
    EXPECT_FALSE(rescanOnShow(false, true));

    test::TempHome home;
    int rescans = 0, historyReloads = 0;
    // The folder is never created, so the path is set but does not exist. The hook reads this
    // variable by reference, which lets the test take the vault away later.
    std::optional<std::string> vault = home.path("gone");
    OverviewState::Hooks hooks;
    hooks.vaultPath = [&] { return vault; };
    hooks.rescan = [&] { ++rescans; };
    hooks.reloadStorageHistory = [&](std::function<void()> done) {
        ++historyReloads;
        done();
    };
    OverviewState state(fakeSources({record(ActivityKind::scan, "2026-02-01T10:00:00.000Z")}, {}, {}), hooks);
    EXPECT_FALSE(state.volumesLoaded());
    // Before the first reading the access state is empty, which keeps "not known yet" apart from
    // noBackupFolder.
    EXPECT_EQ(state.fullDisk(), std::nullopt);
    state.show(true, false);
    ASSERT_TRUE(test::qt::waitUntil([&] { return state.statusLoaded(); }));
    EXPECT_EQ(rescans, 0);
    EXPECT_EQ(historyReloads, 1);
    EXPECT_TRUE(state.volumesLoaded());
    EXPECT_TRUE(state.recentLoaded());
    EXPECT_EQ(state.recent().size(), 1u);
    EXPECT_EQ(state.vaultExists(), false); // a vault folder that was deleted
    EXPECT_EQ(state.fullDisk(), FullDiskState::noBackupFolder);
    ASSERT_TRUE(state.startVolume(home.home()));
    EXPECT_EQ(state.startVolume(home.home())->name, "Disk");

    vault.reset();
    state.refresh(true);
    // statusLoaded() has already turned true during show(), so the second history reload is what
    // marks this refresh.
    ASSERT_TRUE(test::qt::waitUntil([&] { return historyReloads == 2; }));
    EXPECT_EQ(rescans, 1);
    // Without a vault the answer is empty, not false; false is kept for a chosen folder that is
    // gone.
    EXPECT_EQ(state.vaultExists(), std::nullopt);
    EXPECT_EQ(state.vaultVolume(std::nullopt), std::nullopt);
}

} // namespace
} // namespace orvel::app::overview
