/*
 * Builds backup folders in a temporary home and checks how they are found, described and refused.
 * Inspecting one folder either returns a BackupInfo, listing the reasons when the backup is
 * incomplete, or throws when the folder is no backup at all. Discovery runs over several roots,
 * gives each a state, leaves out folders that are no backup and merges duplicates. Opening a
 * session repeats the link check, because a folder can change after it was inspected.
 */
#include "iosbackup/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "iosbackup/errors.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;
using Reasons = std::vector<std::string>;

// Writes a bare XML plist; an empty body gives a valid plist with no keys, which is not the same
// as a missing file.
void plist(const std::string& path, const std::string& body) {
    test::writeFile(path, "<plist><dict>" + body + "</dict></plist>");
}

TEST(BackupDiscovery, InspectsACompleteBackup) {
    test::TempHome home;
    const std::string folder = home.path("b1");
    ios::FixtureOptions options;
    // Covers the binary plist form; the incomplete cases further down write XML.
    options.binaryPlists = true;
    options.date2001 = 700'000'000;
    ios::buildBackup(folder, {{.relativePath = "a"}}, options);
    BackupInfo info = BackupDiscovery::inspect(folder, BackupRootKind::picked);
    EXPECT_TRUE(info.complete);
    EXPECT_EQ(info.incompleteReasons, Reasons{});
    EXPECT_EQ(info.format, BackupFormat::manifestDb);
    EXPECT_EQ(info.deviceName, "Test iPhone");
    EXPECT_EQ(info.productType, "iPhone14,2"); // from Lockdown
    EXPECT_EQ(info.productName, "iPhone 13 Pro");
    // The fixture counts from 2001 while BackupInfo counts from 1970, hence the added 978,307,200.
    EXPECT_EQ(info.date, 700'000'000 + 978'307'200.0);
    EXPECT_EQ(info.isFullBackup, false);
    EXPECT_EQ(info.passcodeSet, true);
    EXPECT_FALSE(info.encrypted);
    EXPECT_EQ(info.rootKind, BackupRootKind::picked);
    EXPECT_EQ(info.folderName, "b1");
    // A "b" and 16 more characters.
    EXPECT_EQ(info.id.size(), 17u);
    EXPECT_EQ(info.id[0], 'b');
}

TEST(BackupDiscovery, ListsEveryReasonABackupIsIncomplete) {
    test::TempHome home;
    const std::string f = home.path("b");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Reasons reasons;
    };
    // The reasons are compared as a list, so their order counts too. Each arrange step runs later,
    // in an emptied folder, and creates only what its case needs.
    const std::vector<Case> cases = {
        {"encrypted without keys and without a manifest",
         [&] { plist(f + "/Manifest.plist", "<key>IsEncrypted</key><true/>"); },
         {"The backup is encrypted but has no ManifestKey (made before iOS 10.2).",
          "The backup is encrypted but its keybag is missing.",
          "Manifest.db is missing: the backup never recorded its file list.",
          "Status.plist is missing: the backup did not finish."}},
        {"IsEncrypted as 1 is not encrypted; empty Manifest.db; unknown state",
         [&] {
             // Only a real boolean true marks a backup as encrypted. The integer 1 does not, so
             // neither the ManifestKey nor the keybag is reported missing.
             plist(f + "/Manifest.plist", "<key>IsEncrypted</key><integer>1</integer>");
             test::writeFile(f + "/Manifest.db", "");
             // The file exists but holds no SnapshotState, so the state is unknown; without the
             // file the reason would be that Status.plist is missing.
             plist(f + "/Status.plist", "");
         },
         {"Manifest.db is empty: no files were recorded.", "The backup did not finish (state: unknown)."}},
        {"legacy manifest, other state, snapshot folder",
         [&] {
             // An unreadable Manifest.plist still counts as a backup and becomes a reason in the
             // list, not an exception.
             test::writeFile(f + "/Manifest.plist", "not a plist");
             test::writeFile(f + "/Manifest.mbdb", "x");
             plist(f + "/Status.plist", "<key>SnapshotState</key><string>uploading</string>");
             std::filesystem::create_directories(f + "/Snapshot");
         },
         {"Manifest.plist cannot be read.",
          "This backup was made by iOS 9 or earlier. Orvel reads backups from iOS 10 and later.",
          "The backup did not finish (state: uploading).",
          "A Snapshot folder is present: a backup is in progress or was interrupted."}},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left; a leftover Snapshot folder or manifest would change
        // the reasons.
        std::filesystem::remove_all(f);
        std::filesystem::create_directories(f);
        c.arrange();
        BackupInfo info = BackupDiscovery::inspect(f, BackupRootKind::finder);
        EXPECT_EQ(info.incompleteReasons, c.reasons) << c.name;
        EXPECT_FALSE(info.complete) << c.name;
        EXPECT_FALSE(info.isFullBackup) << c.name;
    }
    std::filesystem::remove_all(f);
    // A folder with the name of the plist does not make a backup, so inspect throws where it would
    // otherwise list reasons.
    std::filesystem::create_directories(f + "/Manifest.plist");
    EXPECT_THROW(BackupDiscovery::inspect(f, BackupRootKind::finder), IOSBackupError);
}

TEST(BackupDiscovery, FindsBackupsUnderRootsOnceNewestFirst) {
    test::TempHome home;
    const std::string standard = home.path(BackupDiscovery::standardRootPath);
    auto make = [&](const std::string& folder, std::optional<double> date) {
        ios::FixtureOptions options;
        options.date2001 = date;
        ios::buildBackup(folder, {}, options);
    };
    make(standard + "/old", 600'000'000);
    make(standard + "/undated", std::nullopt);
    make(standard + "/new", 700'000'000);
    // Two decoys that must not be listed: a folder whose Manifest.plist is itself a folder, and a
    // plain file directly under the root.
    std::filesystem::create_directories(standard + "/not-a-backup/Manifest.plist");
    test::writeFile(standard + "/file-named-like-a-backup", "x");
    const std::string picked = home.path("picked");
    make(picked, 650'000'000); // a root that is itself a backup
    // A root that is a backup is still searched for backups below it, so both picked and child are
    // expected.
    make(picked + "/child", 500'000'000);

    // The home's own standard folder is also among the candidates. The first mention decides the
    // kind, so it stays itunes, and a trailing slash does not make it a different folder.
    auto roots = BackupDiscovery::standardRoots({{standard, BackupRootKind::itunes},
                                                 {picked, BackupRootKind::picked},
                                                 {home.path("absent"), BackupRootKind::picked},
                                                 {standard + "/", BackupRootKind::appleDevices}},
                                                home.home());
    ASSERT_EQ(roots.size(), 3u); // the standard folder named twice more is dropped
    EXPECT_EQ(roots[0].kind, BackupRootKind::itunes);
    roots.push_back({standard, BackupRootKind::picked}); // the same folders again: reported once
    Discovery found = BackupDiscovery::discover(roots);
    ASSERT_EQ(found.roots.size(), 4u);
    // A root that does not exist is kept in the result, without a note; a denied one gets a note
    // for the user.
    EXPECT_EQ(found.roots[2].state, BackupRoot::State::missing);
    EXPECT_FALSE(found.roots[2].note);
    std::vector<std::string> names;
    for (const auto& b : found.backups)
        names.push_back(b.folderName + ":" + (b.rootKind == BackupRootKind::itunes ? "i" : "p"));
    // Sorted by date: 700, 650, 600, then 500 million, with the undated backup last. The suffix
    // "i" shows that the first root to report a backup keeps it, although the same folder was
    // added again as picked.
    EXPECT_EQ(names, (std::vector<std::string>{"new:i", "picked:p", "old:i", "child:p", "undated:i"}));
    EXPECT_TRUE(BackupDiscovery::discover({}).roots.empty());

    // Letter case names different folders on this file system.
    EXPECT_NE(BackupDiscovery::backupID("/a/Backup"), BackupDiscovery::backupID("/a/backup"));
    // Dot parts and a trailing slash are resolved before the ID is made, so different spellings of
    // one path share an ID.
    EXPECT_EQ(BackupDiscovery::backupID("/a/./x/../Backup/"), BackupDiscovery::backupID("/a/Backup"));
}

TEST(BackupDiscovery, AClosedRootIsDeniedAndABackupSizeCountsRegularFiles) {
    test::TempHome home;
    const std::string root = home.path("root");
    // The folders above are opened to other users and only this one is closed. Otherwise the
    // unprivileged user could not even reach it, and the denial would not come from the root
    // itself.
    std::filesystem::create_directories(root);
    ::chmod(home.root().c_str(), 0755);
    ::chmod(home.home().c_str(), 0755);
    ::chmod(root.c_str(), 0700);
    // Run without privileges, because the superuser is not held back by mode 0700. An ASSERT in
    // here leaves only the lambda.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        Discovery found = BackupDiscovery::discover({{root, BackupRootKind::finder}});
        ASSERT_EQ(found.roots.size(), 1u);
        EXPECT_EQ(found.roots[0].state, BackupRoot::State::denied);
        EXPECT_EQ(found.roots[0].note, "Your user may not read this folder, so its backups are not listed.");
    }));

    const std::string b = home.path("sized");
    test::writeFile(b + "/a", std::string(10, 'x'));
    test::writeFile(b + "/b", std::string(20, 'x'));
    test::writeFile(b + "/.hidden", "x");
    test::writeFile(b + "/sub/c", std::string(5, 'x'));
    ::symlink((b + "/a").c_str(), (b + "/link").c_str());
    // 10 + 20 + 1 + 5 = 36: hidden files and subfolders count, the link adds nothing, and its
    // target is counted once under its own name.
    EXPECT_EQ(BackupDiscovery::backupSize(b), 36);
    // A missing folder is an error; a size of 0 would look like an empty backup.
    EXPECT_THROW(BackupDiscovery::backupSize(home.path("absent")), IOSBackupError);
}

// The top files may be links, but only to files inside the backup folder: a
// folder whose Manifest.db or plist leads elsewhere (another backup, any
// readable file) is no backup, with the reason, and nothing there is parsed.
TEST(BackupDiscovery, TopFilesMayLinkOnlyInsideTheirFolder) {
    test::TempHome home;
    const std::string root = home.path("root");
    const std::string a = root + "/a";
    const std::string sibling = root + "/a2"; // its name starts like the other's
    ios::buildBackup(a, {{.relativePath = "x"}});
    ios::buildBackup(sibling, {{.relativePath = "y"}});
    std::filesystem::create_directories(a + "/kept");
    std::filesystem::rename(a + "/Info.plist", a + "/kept/Info.plist");
    // The relative target resolves inside the backup folder, so this link is followed and the
    // device name is still read.
    ASSERT_EQ(::symlink("kept/Info.plist", (a + "/Info.plist").c_str()), 0);
    EXPECT_EQ(BackupDiscovery::inspect(a, BackupRootKind::picked).deviceName, "Test iPhone");

    // Taken while Manifest.db is still a regular file, to be handed to open after the swap.
    const BackupInfo before = BackupDiscovery::inspect(sibling, BackupRootKind::picked);
    std::filesystem::remove(sibling + "/Manifest.db");
    ASSERT_EQ(::symlink((a + "/Manifest.db").c_str(), (sibling + "/Manifest.db").c_str()), 0);
    const std::string refused =
        sibling + " is not an iPhone backup folder (Manifest.db links outside the backup folder).";
    try {
        BackupDiscovery::inspect(sibling, BackupRootKind::picked);
        // Reached only if inspect returned. A plain try block is used so that both the kind and
        // the full text of the error can be checked.
        ADD_FAILURE() << "inspected";
    } catch (const IOSBackupError& error) {
        EXPECT_EQ(error.kind(), IOSBackupError::Kind::notABackup);
        EXPECT_EQ(error.description(), refused);
    }
    try {
        BackupSession::open(before, nullptr); // inspected before the link was planted
        ADD_FAILURE() << "opened";
    } catch (const IOSBackupError& error) {
        EXPECT_EQ(error.description(), refused);
    }
    // Discovery does not pass the refusal on as an exception; it leaves out the sibling and still
    // lists the good backup.
    Discovery found = BackupDiscovery::discover({{root, BackupRootKind::finder}});
    ASSERT_EQ(found.backups.size(), 1u);
    EXPECT_EQ(found.backups[0].path, a);

    std::filesystem::remove(a + "/Status.plist");
    // The rule covers Status.plist as well. An existing, readable target outside the folder must
    // make inspect throw, not merely add a reason to the list.
    ASSERT_EQ(::symlink("/etc/passwd", (a + "/Status.plist").c_str()), 0);
    EXPECT_THROW(BackupDiscovery::inspect(a, BackupRootKind::picked), IOSBackupError);
}

} // namespace
} // namespace orvel::iosbackup
