#include "library/backup_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "library/backup_planner.h"
#include "platform/file_hash.h"
#include "platform/fs_ops.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class BackupRunnerTest : public ::testing::Test {
protected:
    std::string library(const std::string& relative = "") const {
        return relative.empty() ? home_.path("Library") : home_.path("Library/" + relative);
    }

    // A source file and its scanned item, hashed as the scan's report would.
    MediaItem photo(const std::string& name, const std::string& content, int year = 2021, int month = 5,
                    bool hashed = true) {
        const std::string path = home_.path("card/" + name);
        writeFile(path, content);
        auto item = MediaItem::make(path, name, MediaKind::image, static_cast<int64_t>(content.size()), {}, year, month,
                                    false, false);
        if (hashed) item.contentHash = platform::sha256IfWhole(AT_FDCWD, path);
        return item;
    }

    BackupOptions options(std::vector<MediaItem> items, bool withHistory = false) const {
        BackupOptions result;
        result.items = std::move(items);
        result.outputPath = library();
        result.sourceKey = "card";
        if (withHistory) result.syncStore = SyncStore(home_.path("sync-state.json"));
        return result;
    }

    BackupResult run(const BackupOptions& options, std::vector<BackupProgress>* events = nullptr,
                     const BackupRunner::CopyFunction& copy = platform::copyItemAt) {
        return BackupRunner::runSync(
            options, {},
            [&](const BackupProgress& p) {
                if (events) events->push_back(p);
            },
            copy);
    }

    test::TempHome home_;
};

TEST_F(BackupRunnerTest, NothingToCopyStillMakesTheLibraryAndReportsOnce) {
    std::vector<BackupProgress> events;
    const BackupResult result = run(options({}, true), &events);
    EXPECT_EQ(result, BackupResult{});
    EXPECT_FALSE(result.allFailed());
    EXPECT_TRUE(fs::is_directory(library()));
    EXPECT_EQ(events, std::vector<BackupProgress>{BackupProgress{}});
    EXPECT_FALSE(fs::exists(home_.path("sync-state.json")));
}

// The preview says what the run will copy: an identical copy already under
// the name, or one an earlier item of the source takes, is not counted.
TEST_F(BackupRunnerTest, ThePreviewCountsWhatTheRunCopies) {
    writeFile(library("2021/05-May/dup.jpg"), "same");
    writeFile(library("2021/05-May/clash.jpg"), "old!");
    const std::vector<MediaItem> items{
        photo("a/IMG_1.jpg", "x"),
        photo("b/IMG_1.jpg", "x", 2021, 5, false), // the same bytes, unhashed: worked out when needed
        photo("c/IMG_2.jpg", "y"),
        photo("d/IMG_2.jpg", "z"), // the same name and size, other bytes: a numbered name
        photo("dup.jpg", "same"),
        photo("clash.jpg", "new!"),
        photo("e/IMG_1.jpg", "x", 2020, 1), // another month: a folder of its own
    };
    const MergePreview preview = BackupPlanner::preview(library(), items);
    EXPECT_EQ(preview.filesToCopy, 5);
    EXPECT_EQ(preview.totalFiles, 7);
    EXPECT_EQ(preview.folders, (std::vector<MergeFolder>{{2020, 1, "01-January", "2020/01-January", false, 1},
                                                         {2021, 5, "05-May", "2021/05-May", true, 4}}));
    EXPECT_FALSE(fs::exists(library("2020")));

    const BackupResult result = run(options(items));
    EXPECT_EQ(result.copied, preview.filesToCopy);
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(readFile(library("2021/05-May/IMG_2_1.jpg")), "z");
    EXPECT_EQ(readFile(library("2021/05-May/clash_1.jpg")), "new!");
    EXPECT_FALSE(fs::exists(library("2021/05-May/IMG_1_1.jpg")));

    // Run again, everything is there: nothing to copy.
    EXPECT_EQ(BackupPlanner::preview(library(), items).filesToCopy, 0);
    EXPECT_TRUE(BackupPlanner::preview(library(), items).folders.empty());
}

TEST_F(BackupRunnerTest, ALibraryThatIsAFileEndsTheRunAtOnce) {
    writeFile(library(), "not a folder");
    std::vector<BackupProgress> events;
    const BackupResult result = run(options({photo("a.jpg", "a"), photo("b.jpg", "b")}, true), &events);
    BackupResult expected;
    expected.total = 2;
    expected.error = "Cannot write to " + library() + ": it is not a usable folder.";
    EXPECT_EQ(result, expected);
    EXPECT_TRUE(events.empty());
}

TEST_F(BackupRunnerTest, TakenNamesGetNumbersAndIdenticalCopiesAreSkipped) {
    const std::string may = library("2021/05-May");
    writeFile(may + "/photo.jpg", "someone else's photo");
    writeFile(may + "/same.jpg", "same content");
    writeFile(may + "/twice.jpg", "different");
    writeFile(may + "/twice_1.jpg", "twice content");
    writeFile(may + "/archive.tar.gz", "other");
    writeFile(may + "/notes", "other");

    std::vector<BackupProgress> events;
    const std::vector<MediaItem> items = {photo("photo.jpg", "mine"),
                                          photo("same.jpg", "same content"),
                                          photo("twice.jpg", "twice content"),
                                          photo("archive.tar.gz", "tar"),
                                          photo("notes", "text"),
                                          photo("sub/photo.jpg", "third")};
    const BackupResult result = run(options(items, true), &events);
    EXPECT_EQ(result.copied, 4);
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.bytesCopied, 4 + 3 + 4 + 5);
    EXPECT_EQ(readFile(may + "/photo_1.jpg"), "mine");
    EXPECT_EQ(readFile(may + "/photo_2.jpg"), "third");
    EXPECT_EQ(readFile(may + "/archive.tar_1.gz"), "tar");
    EXPECT_EQ(readFile(may + "/notes_1"), "text");
    EXPECT_FALSE(fs::exists(may + "/same_1.jpg"));
    EXPECT_FALSE(fs::exists(may + "/twice_2.jpg"));
    EXPECT_EQ(result.folders, std::vector<std::string>{"2021/05-May"});
    EXPECT_EQ(result.foldersReused, 1);
    EXPECT_EQ(result.foldersCreated, 0);

    ASSERT_EQ(result.records.size(), 6u);
    EXPECT_EQ(result.records[1].destRelative, "2021/05-May/same.jpg");
    EXPECT_EQ(result.records[2].destRelative, "2021/05-May/twice_1.jpg");
    EXPECT_EQ(result.records[0].sizeBytes, 4);
    EXPECT_EQ(result.records[0].outputPath, library());
    EXPECT_EQ(result.records[0].relativePath, "photo.jpg");
    EXPECT_EQ(result.records[0].backedUpAt.size(), 24u);
    EXPECT_EQ(SyncStore(home_.path("sync-state.json")).load("card").files.size(), 6u);

    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0], (BackupProgress{6, 0, 0, 0, 0, "photo.jpg"}));
    EXPECT_EQ(events[2], (BackupProgress{6, 2, 1, 1, 0, "twice.jpg"}));
    EXPECT_EQ(events[6], (BackupProgress{6, 6, 4, 2, 0, ""}));

    // Without skipping, an identical copy gets the next free number.
    auto again = options({photo("same.jpg", "same content")});
    again.skipDuplicates = false;
    EXPECT_EQ(run(again).copied, 1);
    EXPECT_EQ(readFile(may + "/same_1.jpg"), "same content");
}

TEST_F(BackupRunnerTest, FoldersAreCountedAndItemsWithoutHashLeaveNoRecord) {
    fs::create_directories(library("2021/05-May"));
    const std::vector<MediaItem> items = {photo("a.jpg", "a", 2021, 5, false), photo("b.jpg", "b", 2021, 5, false),
                                          photo("c.jpg", "c", 2021, 6, false), photo("d.jpg", "d", 2021, 6, false)};
    const BackupResult result = run(options(items, true));
    EXPECT_EQ(result.copied, 4);
    EXPECT_EQ(result.foldersCreated, 1);
    EXPECT_EQ(result.foldersReused, 1);
    EXPECT_EQ(result.folders, (std::vector<std::string>{"2021/05-May", "2021/06-June"}));
    EXPECT_TRUE(result.records.empty());
    EXPECT_FALSE(fs::exists(home_.path("sync-state.json")));
    EXPECT_FALSE(result.error);
}

// Failures are counted, the first five described, and a month folder that
// could not be made is not counted as created.
TEST_F(BackupRunnerTest, FailuresAreCountedAndTheFirstFiveDescribed) {
    std::vector<MediaItem> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(photo("gone" + std::to_string(i) + ".jpg", "x"));
        fs::remove(items.back().sourcePath);
    }
    writeFile(library("2021/07-July"), "a file where the month folder goes");
    items.push_back(photo("july.jpg", "j", 2021, 7));
    const BackupResult result = run(options(items, true));
    EXPECT_EQ(result.failed, 7);
    EXPECT_TRUE(result.allFailed());
    ASSERT_EQ(result.failures.size(), 5u);
    EXPECT_EQ(result.failures[0], "gone0.jpg: No such file or directory");
    EXPECT_EQ(result.foldersCreated, 1); // 05-May only
    EXPECT_TRUE(result.folders.empty());
    EXPECT_EQ(platform::folderNames(library("2021/05-May")), std::vector<std::string>{});

    items.push_back(photo("ok.jpg", "fine"));
    EXPECT_FALSE(run(options(items)).allFailed());
}

TEST_F(BackupRunnerTest, CancellingStopsBeforeTheNextItem) {
    std::vector<MediaItem> items;
    for (int i = 0; i < 10; ++i) items.push_back(photo("p" + std::to_string(i) + ".jpg", std::to_string(i)));
    auto cancel = platform::CancelFlag::make();
    int copies = 0;
    std::vector<BackupProgress> events;
    const BackupResult result = BackupRunner::runSync(
        options(items, true), cancel, [&](const BackupProgress& p) { events.push_back(p); },
        [&](const std::string& source, int fd, const std::string& folder, const std::string& name,
            const platform::CopyOptions& copyOptions) {
            auto outcome = platform::copyItemAt(source, fd, folder, name, copyOptions);
            if (++copies == 3) cancel.cancel();
            return outcome;
        });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.copied, 3);
    EXPECT_EQ(result.records.size(), 3u);
    EXPECT_EQ(SyncStore(home_.path("sync-state.json")).load("card").files.size(), 3u);
    EXPECT_EQ(events.back(), (BackupProgress{10, 3, 3, 0, 0, ""}));
    EXPECT_EQ(platform::folderNames(library("2021/05-May")).size(), 3u);
}

// Month folders are looked up once per run; one removed meanwhile is made again.
TEST_F(BackupRunnerTest, AMonthFolderRemovedDuringTheRunIsMadeAgain) {
    int copies = 0;
    const BackupResult result = run(options({photo("a.jpg", "a"), photo("b.jpg", "b")}), nullptr,
                                    [&](const std::string& source, int fd, const std::string& folder,
                                        const std::string& name, const platform::CopyOptions& copyOptions) {
                                        auto outcome = platform::copyItemAt(source, fd, folder, name, copyOptions);
                                        if (++copies == 1) fs::remove_all(folder);
                                        return outcome;
                                    });
    EXPECT_EQ(result.copied, 2);
    EXPECT_EQ(platform::folderNames(library("2021/05-May")), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(result.foldersCreated, 1);
}

// Another writer takes the name between planning and copying: the next name
// is tried, five times at most.
TEST_F(BackupRunnerTest, ANameTakenDuringTheCopyIsRetried) {
    int races = 0;
    auto racing = [&](int times) {
        return [&, times](const std::string& source, int fd, const std::string& folder, const std::string& name,
                          const platform::CopyOptions& copyOptions) {
            if (races++ < times) writeFile(folder + "/" + name, "the other writer's");
            return platform::copyItemAt(source, fd, folder, name, copyOptions);
        };
    };
    const BackupResult once = run(options({photo("photo.jpg", "mine")}), nullptr, racing(1));
    EXPECT_EQ(once.copied, 1);
    EXPECT_EQ(readFile(library("2021/05-May/photo.jpg")), "the other writer's");
    EXPECT_EQ(readFile(library("2021/05-May/photo_1.jpg")), "mine");

    races = 0;
    const BackupResult always = run(options({photo("other.jpg", "x")}), nullptr, racing(100));
    EXPECT_EQ(always.failures, std::vector<std::string>{"other.jpg: too many files with the same name"});
    EXPECT_EQ(races, 5);
}

TEST_F(BackupRunnerTest, ACopyOfTheWrongSizeNeverGetsAName) {
    MediaItem item = photo("photo.jpg", "0123456789");
    item.sizeBytes = 4; // the scan saw a shorter file; it grows again while it is copied
    const BackupResult result = run(options({item}, true), nullptr,
                                    [&](const std::string& source, int fd, const std::string& folder,
                                        const std::string& name, const platform::CopyOptions& copyOptions) {
                                        auto growing = copyOptions;
                                        growing.checkFinished = [&](int copyFd, const struct stat& info) {
                                            writeFile(source, "0123456789+");
                                            copyOptions.checkFinished(copyFd, info);
                                        };
                                        return platform::copyItemAt(source, fd, folder, name, growing);
                                    });
    EXPECT_EQ(result.failures, std::vector<std::string>{"photo.jpg: copy is 10 bytes, expected 11"});
    EXPECT_TRUE(platform::folderNames(library("2021/05-May")).empty());
    EXPECT_TRUE(result.records.empty());
}

// A source changed after the scan, or rewritten while it is copied keeping
// its size, is recorded with the hash of what was copied (and the copy's time),
// so a later scan never takes the old content for backed up.
TEST_F(BackupRunnerTest, ASourceChangedSinceTheScanGetsATruthfulRecord) {
    const struct {
        const char* name;
        std::string now; // the source's content when it is copied
        bool duringTheCopy;
    } cases[] = {
        {"edited after the scan", "edited after the scan", false},
        {"rewritten during the copy, same size", "AS SCANNED", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(library());
        const MediaItem scanned = photo("photo.jpg", "as scanned");
        if (!c.duringTheCopy) writeFile(scanned.sourcePath, c.now);
        const auto rewriting = [&](const std::string& source, int folderFd, const std::string& folder,
                                   const std::string& name, const platform::CopyOptions& copyOptions) {
            if (c.duringTheCopy) writeFile(source, c.now);
            return platform::copyItemAt(source, folderFd, folder, name, copyOptions);
        };
        const BackupResult result = run(options({scanned}, true), nullptr, rewriting);
        ASSERT_EQ(result.records.size(), 1u) << c.name;
        const std::string copy = library() + "/" + *result.records[0].destRelative;
        EXPECT_EQ(readFile(copy), c.now) << c.name;
        EXPECT_EQ(result.records[0].hash, *platform::sha256IfWhole(AT_FDCWD, copy)) << c.name;
        EXPECT_NE(result.records[0].hash, *scanned.contentHash) << c.name;
        EXPECT_EQ(result.records[0].sizeBytes, int64_t(c.now.size())) << c.name;
        EXPECT_EQ(result.records[0].destModified, platform::nanosecondsOf(platform::lstatPath(copy)->st_mtim))
            << c.name;
    }
}

// The report says files were copied only when some were: a run that found
// every file already in the library still records them, and may fail to.
TEST_F(BackupRunnerTest, AHistoryThatCannotBeSavedIsReported) {
    writeFile(home_.path("sync-state.json"), "");
    const std::string why =
        "The sync history at " + home_.path("sync-state.json") + " could not be read, so it was left untouched.";
    const MediaItem item = photo("photo.jpg", "p");
    const BackupResult result = run(options({item}, true));
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.error, "Files were copied, but sync history was not saved: " + why);

    const BackupResult again = run(options({item}, true));
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.skipped, 1);
    EXPECT_EQ(again.error, "Sync history was not saved: " + why);
}

// A run killed at any moment leaves under a final name only whole copies.
TEST_F(BackupRunnerTest, AKilledRunNeverLeavesAPartialCopyUnderAName) {
    std::vector<MediaItem> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(photo("big" + std::to_string(i) + ".mov", std::string(6 << 20, 'a' + i)));
    const BackupOptions run = options(items);
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        fs::remove_all(library());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BackupRunner::runSync(run, {});
            ::_exit(0);
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 60000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const std::string& name : platform::folderNames(library("2021/05-May"))) {
            if (name.starts_with(".")) continue; // a temporary, never a final name
            EXPECT_EQ(fs::file_size(library("2021/05-May/" + name)), 6u << 20) << "round " << round << ": " << name;
        }
    }
}

} // namespace
} // namespace orvel::library
