/*
 * Runs each deep detector over a small made-up home and checks what it proposes, what it leaves
 * out and the exact texts it shows. A test lays out files just above or below a limit, lowers the
 * detector's minimum to that limit, scans, and compares the sorted ids before looking at single
 * candidates. Many tests then scan again with the minimum set to an item's size on disk and to one
 * byte more, to pin down the boundary. Evidence lines are checked by position in places, so their
 * order matters as well as their wording.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/formatters.h"
#include "reclaim/deep/app_database_detector.h"
#include "reclaim/deep/big_folders_detector.h"
#include "reclaim/deep/container_engines_detector.h"
#include "reclaim/deep/core_device_detector.h"
#include "reclaim/deep/dot_cache_detector.h"
#include "reclaim/deep/local_models_detector.h"
#include "reclaim/support/deep_fixture.h"
#include "support/fake_home.h"

using namespace orvel::reclaim;
using namespace orvel::test::deep;
using orvel::platform::byteCountFile;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

constexpr int64_t kBig = 200'000;   // written bytes of a "big" file
constexpr int64_t kSmall = 1'000;   // and of a small one
constexpr int64_t kLimit = 150'000; // between the two, whatever the block size

// Collects the progress lines of a scan. The callback holds a pointer to this object, so the
// object must outlive the scan. Adding a line takes the lock, so calls may come from several
// threads; has() and direct reads of lines take none and belong after the scan has returned.
struct Progress {
    std::mutex lock;
    std::vector<std::string> lines;
    ProgressFn fn() {
        return [this](const std::string& line) {
            std::lock_guard hold(lock);
            lines.push_back(line);
        };
    }
    bool has(const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

} // namespace

TEST(AppDatabaseDetector, FindsLargeDatabasesAndStorageFolders) {
    TempHome home;
    FakeHome fake(home);
    const std::string as = "Library/Application Support/", box = "Library/Containers/";
    // Seven of these entries are expected back. Left out are small.db for its size, the -journal
    // file for its kind, 1Password, MobileSync and Library/Caches for their place although they
    // are big, and the link, which would otherwise list com.y a second time. A database inside a
    // storage folder is reported as that folder: Slack/IndexedDB stands for 1.ldb. The lower-case
    // indexeddb is not taken as such a folder, so huge.sqlite is listed as a file.
    fake.file(as + "Code/User/globalStorage/state.vscdb", kBig)
        .file(as + "Slack/IndexedDB/a/1.ldb", kBig)
        .file(as + "Small/IndexedDB/small.db", kSmall)
        .file(as + "Lower/indexeddb/huge.sqlite", kBig)
        .file(as + "Store.SQLITE-wal", kBig)
        .file(as + "Other/data.db-journal", kBig)
        .file(as + "1Password/vault.db", kBig)
        .file(as + "MobileSync/Backup/x.db", kBig)
        .file(box + "com.x.app/Data/Library/Application Support/Slack/IndexedDB/x.bin", kBig)
        .file(box + "com.y/Data/Library/Caches/cache.db", kBig)
        .file(box + "com.y/Data/Library/Foo/Local Storage/leveldb.bin", kBig)
        .file(box + "com.cursor/Data/Library/Application Support/Cursor/User/state.vscdb", kBig)
        .folder(box + "com.nodata/Data")
        .link(box + "linked", fake.path(box + "com.y"));

    AppDatabaseDetector detector;
    detector.config().databaseMinBytes = kLimit;
    Progress progress;
    auto result = detector.scan(contextAt(home.home()), progress.fn());
    const std::string support = fake.path(as), containers = fake.path(box);
    std::vector<std::string> expected{
        "deep.appdb:" + support + "Code/User/globalStorage/state.vscdb",
        "deep.appdb:" + support + "Lower/indexeddb/huge.sqlite",
        "deep.appdb:" + support + "Slack/IndexedDB",
        "deep.appdb:" + support + "Store.SQLITE-wal",
        "deep.appdb:" + containers + "com.cursor/Data/Library/Application Support/Cursor/User/state.vscdb",
        "deep.appdb:" + containers + "com.x.app/Data/Library/Application Support/Slack/IndexedDB",
        "deep.appdb:" + containers + "com.y/Data/Library/Foo/Local Storage",
    };
    auto found = ids(result);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // The order of the lines is compared too. Containers appears three times, matching the three
    // containers that have a Data/Library folder; com.nodata and the link add no line.
    EXPECT_EQ(progress.lines, (std::vector<std::string>{"Looking for large databases in Application Support\u2026",
                                                        "Looking for large databases in Containers\u2026",
                                                        "Looking for large databases in Containers\u2026",
                                                        "Looking for large databases in Containers\u2026",
                                                        // the XDG folders every home has
                                                        "Looking for large databases in .config\u2026",
                                                        "Looking for large databases in .local/share\u2026"}));

    // Shows how the owner is derived. A known folder name is replaced by the app's name, so Code
    // becomes Visual Studio Code. A file lying loose in Application Support is its own owner. A
    // container with an inner Application Support folder gives that app plus the container id in
    // brackets, and one without it gives the id alone.
    const struct {
        std::string path;
        std::string title;
        std::string owner;
    } owners[] = {
        {support + "Code/User/globalStorage/state.vscdb", "Visual Studio Code: state.vscdb", "Visual Studio Code"},
        {support + "Store.SQLITE-wal", "Store.SQLITE-wal: Store.SQLITE-wal", "Store.SQLITE-wal"},
        {containers + "com.x.app/Data/Library/Application Support/Slack/IndexedDB", "Slack (com.x.app): IndexedDB",
         "Slack (com.x.app)"},
        {containers + "com.y/Data/Library/Foo/Local Storage", "com.y: Local Storage", "com.y"},
    };
    for (const auto& test : owners) {
        const auto* c = find(result, "deep.appdb:" + test.path);
        ASSERT_TRUE(c) << test.path;
        EXPECT_EQ(c->title, test.title);
        EXPECT_EQ(c->evidence.front(), "Owner app: " + test.owner);
        EXPECT_EQ(c->action, ReclaimAction::reportOnly);
        EXPECT_EQ(c->risk, ReclaimRisk::careful);
    }
    // The loop above has already asserted that this item exists, so the pointer can be used
    // directly.
    const auto* slack =
        find(result, "deep.appdb:" + containers + "com.x.app/Data/Library/Application Support/Slack/IndexedDB");
    EXPECT_EQ(slack->summary,
              "browser-style storage folder (IndexedDB) kept by Slack (com.x.app). Apps store settings, "
              "chat or edit history and other working data like this; it grows over time.");
    EXPECT_EQ(slack->evidence[2],
              "Location: ~/Library/Containers/com.x.app/Data/Library/Application Support/Slack/IndexedDB");
    const auto* cursor = find(result, "deep.appdb:" + containers +
                                          "com.cursor/Data/Library/Application Support/Cursor/User/state.vscdb");
    // The tip is the last evidence line, and for Cursor it speaks of chat history instead of the
    // general advice checked in OwnersAndTips.
    EXPECT_TRUE(cursor->evidence.back().starts_with("Practical tip: Reduce or clear your chat history inside Cursor"));
    const auto* file = find(result, "deep.appdb:" + support + "Store.SQLITE-wal");
    EXPECT_EQ(file->itemCount, 1);
    EXPECT_TRUE(file->evidence[3].starts_with("Last modified "));

    // The minimum is inclusive.
    const int64_t exact = blocks(fake.path(as + "Store.SQLITE-wal"));
    // The limit comes from the size on disk, since the block size decides how much room the
    // 200'000 written bytes take. The item must appear at exactly that number and vanish one byte
    // above it.
    detector.config().databaseMinBytes = exact;
    EXPECT_TRUE(find(detector.scan(contextAt(home.home()), {}), "deep.appdb:" + support + "Store.SQLITE-wal"));
    detector.config().databaseMinBytes = exact + 1;
    EXPECT_FALSE(find(detector.scan(contextAt(home.home()), {}), "deep.appdb:" + support + "Store.SQLITE-wal"));
}

TEST(AppDatabaseDetector, OwnersAndTips) {
    // The write-ahead log counts as a database in any letter case, and so does a copy with .backup
    // after the known ending. The rollback journal does not.
    EXPECT_TRUE(DeepAppDB::isDatabaseFile("Store.SQLITE-wal"));
    EXPECT_TRUE(DeepAppDB::isDatabaseFile("state.vscdb.backup"));
    EXPECT_FALSE(DeepAppDB::isDatabaseFile("data.db-journal"));
    EXPECT_EQ(DeepAppDB::owner("zoom.us/data/x.db", "Application Support"), "Zoom");
    // With nothing after Application Support there is no inner app to name, so the container id is
    // used alone.
    EXPECT_EQ(DeepAppDB::owner("com.c/Data/Library/Application Support", "Containers"), "com.c");
    // Notion gets the general advice with its name filled in twice; the file name x.db does not
    // show up in the text.
    EXPECT_EQ(DeepAppDB::tip("Notion", "x.db"),
              "Look for a setting in Notion to clear history or old data, or ask its support. Quit Notion completely "
              "before any manual change, and keep a backup.");
}

TEST(BigFoldersDetector, ReportsLargeFoldersNoOtherDetectorCounts) {
    TempHome home;
    FakeHome fake(home);
    const std::string as = "Library/Application Support/";
    // Of the big entries, .cache, the link, the loose plain.bin, KeePass and MobileSync must not
    // be reported. Small is a candidate by place but fails the minimum. The others check what is
    // subtracted from a folder or how its title is chosen.
    fake.file(".npm/_cacache/a", kBig)
        .file(".cache/x", kBig)
        .file("target/big", kBig)
        .link("linked", fake.path("target"))
        .file("plain.bin", kBig)
        .file(".android/avd/disk.img", kBig)
        .file(".android/cache/x", kBig)
        .file("Pictures/Photos Library.photoslibrary/x", kBig)
        .file("Pictures/sub/Old.photoslibrary/x", kBig)
        .file("Offline Library 2/a", kBig)
        .file("Reference/books.ZIM", kBig)
        .file("Deep/sub/a.zim", kBig)
        .file("KeePass/x", kBig)
        .file("Small/x", kSmall)
        .file(as + "App/big.sqlite", kBig)
        .file(as + "App/data.bin", kBig)
        .file(as + "MobileSync/x", kBig);

    BigFoldersDetector detector;
    detector.config().folderMinBytes = kLimit;
    // Half the folder limit, so 75'000 bytes. App/big.sqlite with its 200'000 written bytes lies
    // above it and is taken out of App, whose remaining data.bin still exceeds the folder limit of
    // 150'000 by itself.
    detector.config().databaseMinBytes = kLimit / 2;
    Progress progress;
    auto result = detector.scan(contextAt(home.home()), progress.fn());
    auto found = ids(result);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::string>{"deep.folder:.android", "deep.folder:.npm", "deep.folder:Deep",
                                        "deep.folder:Library/Application Support/App", "deep.folder:Offline Library 2",
                                        "deep.folder:Pictures", "deep.folder:Reference", "deep.folder:target"}));
    // A folder excluded by its name is dropped before any measuring, while one that is too small
    // is known to be so only after it has been measured and announced.
    EXPECT_FALSE(progress.has("Measuring ~/.cache\u2026"));
    EXPECT_TRUE(progress.has("Measuring ~/Small\u2026"));

    const auto* android = find(result, "deep.folder:.android");
    // The disk image under avd is as big as the cache file, so counting it by mistake would about
    // double this number.
    EXPECT_EQ(android->bytes, blocks(fake.path(".android/cache/x")));
    EXPECT_TRUE(contains(android->evidence, "avd is reported separately and not counted here"));
    const auto* pictures = find(result, "deep.folder:Pictures");
    // Only the library lying directly in Pictures is left out. The one in Pictures/sub stays in
    // the total, and it alone lifts Pictures over the limit.
    EXPECT_EQ(pictures->bytes, blocks(fake.path("Pictures/sub/Old.photoslibrary/x")));
    EXPECT_TRUE(contains(pictures->evidence, "Photos libraries are not counted here; they have their own item"));
    // Two things lead to this title: the folder's own name, or a .zim file directly inside it in
    // any letter case, as books.ZIM shows for Reference.
    EXPECT_EQ(find(result, "deep.folder:Offline Library 2")->title, "Your offline library: ~/Offline Library 2");
    EXPECT_EQ(find(result, "deep.folder:Reference")->title, "Your offline library: ~/Reference");
    EXPECT_EQ(find(result, "deep.folder:Deep")->title, "Big folder: ~/Deep"); // a .zim one level down does not count

    const auto* app = find(result, "deep.folder:Library/Application Support/App");
    // The database is missing from the bytes but not from the text: the evidence names its size
    // and the count of files, so the user can see why the number is lower than the folder's real
    // size.
    EXPECT_EQ(app->bytes, blocks(fake.path(as + "App/data.bin")));
    EXPECT_EQ(app->title, "Big folder: ~/Library/Application Support/App");
    EXPECT_TRUE(contains(app->evidence, byteCountFile(blocks(fake.path(as + "App/big.sqlite"))) +
                                            " in 1 database file is reported separately and not counted here"));
    EXPECT_TRUE(contains(app->evidence,
                         "App data folder. It may also appear in \u201cWhere did my space go\u201d; this item excludes "
                         "databases over " +
                             byteCountFile(kLimit / 2)));
    EXPECT_EQ(app->evidence[3], "Show in Folder: " + fake.path(as + "App"));

    // The minimum is inclusive.
    detector.config().folderMinBytes = blocks(fake.path("target/big"));
    EXPECT_TRUE(find(detector.scan(contextAt(home.home()), {}), "deep.folder:target"));
    detector.config().folderMinBytes = blocks(fake.path("target/big")) + 1;
    EXPECT_FALSE(find(detector.scan(contextAt(home.home()), {}), "deep.folder:target"));
}

TEST(CoreDeviceDetector, MountsAreNeverOpenedFoldersAreMeasured) {
    TempHome home;
    FakeHome fake(home);
    CoreDeviceDetector detector;
    // Without a DeviceFS folder the result is wholly empty: no candidate and no note either.
    EXPECT_EQ(detector.scan(contextAt(home.home()), {}), DetectorResult{});

    const std::string fs = "Library/Developer/CoreDevice/DeviceFS/";
    // The prefix is matched with its case, so Device-ignored is not even announced. The folder
    // device-empty is announced and measured, but with no bytes in it gives no candidate.
    fake.folder(fs + "Device-ignored/x");
    fake.folder(fs + "device-empty/x");
    // Fifteen files of 1 to 15 times 4'096 bytes. The sum per c folder grows with i: c2 has 7+8+9
    // = 24 units, c3 has 33 and c4 has 13+14+15 = 42, which fixes the order of the breakdown
    // below. The five c folders and their fifteen g folders make the twenty pairs.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            fake.file(fs + "device-A/c" + std::to_string(i) + "/g" + std::to_string(j) + "/f", 4'096 * (i * 3 + j + 1));
    // The file-system type comes from a replaceable function, so a device mount can be imitated on
    // an ordinary folder. The real files below it must then stay out of the result, and a single
    // note takes their place.
    detector.config().fsType = [](const std::string&) { return std::optional<std::string>("devicefs"); };
    auto mounted = detector.scan(contextAt(home.home()), {});
    EXPECT_TRUE(mounted.candidates.empty());
    ASSERT_EQ(mounted.notes.size(), 1u);
    EXPECT_TRUE(mounted.notes[0].starts_with(
        "~/Library/Developer/CoreDevice/DeviceFS is a separate virtual mount (file-system type \u201cdevicefs\u201d)"));

    // An ordinary type on the same volume as the home means a plain folder, so now the same tree
    // is measured and the note is gone.
    detector.config().fsType = [](const std::string&) { return std::optional<std::string>("ext4"); };
    Progress progress;
    auto result = detector.scan(contextAt(home.home()), progress.fn());
    EXPECT_TRUE(result.notes.empty());
    ASSERT_EQ(ids(result), std::vector<std::string>{"deep.coredevice:device-A"});
    EXPECT_EQ(progress.lines,
              (std::vector<std::string>{"Device folder device-A\u2026", "Device folder device-empty\u2026"}));
    const auto& c = result.candidates[0];
    EXPECT_EQ(c.action, ReclaimAction::reportOnly);
    // Three evidence lines, twelve of the twenty breakdown pairs, the closing line.
    ASSERT_EQ(c.evidence.size(), 3u + 12u + 1u);
    // The breakdown starts after the three fixed lines and runs from the largest folder down, so
    // c4 comes first. The expected size is measured by a run of its own because it depends on the
    // file system.
    EXPECT_EQ(c.evidence[3],
              "c4: " + byteCountFile(DeepRun(contextAt(home.home()), {}).measure(fake.path(fs + "device-A/c4")).bytes));
    EXPECT_TRUE(c.evidence[4].starts_with("c3: "));
    EXPECT_TRUE(c.evidence[5].starts_with("c2: "));

    // Another volume whose type is unknown is a mount.
    if (::mount("tmpfs", fake.path(fs).c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    detector.config().fsType = [](const std::string&) { return std::nullopt; };
    // The scan must happen while the tmpfs is mounted, and the unmount comes before any assertion:
    // a failing ASSERT returns from the test at once and would leave the mount inside the
    // temporary home.
    auto other = detector.scan(contextAt(home.home()), {});
    ::umount(fake.path(fs).c_str());
    ASSERT_EQ(other.notes.size(), 1u);
    EXPECT_NE(other.notes[0].find("(file-system type \u201cunknown\u201d)"), std::string::npos);
}

TEST(ContainerEnginesDetector, ColimaProfilesAndDockerData) {
    TempHome home;
    FakeHome fake(home);
    // Made only of a letter that is accepted elsewhere, so its length of 65 is what rules it out.
    const std::string bad(65, 'a');
    // A profile is spread over up to three places: its own folder, the virtual machine under _lima
    // and the data disk under _lima/_disks. The folder _lima itself, the empty folder and
    // .DS_Store must not turn up as profiles.
    fake.file(".colima/default/colima.yaml", kSmall)
        .file(".colima/_lima/colima/disk", kSmall)
        .file(".colima/_lima/_disks/colima/datadisk", kSmall)
        .file(".colima/work/colima.yaml", kSmall)
        .file(".colima/_lima/colima-work/disk", kSmall)
        .file(".colima/with space/colima.yaml", kSmall)
        .file(".colima/" + bad + "/colima.yaml", kSmall)
        .folder(".colima/empty")
        .file(".colima/.DS_Store", kSmall)
        .file(".docker/config.json", kBig)
        .file("Library/Containers/com.docker.docker/Data/vms/disk.raw", kBig)
        .file("Library/Containers/com.docker.docker/Other/x", kBig)
        .file("Library/Containers/com.docker.docker/loose.txt", kBig);

    ContainerEnginesDetector detector;
    // This minimum concerns the Docker items. The Colima profiles hold files of just 1'000 written
    // bytes, far below it, and are listed all the same.
    detector.config().containerMinBytes = kLimit;
    Progress progress;
    auto result = detector.scan(contextAt(home.home()), progress.fn());
    auto found = ids(result);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"deep.colima:" + bad, "deep.colima:default", "deep.colima:with space",
                                               "deep.colima:work", "deep.docker.config", "deep.docker.desktop"}));
    EXPECT_EQ(progress.lines, (std::vector<std::string>{"Colima\u2026", "~/.docker\u2026"}));

    const auto* def = find(result, "deep.colima:default");
    // The default profile's machine is called plain colima; any other gets its name appended, such
    // as colima-work for work. Folders that do not exist are left out of the paths, which is why
    // the last path of work is its machine and not a disk.
    EXPECT_EQ(def->paths, (std::vector<std::string>{fake.path(".colima/default"), fake.path(".colima/_lima/colima"),
                                                    fake.path(".colima/_lima/_disks/colima")}));
    EXPECT_EQ(def->action, ReclaimAction::systemCommand);
    EXPECT_EQ(def->commandPreview, "colima delete default");
    EXPECT_EQ(def->evidence[1],
              "~/.colima/default: " + byteCountFile(blocks(fake.path(".colima/default/colima.yaml"))));
    EXPECT_EQ(def->evidence[3], "~/.colima/_lima/_disks/colima: " +
                                    byteCountFile(blocks(fake.path(".colima/_lima/_disks/colima/datadisk"))));
    EXPECT_EQ(find(result, "deep.colima:work")->paths.back(), fake.path(".colima/_lima/colima-work"));
    // The profile name becomes part of the delete command, so a name that fails the check is still
    // shown with its item but gets no command at all.
    for (const std::string& unsafe : {std::string("with space"), bad}) {
        const auto* c = find(result, "deep.colima:" + unsafe);
        EXPECT_EQ(c->action, ReclaimAction::reportOnly);
        EXPECT_EQ(c->commandPreview, std::nullopt);
    }
    // The big disk image under Data/vms and the loose file beside the folders are not among the
    // paths, so only Other is left.
    EXPECT_EQ(find(result, "deep.docker.desktop")->paths,
              std::vector<std::string>{fake.path("Library/Containers/com.docker.docker/Other")});

    // A trailing newline must fail, which a pattern match that tolerates one at the end would let
    // through. A leading dash must fail because a command would read the name as an option.
    EXPECT_FALSE(ContainerEnginesDetector::isSafeProfileName("default\n"));
    EXPECT_FALSE(ContainerEnginesDetector::isSafeProfileName("-rm"));
    EXPECT_TRUE(ContainerEnginesDetector::isSafeProfileName("a.b_c-d"));

    // ~/.docker at the minimum is reported, one byte below it is not.
    detector.config().containerMinBytes = blocks(fake.path(".docker/config.json"));
    EXPECT_TRUE(find(detector.scan(contextAt(home.home()), {}), "deep.docker.config"));
    detector.config().containerMinBytes += 1;
    EXPECT_FALSE(find(detector.scan(contextAt(home.home()), {}), "deep.docker.config"));

    // Cancelled: the profiles are skipped, the Docker steps still looked at and measure nothing.
    Progress cancelledProgress;
    // The last argument creates a context that is already cancelled. Unlike running out of time,
    // this leaves its own note in the result.
    auto cancelled = detector.scan(contextAt(home.home(), {}, {}, true), cancelledProgress.fn());
    EXPECT_TRUE(cancelled.candidates.empty());
    EXPECT_TRUE(cancelledProgress.has("~/.docker\u2026"));
    EXPECT_EQ(cancelled.notes, std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
}

TEST(DotCacheDetector, ProposesLargeEntriesOfTheCacheFolder) {
    TempHome home;
    FakeHome fake(home);
    // The folders uv and UV can exist side by side only on a file system that tells letter case
    // apart. The link points to a folder big enough to be proposed, so its absence shows that
    // links are not followed.
    fake.file(".cache/uv/wheels/a", kBig)
        .file(".cache/UV/x", kBig)
        .file(".cache/pip/http/a", kBig)
        .file(".cache/huggingface/hub/models/m", kBig)
        .file(".cache/huggingface/datasets/d", kBig)
        .file(".cache/mystery/x", kBig)
        .file(".cache/small/x", kSmall)
        .file(".cache/loose.bin", kBig)
        .file("elsewhere/big", kBig)
        .link(".cache/linked", fake.path("elsewhere"));

    DotCacheDetector detector;
    detector.config().dotCacheMinBytes = kLimit;
    Progress progress;
    auto result = detector.scan(contextAt(home.home()), progress.fn());
    auto found = ids(result);
    std::sort(found.begin(), found.end());
    // Folders of unknown tools (mystery) are app caches: the app caches detector has them.
    EXPECT_EQ(found, (std::vector<std::string>{"deep.dotcache:UV", "deep.dotcache:huggingface",
                                               "deep.dotcache:loose.bin", "deep.dotcache:uv"}));
    // Entries that are left out give no progress line here, unlike in BigFoldersDetector, where
    // ~/Small is announced although it is not reported.
    EXPECT_FALSE(progress.has("~/.cache/pip\u2026"));
    EXPECT_FALSE(progress.has("~/.cache/linked\u2026"));
    EXPECT_FALSE(progress.has("~/.cache/small\u2026"));

    const auto* uv = find(result, "deep.dotcache:uv");
    EXPECT_EQ(uv->title, "uv package cache");
    // A recognised tool that refills its cache gets the lowest risk, the flag and the note
    // together; the unrecognised loose.bin below has none of the three.
    EXPECT_EQ(uv->risk, ReclaimRisk::safe);
    EXPECT_TRUE(uv->regenerates);
    EXPECT_EQ(uv->regenerationNote, "Refilled by uv on demand.");
    EXPECT_EQ(uv->evidence.front(), "Location: ~/.cache/uv");
    EXPECT_EQ(uv->evidence.back(), "Recognised tool: uv package cache");
    const auto* upper = find(result, "deep.dotcache:UV");
    // The tool is recognised in any letter case, but the id, the location and the summary keep the
    // folder's name as it is on disk, so uv and UV stay two separate items.
    EXPECT_EQ(upper->title, "uv package cache");
    EXPECT_EQ(upper->summary, "uv package cache in ~/.cache/UV (" + byteCountFile(upper->bytes) + ").");

    const auto* hf = find(result, "deep.dotcache:huggingface");
    // The hub folder holds the models and is left out, so both the paths and the bytes must cover
    // datasets alone.
    EXPECT_EQ(hf->paths, std::vector<std::string>{fake.path(".cache/huggingface/datasets")});
    EXPECT_EQ(hf->bytes, blocks(fake.path(".cache/huggingface/datasets/d")));
    EXPECT_EQ(hf->regenerationNote, "Re-downloaded from huggingface.co on demand.");

    // Despite the variable's name this is the item for loose.bin; the mystery folder gives none.
    // An unknown loose file is still proposed, but for the user to review and without a promise
    // that it comes back.
    const auto* mystery = find(result, "deep.dotcache:loose.bin");
    EXPECT_EQ(mystery->title, "Cache: ~/.cache/loose.bin");
    EXPECT_EQ(mystery->risk, ReclaimRisk::review);
    EXPECT_FALSE(mystery->regenerates);
    EXPECT_EQ(mystery->regenerationNote, std::nullopt);
    EXPECT_EQ(mystery->evidence.back(), "Orvel does not recognise this tool, so it cannot tell what it needs this for");

    // Only hub left: nothing to propose.
    std::filesystem::remove_all(fake.path(".cache/huggingface/datasets"));
    // The hub still holds 200'000 written bytes, above the limit, so the missing item shows that
    // the folder's full size is not what decides.
    EXPECT_FALSE(find(detector.scan(contextAt(home.home()), {}), "deep.dotcache:huggingface"));
    // The minimum is inclusive.
    detector.config().dotCacheMinBytes = blocks(fake.path(".cache/loose.bin"));
    EXPECT_TRUE(find(detector.scan(contextAt(home.home()), {}), "deep.dotcache:loose.bin"));
    detector.config().dotCacheMinBytes += 1;
    EXPECT_FALSE(find(detector.scan(contextAt(home.home()), {}), "deep.dotcache:loose.bin"));
}

// Playwright keeps its browsers in ~/.cache/ms-playwright.
TEST(DotCacheDetector, KnowsPlaywrightsBrowsers) {
    TempHome home;
    FakeHome(home).file(".cache/ms-playwright/chromium-1/x", kBig);
    DotCacheDetector detector;
    detector.config().dotCacheMinBytes = kLimit;
    const auto result = detector.scan(contextAt(home.home()), {});
    const auto* browsers = find(result, "deep.dotcache:ms-playwright");
    // Stops the test here if the item is missing, since the lines below use the pointer.
    ASSERT_TRUE(browsers);
    EXPECT_EQ(browsers->title, "Playwright browsers");
    EXPECT_EQ(browsers->risk, ReclaimRisk::safe);
    EXPECT_NE(browsers->consequence.find("`npx playwright install`"), std::string::npos) << browsers->consequence;
    // The table is asked for the bare name playwright, which differs from the folder name
    // ms-playwright proposed above.
    EXPECT_TRUE(DotCacheDetector::known().contains("playwright"));
}

TEST(LocalModelsDetector, ProposesEachModel) {
    TempHome home;
    FakeHome fake(home);
    // In LM Studio a model is a folder below its publisher, or a file lying directly in models.
    // Under ~/.local/share, llama.cpp counts as one model by itself, while Whisper-App gives one
    // item for each entry of its models folder. SomeEditor has nothing that marks it as a model
    // store, and 1password-models is left out although it has a models folder.
    fake.file(".lmstudio/models/lmstudio-community/Some-Model-GGUF/model.gguf", kBig)
        .file(".lmstudio/models/direct.gguf", kBig)
        .file(".lmstudio/models/tiny/t.gguf", kSmall)
        .file(".local/share/llama.cpp/weights.bin", kBig)
        .file(".local/share/SomeEditor/blob", kBig)
        .file(".local/share/Whisper-App/models/base.en.bin", kBig)
        .file(".local/share/1password-models/models/x", kBig)
        .folder(".ollama/models");

    LocalModelsDetector detector;
    detector.config().modelMinBytes = kLimit;
    Progress progress;
    auto result = detector.scan(contextAt(home.home()), progress.fn());
    auto found = ids(result);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "deep.model:lmstudio/direct.gguf", "deep.model:lmstudio/lmstudio-community/Some-Model-GGUF",
                         "deep.model:local-share/Whisper-App/base.en.bin", "deep.model:local-share/llama.cpp"}));
    EXPECT_EQ(progress.lines, (std::vector<std::string>{"LM Studio models\u2026", "~/.local/share models\u2026"}));
    // The folder .ollama/models is empty here, so its mere presence brings the note. It adds
    // neither a candidate nor a progress line.
    EXPECT_EQ(result.notes, std::vector<std::string>{"Ollama models are reported as a whole by the developer detectors "
                                                     "(ollama.models); not repeated here."});

    const auto* studio = find(result, "deep.model:lmstudio/lmstudio-community/Some-Model-GGUF");
    EXPECT_EQ(studio->title, "AI model: lmstudio-community/Some-Model-GGUF");
    // The source is the folder that holds the model, so it includes the publisher here, while
    // direct.gguf below names the models folder itself.
    EXPECT_EQ(studio->evidence.front(), "Source folder: ~/.lmstudio/models/lmstudio-community");
    EXPECT_EQ(studio->summary, "A local AI model stored in ~/.lmstudio/models/lmstudio-community (" +
                                   byteCountFile(studio->bytes) + ").");
    EXPECT_EQ(studio->action, ReclaimAction::moveToTrash);
    EXPECT_TRUE(studio->evidence.back().starts_with("Last accessed "));
    EXPECT_EQ(find(result, "deep.model:lmstudio/direct.gguf")->evidence.front(), "Source folder: ~/.lmstudio/models");
    const auto* whisper = find(result, "deep.model:local-share/Whisper-App/base.en.bin");
    // The title skips the models folder between the app and the file; the source folder in the
    // evidence still shows it.
    EXPECT_EQ(whisper->title, "AI model: Whisper-App/base.en.bin");
    EXPECT_EQ(whisper->evidence.front(), "Source folder: ~/.local/share/Whisper-App/models");

    // The minimum is inclusive.
    detector.config().modelMinBytes = blocks(fake.path(".lmstudio/models/direct.gguf"));
    EXPECT_TRUE(find(detector.scan(contextAt(home.home()), {}), "deep.model:lmstudio/direct.gguf"));
    // One byte above the file's size on disk, which must be enough to drop it.
    detector.config().modelMinBytes += 1;
    EXPECT_FALSE(find(detector.scan(contextAt(home.home()), {}), "deep.model:lmstudio/direct.gguf"));
}
