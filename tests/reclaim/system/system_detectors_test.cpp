// Logs, app caches, old downloads and the space explainer over a fixture home.
#include <map>

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "reclaim/support/detector_fixture.h"
#include "support/fake_home.h"
#include "reclaim/system/downloads_detector.h"
#include "reclaim/system/logs_detector.h"
#include "reclaim/system/space_explainer_detector.h"
#include "reclaim/system/user_caches_detector.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::platform::byteCountFile;
using orvel::test::allocate;
using orvel::test::cancelledAt;
using orvel::test::contextAt;
using orvel::test::FakeHome;
using orvel::test::find;
using orvel::test::ids;
using orvel::test::TempHome;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// A budget of zero is spent at once, so a detector given this config stops at its first time
// check. It does not mean unlimited time.
SystemDetectorConfig noBudget() {
    SystemDetectorConfig config;
    config.budget = 0;
    return config;
}

} // namespace

// Covers the split of one log tree into separate rows, the size minimum, links, and the saved
// window state that is reported but not offered for removal.
TEST(LogsDetector, MeasuresEachLogFolderAndReportsSavedState) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path("Library/Logs/DiagnosticReports/a.crash"), 5 * MiB);
    allocate(fake.path("Library/Logs/app.log"), MiB); // exactly the minimum
    allocate(fake.path("Library/Logs/tool/old.log"), MiB);
    // The target lies outside the home and is larger than the real logs together, so following the
    // link would show up clearly in the measured size.
    allocate(home.root() + "/elsewhere.log", 8 * MiB);
    fake.link("Library/Logs/linked.log", home.root() + "/elsewhere.log");
    // One 4096-byte step under the 1 MiB minimum, so this place yields no row.
    allocate(fake.path("Library/Application Support/CrashReporter/x.plist"), MiB - 4096);
    allocate(fake.path("Library/Saved Application State/com.a.b.savedState/w.data"), 2 * MiB);

    auto context = contextAt(home.home());
    auto result = LogsDetector().run(context, {});
    EXPECT_EQ(ids(result), (std::vector<std::string>{"logs.app", "logs.diagnostic", "logs.savedstate"}));
    EXPECT_TRUE(result.denied.empty() && result.notes.empty());

    const auto& app = *find(result, "logs.app");
    // The reports folder is its own row; the link is neither measured nor listed.
    EXPECT_EQ(app.paths, (std::vector<std::string>{fake.path("Library/Logs/app.log"), fake.path("Library/Logs/tool")}));
    // app.log and tool/old.log at 1 MiB each. The 5 MiB of crash reports and the 8 MiB behind the
    // link are not in the sum.
    EXPECT_EQ(app.bytes, 2 * MiB);
    EXPECT_EQ(app.itemCount, 2);
    EXPECT_EQ(app.action, ReclaimAction::moveToTrash);
    EXPECT_EQ(app.risk, ReclaimRisk::safe);
    EXPECT_EQ(app.category, ReclaimCategory::logs);
    // Fatal, so that a shorter list ends the test here instead of being indexed past its end.
    ASSERT_EQ(app.evidence.size(), 3u);
    EXPECT_EQ(app.evidence[0], "Measured " + byteCountFile(2 * MiB) + " in 2 files across 2 items");
    EXPECT_EQ(app.evidence[1], "Folder: ~/Library/Logs");
    EXPECT_TRUE(app.evidence[2].starts_with("Most recent change inside: "));
    EXPECT_EQ(find(result, "logs.diagnostic")->paths,
              std::vector<std::string>{fake.path("Library/Logs/DiagnosticReports/a.crash")});

    const auto& saved = *find(result, "logs.savedstate");
    // Reported only, even though its risk is rated safe: risk and action are set independently.
    EXPECT_EQ(saved.action, ReclaimAction::reportOnly);
    EXPECT_EQ(saved.risk, ReclaimRisk::safe);
    // The row names the whole folder, unlike the log rows, which list the entries inside.
    EXPECT_EQ(saved.paths, std::vector<std::string>{fake.path("Library/Saved Application State")});
    EXPECT_EQ(saved.evidence, (std::vector<std::string>{"Measured " + byteCountFile(2 * MiB) + " in 1 files",
                                                        "Folder: ~/Library/Saved Application State"}));

    // A protected entry is skipped; without Library nothing is found.
    context.protectedPaths = {fake.path("Library/Logs/tool")};
    // Without the protected tool folder the row drops from 2 MiB to the 1 MiB of app.log, which
    // still meets the minimum.
    EXPECT_EQ(find(LogsDetector().run(context, {}), "logs.app")->bytes, MiB);
    EXPECT_EQ(LogsDetector().run(contextAt(home.root()), {}), DetectorResult{});
}

// Collects session logs, log files under .local and the logs folder of a tool's cache into one
// row, with decoys of 4 MiB that would stand out if they were taken.
TEST(LogsDetector, LinuxSessionLogsInTheHome) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path(".xsession-errors"), MiB);
    allocate(fake.path(".xsession-errors.old"), MiB);
    allocate(fake.path(".local/state/app/run.log"), MiB);
    // The extension matches in any case, and the file itself is listed even though it sits inside
    // a logs folder.
    allocate(fake.path(".local/share/app/logs/x/debug.LOG"), MiB);
    allocate(fake.path(".local/share/app/data.db"), 4 * MiB);         // no log
    allocate(fake.path(".local/share/Trash/files/old.log"), 4 * MiB); // the Trash is not walked
    allocate(fake.path(".cache/JetBrains/logs/idea.txt"), MiB);       // a tool's cache: its logs folder
    allocate(fake.path(".cache/mozilla/logs/x.txt"), 4 * MiB);        // an app cache, emptied whole
    // Points at a log that is already counted, so following it would list the same data twice.
    fake.link(".local/state/linked.log", fake.path(".xsession-errors"));
    const auto result = LogsDetector().run(contextAt(home.home()), {});
    // Fatal because the next line takes the first candidate.
    ASSERT_EQ(ids(result), std::vector<std::string>{"logs.session"});
    auto paths = result.candidates[0].paths;
    // Sorted before comparing, so the test fixes which paths are found but not their order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{fake.path(".cache/JetBrains/logs"),
                                               fake.path(".local/share/app/logs/x/debug.LOG"),
                                               fake.path(".local/state/app/run.log"), fake.path(".xsession-errors"),
                                               fake.path(".xsession-errors.old")}));
    EXPECT_EQ(result.candidates[0].action, ReclaimAction::moveToTrash);
}

// Both folders are big enough for a row, so the empty result comes from the spent budget alone.
TEST(LogsDetector, BudgetEndsTheTableButNotTheSavedState) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path("Library/Logs/tool/a.log"), 2 * MiB);
    allocate(fake.path("Library/Logs/DiagnosticReports/a.crash"), 2 * MiB);
    auto result = LogsDetector(noBudget()).run(contextAt(home.home()), {});
    EXPECT_TRUE(result.candidates.empty());
    // One note for the whole table, naming the row at which it stopped, and no further note for
    // the rows after it.
    EXPECT_EQ(result.notes, std::vector<std::string>{SysFS::stopNote(StopReason::timeBudget, "App log files")});
}

// The refused folder lies inside Library/Logs, which has a row of its own. That row must still be
// measured.
TEST(LogsDetector, RefusedReportsFolderIsDeniedAndOtherRowsRun) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome fake(shared);
        allocate(fake.path("Library/Logs/app.log"), 2 * MiB);
        fake.unreadable("Library/Logs/DiagnosticReports");
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        auto result = LogsDetector().run(contextAt(shared), {});
        EXPECT_EQ(ids(result), std::vector<std::string>{"logs.app"});
        // Listed once, although both the general log row and the reports row cover the place where
        // it sits.
        EXPECT_EQ(result.denied, std::vector<std::string>{fake.path("Library/Logs/DiagnosticReports")});
    }));
}

// Drives the detector from a table: a folder is created for each row and the candidate is compared
// field by field, so a new kind of cache needs just one more row.
TEST(UserCachesDetector, ProposesEachBigCacheByKind) {
    TempHome home;
    FakeHome fake(home);
    // When id is null the risk, action and quit fields are ignored. An empty quit means that no
    // app has to be closed first.
    struct Row {
        const char* name;
        int64_t bytes;
        const char* id; // null: no candidate
        ReclaimRisk risk;
        ReclaimAction action;
        std::optional<std::string> quit;
    };
    // The minimum of 50 MiB is inclusive, and the second row sits 4096 bytes below it. Exclusions
    // go by the whole name, so Homebrew is left out but homebrew-extra is offered. A quit ID is
    // expected just where the folder name has the form of a bundle ID, as with com.apple.bird but
    // not CloudKit.
    const std::vector<Row> rows{
        {"app.example.editor", 50 * MiB, "cache:app.example.editor", ReclaimRisk::safe,
         ReclaimAction::deleteCacheContents, "app.example.editor"},
        {"small", 50 * MiB - 4096, nullptr, {}, {}, {}},
        {"Homebrew", 60 * MiB, nullptr, {}, {}, {}},
        {"homebrew-extra", 60 * MiB, "cache:homebrew-extra", ReclaimRisk::safe, ReclaimAction::deleteCacheContents,
         std::nullopt},
        {"com.apple.DT.Xcode", 60 * MiB, nullptr, {}, {}, {}},
        {"com.apple.Safari", 60 * MiB, "cache:com.apple.Safari", ReclaimRisk::review,
         ReclaimAction::deleteCacheContents, "com.apple.Safari"},
        {"CloudKit", 60 * MiB, "cache:CloudKit", ReclaimRisk::review, ReclaimAction::reportOnly, std::nullopt},
        {"com.apple.bird", 60 * MiB, "cache:com.apple.bird", ReclaimRisk::review, ReclaimAction::reportOnly,
         "com.apple.bird"},
        {"My 1Password", 60 * MiB, nullptr, {}, {}, {}},
    };
    for (const auto& row : rows) allocate(fake.path("Library/Caches/" + std::string(row.name) + "/data"), row.bytes);
    // Big enough to qualify if the link in the caches folder were followed.
    allocate(home.root() + "/big/data", 60 * MiB);
    fake.link("Library/Caches/linked", home.root() + "/big");
    // A file directly in the caches folder is no cache folder, whatever its size.
    allocate(fake.path("Library/Caches/loose.bin"), 60 * MiB);

    std::vector<std::string> lines;
    auto result =
        UserCachesDetector().run(contextAt(home.home()), [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(result.notes.empty() && result.denied.empty());
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        // Rows without an ID are checked through the comparison of the full ID list after the
        // loop, where an unexpected candidate would appear.
        if (!row.id) continue;
        expected.push_back(row.id);
        const auto* c = find(result, row.id);
        // Fatal because the lines below dereference the pointer.
        ASSERT_TRUE(c) << row.id;
        EXPECT_EQ(c->bytes, row.bytes) << row.id;
        EXPECT_EQ(c->risk, row.risk) << row.id;
        EXPECT_EQ(c->action, row.action) << row.id;
        EXPECT_EQ(c->requiresAppQuit, row.quit) << row.id;
        // A cache that is only reported makes no promise to come back, so both the flag and the
        // note are absent for it.
        EXPECT_EQ(c->regenerates, row.action != ReclaimAction::reportOnly) << row.id;
        EXPECT_EQ(c->regenerationNote.has_value(), row.action != ReclaimAction::reportOnly) << row.id;
        EXPECT_EQ(c->paths, std::vector<std::string>{fake.path("Library/Caches/" + std::string(row.name))});
    }
    // The IDs share the prefix "cache:", so sorting them sorts the folder names, with "CloudKit"
    // ahead of "app.example.editor" because capitals come first in byte order.
    std::sort(expected.begin(), expected.end()); // listing order is byte order
    EXPECT_EQ(ids(result), expected);
    EXPECT_EQ(find(result, "cache:CloudKit")->summary,
              "Apple system cache 'CloudKit' (" + byteCountFile(60 * MiB) +
                  "). It can hold sync or indexing state, so Orvel only reports it.");
    EXPECT_EQ(find(result, "cache:homebrew-extra")->evidence[1], "Folder: ~/Library/Caches/homebrew-extra");
    // A folder is announced before its size is judged, so the small one has a line. The link is
    // dropped before that point and has none.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Measuring cache small"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Measuring cache linked"), lines.end());

    // The vault is never offered, nor anything holding it.
    auto context = contextAt(home.home());
    // The vault sits inside this cache, and emptying the cache would take the vault with it, so
    // the whole folder is withheld.
    context.vaultPath = fake.path("Library/Caches/homebrew-extra/vault");
    EXPECT_FALSE(find(UserCachesDetector().run(context, {}), "cache:homebrew-extra"));
}

// Linux keeps app caches in ~/.cache and each Flatpak app's own cache folder;
// tools the developer and deep detectors know stay theirs.
TEST(UserCachesDetector, LinuxCacheRootsEachFolderOnce) {
    TempHome home;
    FakeHome fake(home);
    // All are 60 MiB, above the minimum, so whichever is missing from the result was left out by
    // name and not by size.
    for (const char* name : {".cache/thumbnails", ".cache/mozilla", ".cache/JetBrains", ".cache/yarn", ".cache/uv",
                             ".cache/pip", ".var/app/org.gimp.GIMP/cache", ".cache/keyrings-1"})
        allocate(fake.path(std::string(name) + "/data"), 60 * MiB);
    allocate(fake.path(".var/app/org.small.App/cache/data"), MiB);
    // Lies beside the app's cache folder, not in it, and must not reach the candidate's paths.
    allocate(fake.path(".var/app/org.gimp.GIMP/data/kept"), 60 * MiB);
    auto result = UserCachesDetector().run(contextAt(home.home()), {});
    // The .cache root comes first, in name order, followed by the Flatpak apps. The ID prefix
    // tells the roots apart, so a folder name found in both could not produce the same ID twice.
    EXPECT_EQ(ids(result),
              (std::vector<std::string>{"cache:xdg:mozilla", "cache:xdg:thumbnails", "cache:flatpak:org.gimp.GIMP"}));
    EXPECT_EQ(find(result, "cache:flatpak:org.gimp.GIMP")->paths,
              std::vector<std::string>{fake.path(".var/app/org.gimp.GIMP/cache")});
    EXPECT_EQ(find(result, "cache:xdg:thumbnails")->evidence[1], "Folder: ~/.cache/thumbnails");
    EXPECT_EQ(find(result, "cache:xdg:thumbnails")->action, ReclaimAction::deleteCacheContents);
    // Named as people read them, not by the folder's raw name.
    EXPECT_EQ(find(result, "cache:xdg:mozilla")->title, "Mozilla cache");
    EXPECT_EQ(find(result, "cache:flatpak:org.gimp.GIMP")->title, "GIMP cache");

    // $XDG_CACHE_HOME moves the root while it stays inside the home.
    allocate(fake.path("elsewhere/cache/fontconfig/data"), 60 * MiB);
    // The environment belongs to the whole process, so the variable is removed again at the end;
    // otherwise later tests would look in this folder. The checks in between are non-fatal, so the
    // removal is reached even when one fails.
    setenv("XDG_CACHE_HOME", fake.path("elsewhere/cache").c_str(), 1);
    EXPECT_EQ(UserCachesDetector::xdgCacheFolder(home.home()), fake.path("elsewhere/cache"));
    EXPECT_TRUE(find(UserCachesDetector().run(contextAt(home.home()), {}), "cache:xdg:fontconfig"));
    // The value is absolute but outside the home, so it is ignored and the default .cache folder
    // is used.
    setenv("XDG_CACHE_HOME", "/var/cache", 1);
    EXPECT_EQ(UserCachesDetector::xdgCacheFolder(home.home()), fake.path(".cache"));
    unsetenv("XDG_CACHE_HOME");
}

// The one cache is above the minimum, so an empty candidate list can only come from stopping.
TEST(UserCachesDetector, StopsWithOneNote) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path("Library/Caches/a/data"), 60 * MiB);
    auto cancelled = UserCachesDetector().run(cancelledAt(home.home()), {});
    // Comparing the whole result also proves that there are no candidates and no denied paths
    // beside the single note in the third field.
    EXPECT_EQ(cancelled, (DetectorResult{{}, {}, {SysFS::stopNote(StopReason::cancelled, "app caches")}}));
    auto late = UserCachesDetector(noBudget()).run(contextAt(home.home()), {});
    EXPECT_EQ(late, (DetectorResult{{}, {}, {SysFS::stopNote(StopReason::timeBudget, "app caches")}}));
    // This root has no caches folder, which counts as nothing to report and not as a failure, so
    // there is no note.
    EXPECT_EQ(UserCachesDetector().run(contextAt(home.root()), {}), DetectorResult{});
}

// Places files on both sides of the age limit and of the name rules, then checks how they are
// grouped by kind, ordered and described.
TEST(DownloadsDetector, OldInstallersByKind) {
    TempHome home;
    FakeHome fake(home);
    // Shared by the cut-off, the file times and the context, because the first two rows differ
    // from each other by a single second.
    const auto now = std::chrono::system_clock::now();
    const auto cutoff = now - std::chrono::hours(24 * 30);
    const auto old = now - std::chrono::hours(24 * 400);
    struct Row {
        const char* name;
        int64_t bytes;
        std::chrono::system_clock::time_point modified;
    };
    const std::vector<Row> rows{
        {"a.dmg", 8192, cutoff},                           // exactly at the cut-off: not old
        {"b.dmg", 8192, cutoff - std::chrono::seconds(1)}, // one second earlier: old
        {"c.DMG", 8192, old},                              // same size as b: name order
        {"d.zip", 4 * MiB, old},                           // bigger, still after the disk images
        {"e.PKG", 4096, old},                              // flat package, upper case
        {"tiny.iso", 1, old},                              // no size threshold
        {"notes.txt", MiB, old},                           // not an installer
        {"sub/f.dmg", MiB, old},                           // below the top level
        {"tool.AppImage", 4096, old},                      // Linux installers, in their own order
        {"editor.deb", 4096, old},
        {"app.flatpakref", 4096, old},
        {"setup.run", 4096, old},
        {"fresh.rpm", 4096, now},
    };
    for (const auto& row : rows) {
        allocate(fake.path("Downloads/" + std::string(row.name)), row.bytes);
        // Set after the file is filled, since writing would move the modification time back to the
        // present.
        orvel::test::setModified(fake.path("Downloads/" + std::string(row.name)), row.modified);
    }
    // A package that is a folder is not a flat installer file. Its time is set last, so age cannot
    // be the reason it is left out.
    fake.folder("Downloads/Bundle.pkg");
    orvel::test::setModified(fake.path("Downloads/Bundle.pkg"), old);
    // Its target is an old disk image already in the list, so counting the link would give three
    // files instead of two.
    fake.link("Downloads/link.dmg", fake.path("Downloads/c.DMG"));

    auto result = DownloadsDetector().run(contextAt(home.home(), now), {});
    // Kinds come in a fixed order and not by size: the .pkg row with 4096 bytes precedes the .zip
    // row with 4 MiB. There is no .rpm row because its one file is fresh, and a kind without old
    // files is dropped.
    EXPECT_EQ(ids(result), (std::vector<std::string>{"downloads.old.dmg", "downloads.old.pkg", "downloads.old.iso",
                                                     "downloads.old.zip", "downloads.old.deb", "downloads.old.appimage",
                                                     "downloads.old.flatpakref", "downloads.old.run"}));
    EXPECT_EQ(result.candidates[5].title, "Old AppImages in Downloads (.AppImage)");
    const auto& dmg = result.candidates[0];
    // a.dmg is missing because its time equals the cut-off, and a file has to be strictly older.
    EXPECT_EQ(dmg.paths, (std::vector<std::string>{fake.path("Downloads/b.dmg"), fake.path("Downloads/c.DMG")}));
    // Two files of 8192 bytes.
    EXPECT_EQ(dmg.bytes, 16384);
    EXPECT_EQ(dmg.itemCount, 2);
    EXPECT_EQ(dmg.risk, ReclaimRisk::review);
    EXPECT_EQ(dmg.title, "Old disk images in Downloads (.dmg)");
    EXPECT_EQ(dmg.summary, "2 .dmg file(s) in your Downloads folder that were last modified more than 30 days ago. "
                           "Disk images are usually app installers you can download again. Age is information only; "
                           "you decide.");
    // The oldest is c.DMG at 400 days and the newest is b.dmg, one second past the 30-day limit.
    // Both ages are formatted against the context's time.
    EXPECT_EQ(dmg.evidence,
              (std::vector<std::string>{
                  "2 files, " + byteCountFile(16384) + " in total", "Oldest last modified: " + Fmt::ago(old, now),
                  "Newest of these last modified: " + Fmt::ago(cutoff - std::chrono::seconds(1), now),
                  "Only the top level of ~/Downloads was checked"}));
    // The extension is matched in upper case too, and the Bundle.pkg folder is absent.
    EXPECT_EQ(result.candidates[1].paths, std::vector<std::string>{fake.path("Downloads/e.PKG")});
    EXPECT_TRUE(result.notes.empty());

    auto cancelled = DownloadsDetector().run(cancelledAt(home.home()), {});
    // A cancelled run discards the groups entirely and leaves one note.
    EXPECT_EQ(cancelled, (DetectorResult{{}, {}, {SysFS::stopNote(StopReason::cancelled, "Downloads")}}));
    EXPECT_EQ(DownloadsDetector().run(contextAt(home.root()), {}), DetectorResult{});
}

// The XDG folders' entries read as what they are, with the kind of folder after them.
TEST(SpaceExplainerDetector, XdgFoldersReadableForInformation) {
    // The five folders have the same size, so this test is about the names and not the ranking.
    TempHome home;
    FakeHome fake(home);
    for (const char* name : {".local/share/flatpak/x", ".local/share/applications/x", ".local/share/icons/x",
                             ".config/google-chrome/x", ".config/mozilla/x"})
        allocate(fake.path(name), MiB);
    std::map<std::string, std::string> titles;
    // Keyed by ID, which makes the comparison independent of the order of candidates.
    for (const auto& c : SpaceExplainerDetector().run(contextAt(home.home()), {}).candidates) titles[c.id] = c.title;
    // The ending follows the parent folder: .local/share gives "app data" and .config gives
    // "settings". The ID keeps the path from the home, with the raw folder name.
    EXPECT_EQ(titles, (std::map<std::string, std::string>{
                          {"space:.local/share/flatpak", "Flatpak apps and runtimes (app data)"},
                          {"space:.local/share/applications", "App menu entries (app data)"},
                          {"space:.local/share/icons", "Icons (app data)"},
                          {"space:.config/google-chrome", "Google Chrome (settings)"},
                          {"space:.config/mozilla", "Mozilla (settings)"},
                      }));
}

// Ranks folders from several Library places together by size, with large decoys of 9 MiB that
// would take the top rows if they were not excluded.
TEST(SpaceExplainerDetector, BiggestLibraryFoldersForInformation) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path("Library/Application Support/Big/db"), 8 * MiB);
    // This and CrashReporter are skipped by exact name. The lower-case spelling below is a
    // separate folder only on a case-sensitive file system, which the fixture therefore needs.
    allocate(fake.path("Library/Application Support/MobileSync/b"), 9 * MiB);
    allocate(fake.path("Library/Application Support/CrashReporter/b"), 9 * MiB);
    allocate(fake.path("Library/Application Support/mobilesync/b"), 2 * MiB); // case differs: measured
    allocate(fake.path("Library/Application Support/loose.bin"), 9 * MiB);
    // A folder with nothing in it takes up no space and gets no row.
    fake.folder("Library/Application Support/Empty");
    allocate(fake.path("Library/Group Containers/group.a/x"), 3 * MiB);
    allocate(fake.path("Library/Developer/CoreDevice/x"), 9 * MiB);
    // Caches is measured as one folder, so its row covers the 4 MiB inside and no row appears for
    // "c". The iTunes folder is treated in the same way.
    allocate(fake.path("Library/Caches/c/x"), 4 * MiB);
    allocate(fake.path("Library/iTunes/u/x"), 1 * MiB);
    allocate(home.root() + "/outside/x", 9 * MiB);
    fake.link("Library/Containers/linked", home.root() + "/outside");

    auto result = SpaceExplainerDetector().run(contextAt(home.home()), {});
    // Largest first across the places: 8, 4, 3, 2 and 1 MiB. For a place measured as a whole the
    // ID repeats its name, as in Caches/Caches.
    EXPECT_EQ(ids(result), (std::vector<std::string>{
                               "space:Library/Application Support/Big", "space:Library/Caches/Caches",
                               "space:Library/Group Containers/group.a", "space:Library/Application Support/mobilesync",
                               "space:Library/iTunes/iTunes"}));
    const auto& group = result.candidates[2];
    EXPECT_EQ(group.title, "group.a (Group Containers)");
    EXPECT_EQ(group.summary, byteCountFile(3 * MiB) +
                                 " in ~/Library/Group Containers/group.a. Data shared between an app and its "
                                 "extensions or between apps from one developer.");
    EXPECT_EQ(group.action, ReclaimAction::reportOnly);
    // A place measured as a whole needs no ending in brackets, unlike group.a, whose title names
    // the place it sits in.
    EXPECT_EQ(result.candidates[1].title, "Caches");
    EXPECT_TRUE(result.notes.empty() && result.denied.empty());

    SystemDetectorConfig two;
    // Five folders qualify, so the limit has something to cut.
    two.topFolders = 2;
    EXPECT_EQ(SpaceExplainerDetector(two).run(contextAt(home.home()), {}).candidates.size(), 2u);
    // Stopping on time or by cancelling gives no partial ranking here, just the note with the
    // matching reason.
    EXPECT_EQ(SpaceExplainerDetector(noBudget()).run(contextAt(home.home()), {}),
              (DetectorResult{{}, {}, {SysFS::stopNote(StopReason::timeBudget, "folder sizes")}}));
    EXPECT_EQ(SpaceExplainerDetector().run(cancelledAt(home.home()), {}),
              (DetectorResult{{}, {}, {SysFS::stopNote(StopReason::cancelled, "folder sizes")}}));
    // The root does contain the 9 MiB "outside" folder but no Library, and only known places are
    // examined, so nothing is found.
    EXPECT_EQ(SpaceExplainerDetector().run(contextAt(home.root()), {}), DetectorResult{});
}
