/*
 * Drives the settler, which decides when a new item in a watched folder is complete enough to
 * count. Events make an item pending, and each tick compares its signature with the last one seen;
 * once that has held for two seconds the item is counted. Time and the stream are faked, so no
 * test sleeps, while files and folders are real. The fixture changes a file, reports it through
 * event() and moves the clock with advance(). Items present at start are known from then on and do
 * not count.
 */
#include "watcher/inbox_settler.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = InboxSettler::Clock;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A settler on a temporary Downloads, driven by a fake clock and a fake stream.
class SettlerTest : public ::testing::Test {
protected:
    // Runs after the members below are initialized, so Downloads does not exist yet when root is
    // computed.
    SettlerTest() {
        fs::create_directories(downloads);
        settings.sources = {{downloads, true}};
        settings.vaultPath = downloads + "/Vault";
        settings.protectedPaths = {downloads + "/Keep"};
    }

    void start() {
        // Stands in for opening a real stream: it records the roots asked for and answers with
        // streamOpens, so a test can make the opening fail.
        settler.start(settings, [this](const std::vector<std::string>& roots) {
            openedWith = roots;
            return streamOpens;
        });
    }
    // An event for one path, then ticks across the given time.
    void event(const std::string& path) { settler.handle({{path, 0}}, now); }
    // Moves the clock and ticks once at the new time, not at steps in between. The result holds
    // only the items counted by this tick.
    std::vector<std::string> advance(std::chrono::milliseconds by) {
        now += by;
        return settler.tick(now);
    }
    std::string path(const std::string& name) const { return root + "/" + name; }

    test::TempHome home;
    std::string downloads = home.path("Downloads");
    // weakly_canonical accepts a path that does not exist yet, where canonical would throw.
    // Resolving it matters because the settler reports resolved paths. The declaration order of
    // home, downloads and root must stay, since each is built from the one before.
    std::string root = fs::weakly_canonical(downloads).string();
    core::OrganizerSettings settings;
    InboxSettler settler{2s};
    Clock::time_point now = Clock::time_point{} + 1000h;
    bool streamOpens = true;
    // Empty until the opener is called, which tells "not asked" from "asked with no roots".
    std::optional<std::vector<std::string>> openedWith;
};

TEST_F(SettlerTest, NewFileCountsOnceItsSignatureHeldForTheInterval) {
    writeFile(path("old.pdf"), "old");
    start();
    ASSERT_TRUE(settler.isRunning());
    EXPECT_THAT(settler.watchedRoots(), ElementsAre(root));
    EXPECT_EQ(settler.tickPeriod(), std::chrono::duration<double>(0.5));

    writeFile(path("new.pdf"), "a");
    event(path("new.pdf"));
    EXPECT_THAT(advance(1500ms), IsEmpty());
    // It grows: the settle clock starts again.
    writeFile(path("new.pdf"), "ab");
    // This tick falls 2100 ms after the event, late enough to settle had the file not grown. It
    // sees the new size without a further event and restarts the clock, so the file counts at 4100
    // ms, exactly 2000 ms later.
    EXPECT_THAT(advance(600ms), IsEmpty());
    EXPECT_THAT(advance(1900ms), IsEmpty());
    EXPECT_THAT(advance(100ms), ElementsAre(path("new.pdf")));
    EXPECT_EQ(settler.newCount(), 1);

    // Already counted, and the file present at start never counts.
    writeFile(path("old.pdf"), "changed");
    event(path("old.pdf"));
    event(path("new.pdf"));
    EXPECT_THAT(advance(5000ms), IsEmpty());
    EXPECT_EQ(settler.newCount(), 1);
}

TEST_F(SettlerTest, PartialDownloadNeverCountsButTheFinishedFileDoes) {
    start();
    writeFile(path("movie.mp4.crdownload"), "part");
    event(path("movie.mp4.crdownload"));
    // The name is rejected when the event arrives, so the partial file does not even become
    // pending.
    EXPECT_EQ(settler.pendingCount(), 0u);
    fs::rename(path("movie.mp4.crdownload"), path("movie.mp4"));
    // A rename reports both names; the old one no longer exists and must leave nothing behind.
    event(path("movie.mp4.crdownload"));
    event(path("movie.mp4"));
    advance(2000ms);
    EXPECT_THAT(settler.newItems(), ElementsAre(path("movie.mp4")));
}

TEST_F(SettlerTest, FolderSettlesOnItsDirectChildrenOnly) {
    start();
    fs::create_directories(path("Album/deep"));
    writeFile(path("Album/deep/two.jpg"), "2");
    event(path("Album"));
    advance(1000ms);
    writeFile(path("Album/one.jpg"), "1"); // a new direct child restarts the clock
    // The tick at 2500 ms notices one.jpg and restarts the clock there. At 4000 ms the folder has
    // held for 1500 ms, and at 4500 ms it settles.
    EXPECT_THAT(advance(1500ms), IsEmpty());
    EXPECT_THAT(advance(1500ms), IsEmpty());
    // Rewriting a file two levels down leaves every direct child's size and time alone.
    writeFile(path("Album/deep/two.jpg"), "22");
    EXPECT_THAT(advance(500ms), ElementsAre(path("Album")));
    // Items inside a sub-folder never count on their own.
    event(path("Album/deep/three.jpg"));
    EXPECT_EQ(settler.pendingCount(), 0u);
}

TEST_F(SettlerTest, IgnoredProtectedAndVaultItemsNeverCount) {
    start();
    // Keep and Vault are plain files here; they are refused for their paths, whatever kind of
    // entry they are.
    for (const char* name : {".hidden", "~$Report.docx", "Keep", "Vault"}) {
        writeFile(path(name), "x");
        event(path(name));
    }
    EXPECT_EQ(settler.pendingCount(), 0u);
}

TEST_F(SettlerTest, DeletedBeforeSettlingNeverCountsRecreatedAfterCountingCountsAgain) {
    start();
    writeFile(path("gone.pdf"), "x");
    event(path("gone.pdf"));
    fs::remove(path("gone.pdf"));
    // No event reports the removal: the tick itself finds the file gone and drops it.
    advance(3000ms);
    EXPECT_EQ(settler.newCount(), 0);

    writeFile(path("again.pdf"), "x");
    event(path("again.pdf"));
    advance(2000ms);
    fs::remove(path("again.pdf"));
    // Sent while the file is absent, this event makes the settler forget it. Without that, the new
    // file would be taken for the one already counted.
    event(path("again.pdf"));
    writeFile(path("again.pdf"), "y");
    event(path("again.pdf"));
    advance(2000ms);
    // The list records each time an item counted, so one path can appear twice.
    EXPECT_THAT(settler.newItems(), ElementsAre(path("again.pdf"), path("again.pdf")));
    EXPECT_EQ(settler.newCount(), 2);
}

TEST_F(SettlerTest, RescanFlagsConsiderEveryChildOfEveryRoot) {
    writeFile(path("known.pdf"), "k");
    start();
    writeFile(path("a.pdf"), "a");
    writeFile(path("b.pdf"), "b");
    // No event names a.pdf or b.pdf. The flag on the root means single changes may have been lost,
    // so the settler has to list the folder to find them.
    settler.handle({{root, FSChange::mustScanSubDirs}}, now);
    advance(2000ms);
    EXPECT_THAT(settler.newItems(), UnorderedElementsAre(path("a.pdf"), path("b.pdf")));
    settler.handle({{root, FSChange::rootChanged}}, now);
    advance(2000ms);
    EXPECT_EQ(settler.newCount(), 2); // known items are not counted twice
}

TEST_F(SettlerTest, MarkSeenClearsAndStopKeepsTheCounts) {
    start();
    settler.markSeen();
    EXPECT_EQ(settler.newCount(), 0);
    writeFile(path("a.pdf"), "a");
    event(path("a.pdf"));
    advance(2000ms);
    writeFile(path("pending.pdf"), "p");
    event(path("pending.pdf"));

    // Stopping drops what is still pending but keeps what was counted and not yet seen.
    settler.stop();
    EXPECT_FALSE(settler.isRunning());
    EXPECT_THAT(settler.watchedRoots(), IsEmpty());
    EXPECT_EQ(settler.newCount(), 1);
    event(path("later.pdf")); // after a stop events are ignored
    EXPECT_EQ(settler.pendingCount(), 0u);

    // A restart forgets what was pending; it now exists, so it never counts.
    start();
    advance(5000ms);
    event(path("pending.pdf"));
    advance(5000ms);
    // The one item is a.pdf from before the stop: a restart does not reset the count either.
    EXPECT_EQ(settler.newCount(), 1);
    settler.markSeen();
    EXPECT_EQ(settler.newCount(), 0);
    EXPECT_THAT(settler.newItems(), IsEmpty());
}

TEST_F(SettlerTest, NothingToWatchOrAStreamThatWillNotOpenLeavesItIdle) {
    // One source is enabled but does not exist, the other exists but is disabled, so no root
    // remains.
    settings.sources = {{home.path("Missing"), true}, {downloads, false}};
    start();
    EXPECT_FALSE(openedWith); // a stream over no folders is never created
    EXPECT_FALSE(settler.isRunning());

    settings.sources = {{downloads, true}};
    streamOpens = false;
    start();
    // The first start left this empty, so a value here proves the second one did try to open a
    // stream.
    EXPECT_TRUE(openedWith);
    EXPECT_FALSE(settler.isRunning());
    EXPECT_THAT(settler.watchedRoots(), IsEmpty());
}

TEST(InboxSettlerSignature, FolderAddsItsDirectChildrenOnly) {
    test::TempHome home;
    const std::string album = home.path("Album");
    writeFile(album + "/a.jpg", "aaa");
    writeFile(album + "/b.jpg", "bb");
    writeFile(album + "/deep/c.jpg", "c");
    struct stat own {
    }, deep{};
    // Folder sizes differ between file systems, so they are measured here instead of being written
    // as numbers.
    ASSERT_EQ(::lstat(album.c_str(), &own), 0);
    ASSERT_EQ(::lstat((album + "/deep").c_str(), &deep), 0);

    const auto folder = InboxSettler::signature(album);
    const auto file = InboxSettler::signature(album + "/a.jpg");
    ASSERT_TRUE(folder && file);
    // The time is copied from the result itself, so this checks only the size of 3 bytes and the
    // child count of 0.
    EXPECT_EQ(*file, (InboxSettler::Signature{3, 0, file->mtime}));
    // a.jpg, b.jpg and the folder deep, which counts as one child whatever it holds.
    EXPECT_EQ(folder->count, 3);
    EXPECT_EQ(folder->size, own.st_size + 3 + 2 + deep.st_size); // c.jpg is not counted
    EXPECT_GE(folder->mtime, file->mtime);
    EXPECT_FALSE(InboxSettler::signature(home.path("missing")));
}

} // namespace
} // namespace orvel::watcher
