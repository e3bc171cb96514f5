/*
 * Runs the indexer over real files in a temporary home, against a real SQLite index, and checks
 * the summary, the rows, the progress events and the bytes left on disk. A test sets the fixture's
 * protected paths, options or extractor and then runs; each run builds a new indexer from them,
 * while the index lives on, so a later run meets the rows of an earlier one. Several tests stop a
 * run halfway, by a kill, a cancel or a full disk, and check what the next opening or run makes
 * good.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "core/organizer_settings.h"
#include "platform/cancel_flag.h"
#include "platform/paths.h"
#include "search/search_index.h"
#include "search/vault_indexer.h"
#include "support/forked.h"
#include "support/private_mounts.h"
#include "support/temp_home.h"

namespace orvel::search {
namespace {

using Phase = IndexProgress::Phase;

// Sets access and change of content to the same time, on a link itself rather than its target. A
// failed assertion here leaves this helper only; the calling test goes on.
void setMtime(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class VaultIndexerTest : public ::testing::Test {
protected:
    // Declared before the vault path and the index because both are built from it; members go in
    // reverse order, so the fixture lets go of the index before the home.
    test::TempHome home;
    std::string vault = home.path("Vault");
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>(home.path("index.sqlite"));
    std::vector<std::string> protectedPaths;
    ExtractionOptions options;
    VaultIndexer::Extract extract; // the real extractor when empty
    std::vector<IndexProgress> events;

    std::string put(const std::string& relative, const std::string& text) {
        const std::string path = vault + "/" + relative;
        test::writeFile(path, text);
        return path;
    }
    VaultIndexer indexer(const std::string& root) const {
        VaultIndexer made(index, root, protectedPaths, options);
        if (extract) made.setExtract(extract);
        return made;
    }
    IndexSummary run(platform::CancelFlag cancel = {}) { return runAt(vault, cancel); }
    IndexSummary runAt(const std::string& root, platform::CancelFlag cancel = {}) {
        // Cleared before the indexer starts, so a run that throws early leaves the list empty
        // instead of showing the events of the run before.
        events.clear();
        return indexer(root).run([this](const IndexProgress& event) { events.push_back(event); }, cancel);
    }
    // Sorted by path, so tests do not depend on the order of the hits. It reads one page at the
    // default limit, which the expected hits must fit.
    std::vector<std::string> found(const std::string& text) {
        std::vector<std::string> paths;
        for (const auto& item : index->search(SearchQuery{.text = text}).items) paths.push_back(item.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::string> indexedPaths() {
        std::vector<std::string> paths;
        for (const auto& [path, file] : index->existing()) paths.push_back(path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(VaultIndexerTest, IndexesWhatPassesTheRulesAndFollowsChanges) {
    const std::string invoice = put("Bills/invoice.txt", "quarterly invoice for the boat");
    const std::string notes = put("notes.md", "shopping list: apples");
    const std::string photo = put("Bills/photo.jpg", "jpeg bytes"); // no text while recognition is off
    put("Bills/password list.txt", "hunter2");                      // a secret by name
    put(".hidden.txt", "quarterly");                                // hidden: never reached, not counted
    put(".config/app.txt", "quarterly");                            // inside a hidden folder
    put("Tool.app/Contents/readme.txt", "quarterly");               // a package: not entered, not counted
    put("node_modules/lib/index.txt", "quarterly");                 // a skipped folder, counted once
    put("Private/diary.txt", "quarterly");
    put("Bad\xff.txt", "quarterly"); // not UTF-8
    ::symlink(invoice.c_str(), (vault + "/link.txt").c_str());
    ::symlink((vault + "/Bills").c_str(), (vault + "/Linked Bills").c_str());
    ::mkfifo((vault + "/pipe.txt").c_str(), 0600);

    IndexSummary first = run();
    // The four indexed files are the invoice, the notes, the photo and the diary: the photo gets a
    // row although it has no text. The five are entries skipped.
    EXPECT_EQ(first, (IndexSummary{4, 4, 0, 0, 0, 5, 0}));
    EXPECT_EQ(found("quarterly"), (std::vector<std::string>{invoice, vault + "/Private/diary.txt"}));
    EXPECT_EQ(index->meta("vaultRoot"), vault);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], (IndexProgress{Phase::finishing, 4, 4, 0, ""}));
    EXPECT_EQ(events.back(), (IndexProgress{Phase::done, 4, 4, 0, ""}));
    EXPECT_EQ(events.front().phase, Phase::scanning);
    EXPECT_FALSE(events.front().currentName.empty());
    const auto stamp = index->meta("lastIndexedAt");
    ASSERT_TRUE(stamp);

    // Twice in a row: all unchanged, nothing written.
    EXPECT_EQ(run(), (IndexSummary{4, 0, 0, 4, 0, 5, 0}));

    // Same size, a move below a millisecond is unchanged; a millisecond is a change.
    setMtime(notes, 1700000000, 0);
    run();
    // melons is as long as apples, so the size tells nothing. 900000 ns is still in the
    // millisecond recorded by the run above, so the new text stays unread; 1100000 ns is in the
    // next one.
    test::writeFile(notes, "shopping list: melons");
    setMtime(notes, 1700000000, 900000);
    EXPECT_EQ(run().unchanged, 4);
    EXPECT_EQ(found("melons"), std::vector<std::string>{});
    setMtime(notes, 1700000000, 1100000);
    const IndexSummary moved = run();
    EXPECT_EQ(moved.updated, 1);
    EXPECT_EQ(found("melons"), std::vector<std::string>{notes});

    // A folder made protected is skipped whole and its rows go; a deleted file goes.
    protectedPaths = {vault + "/Private"};
    std::filesystem::remove(invoice);
    // Photo and notes are unchanged, and the two removed rows are the invoice and the diary.
    // Skipped goes from 5 to 6 because the protected folder counts once, not per file.
    EXPECT_EQ(run(), (IndexSummary{2, 0, 0, 2, 2, 6, 0}));
    EXPECT_EQ(indexedPaths(), (std::vector<std::string>{photo, notes}));
    EXPECT_EQ(found("quarterly"), std::vector<std::string>{});
    EXPECT_NE(index->meta("lastIndexedAt"), stamp);
}

// A file that cannot be opened gives an empty string, so a log that does not exist is simply no
// bytes.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(VaultIndexerTest, ARemovedFileLeavesNoWordInTheIndexFiles) {
    const std::string word = "quorvexintaglio";
    const std::string edited = put("kept/edited.txt", "draft with quorvexintaglioedit in it");
    put("Private/diary.txt", "my " + word + " is safe");
    const std::string deleted = put("deleted.txt", "another " + word + " copy");
    for (int i = 0; i < 40; ++i)
        put("kept/note" + std::to_string(i) + ".txt", "ordinary note number " + std::to_string(i));
    run();
    const std::string db = index->url();
    // Shows that the word can be found in the raw bytes at all; without this, its absence later
    // would prove nothing.
    ASSERT_NE((bytesOf(db) + bytesOf(db + "-wal")).find(word), std::string::npos);

    protectedPaths = {vault + "/Private"};
    std::filesystem::remove(deleted);
    test::writeFile(edited, "final text without it");
    const IndexSummary summary = run();
    // The two are the diary, now protected, and the deleted file. The edited file keeps its row,
    // so its old words must go by another way, as an update.
    EXPECT_EQ(summary.removed, 2);
    EXPECT_EQ(summary.updated, 1);
    EXPECT_EQ(found(word), std::vector<std::string>{});
    // Neither the words nor their tails (terms are stored after a prefix they share) stay on disk.
    for (const std::string& file : {db, db + "-wal"}) {
        const std::string bytes = bytesOf(file);
        // The nine last letters are xintaglio. Searching for the whole word alone would miss a
        // term of which the file holds just the end.
        for (const std::string& gone : {word, word.substr(word.size() - 9), std::string("intaglioedit")})
            EXPECT_EQ(bytes.find(gone), std::string::npos) << gone << " in " << file;
    }
    EXPECT_EQ(found("ordinary").size(), 40u);
}

// Whether a word's text is anywhere in the database or its log.
bool onDisk(const std::string& db, const std::string& word) {
    return (bytesOf(db) + bytesOf(db + "-wal")).find(word) != std::string::npos;
}

// A run that replaced or removed rows but ended before the merge that drops
// their words: the merge stays owed, and the next opening or run does it.
class OwedMergeTest : public VaultIndexerTest {
protected:
    const std::string word = "quorvexintaglio";
    std::string edited;

    // Leaves each test with one change waiting: the index holds the draft and the file holds the
    // final text. The lengths differ, 32 against 15 characters, so the next run sees the edit even
    // if the time is the same.
    void SetUp() override {
        edited = put("edited.txt", "draft with " + word + " in it");
        for (int i = 0; i < 30; ++i) put("note" + std::to_string(i) + ".txt", "ordinary note " + std::to_string(i));
        run();
        test::writeFile(edited, "final text only");
    }
};

TEST_F(OwedMergeTest, AKillAtTheStartOfTheMergeLeavesItToTheNextOpening) {
    const std::string db = index->url();
    index.reset(); // no connection of this process crosses the fork
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own connection, as SQLite connections must not be carried across a
        // fork.
        auto own = std::make_shared<SearchIndex>(db);
        VaultIndexer(own, vault, std::vector<std::string>{}, options).run([](const IndexProgress& event) {
            // SIGKILL cannot be caught, so no destructor or handler gets to finish the work. The
            // edit is already written when this event comes, as the check after the reopening
            // shows.
            if (event.phase == Phase::finishing) ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Had the finishing event not come, the child would have left with status 0 and the test would
    // stop here.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(onDisk(db, word));
    // Opening is enough: no run comes between this line and the check that the word is gone.
    index = std::make_shared<SearchIndex>(db);
    EXPECT_FALSE(onDisk(db, word));
    EXPECT_EQ(found("final"), std::vector<std::string>{edited});
}

TEST_F(OwedMergeTest, ARunCancelledAfterItsBatchLeavesItToTheNextRun) {
    const std::string trigger = put("trigger.txt", "new file");
    // Passed to the run by value and cancelled through this copy: the copies share one state.
    auto cancel = platform::CancelFlag::make();
    std::atomic<bool> editedRead{false};
    extract = [&](const std::string& path, std::string_view ext, int64_t size, const ExtractionOptions& given,
                  platform::CancelFlag flag) {
        // The thirty notes are unchanged and are not read, so the edited file is the one that sets
        // editedRead. The trigger's extraction holds its thread meanwhile, so the test needs two
        // extractions under way at once.
        if (path != trigger) {
            auto extraction = Extractor::extract(path, ext, size, given, flag);
            editedRead = true;
            return extraction;
        }
        // The page cancels once the edited file's text is in.
        for (int i = 0; i < 5000 && !editedRead; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // editedRead is set before the extraction is handed back; this pause gives the run time to
        // take it in before the cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel.cancel();
        return Extraction{};
    };
    EXPECT_THROW(run(cancel), platform::Cancelled);
    // The run threw, yet the edit is stored: cancelling does not undo the batch. The old word is
    // still on disk, so there is a merge left to do.
    ASSERT_EQ(index->body(edited), "final text only");
    ASSERT_TRUE(onDisk(index->url(), word));
    extract = {};
    run();
    EXPECT_FALSE(onDisk(index->url(), word));
}

TEST_F(OwedMergeTest, AMergeThatFoundTheDiskFullIsDoneOnceThereIsRoom) {
    const std::string disk = home.path("disk");
    // The body runs in a child process with mounts of its own, so the small disk does not show
    // outside; its result comes back through the outcome.
    const auto outcome = test::runWithPrivateMounts([&] {
        std::filesystem::create_directories(disk);
        // This exit status tells the parent that mounting was refused, which turns into a skip
        // below rather than a failure.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0) ::_exit(test::kChildRefused);
        const std::string db = disk + "/index.sqlite";
        // Fills the index with 300 files of 120 words each, so that the merge has much more to
        // rewrite than the edit of one file.
        for (int i = 0; i < 300; ++i) {
            std::string text;
            for (int k = 0; k < 120; ++k) text += "w" + std::to_string(i * 121 + k * 7) + " ";
            put("many/f" + std::to_string(i) + ".txt", text);
        }
        // The index on the small disk is new, so the draft must be put back and indexed there
        // before it can be edited away.
        test::writeFile(edited, "draft with " + word + " in it");
        index = std::make_shared<SearchIndex>(db);
        run();
        index->compact(); // an empty log: what follows needs room on the disk
        test::writeFile(edited, "final text only");
        // The disk full but for room enough for the edit, not for the merge.
        const std::string filler = disk + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string chunk(4096, 'f');
        // Ends at the first write that fails or comes back short, which is when the disk is full.
        while (::write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size())) {}
        ::close(fd);
        // Gives back 128 KiB. The size matters both ways: with too little the edit itself would
        // fail, with too much the merge would succeed and the run would not throw.
        std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 128 * 1024);
        EXPECT_THROW(run(), SearchIndexError);
        ASSERT_EQ(index->body(edited), "final text only");
        ASSERT_TRUE(onDisk(db, word));
        std::filesystem::remove(filler);
        // No file has changed since the failed run, so this one has nothing to update and must
        // still do the merge that was left.
        run();
        EXPECT_FALSE(onDisk(db, word));
    });
    if (!outcome) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_TRUE(*outcome);
}

TEST_F(VaultIndexerTest, ACompleteRunDeletesTheCopyOfADamagedIndex) {
    const std::string db = home.path("damaged/index.sqlite");
    std::filesystem::create_directories(home.path("damaged"));
    // Two pages' worth of x has no SQLite header. Opening it throws, but also moves the file aside
    // under a name with .corrupt- in it, so the next opening at the same path starts afresh.
    test::writeFile(db, std::string(8192, 'x'));
    EXPECT_THROW(SearchIndex{db}, SearchIndexError);
    const auto aside = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.path("damaged")))
            count += entry.path().filename().string().find(".corrupt-") != std::string::npos;
        return count;
    };
    ASSERT_EQ(aside(), 1);
    index = std::make_shared<SearchIndex>(db);
    put("a.txt", "alpha");
    run();
    EXPECT_EQ(aside(), 0);
}

TEST_F(VaultIndexerTest, FilesAreWrittenInBatchesByStatementsPreparedOnce) {
    // Each count gets a database and a folder of its own, so the counters start from nothing and
    // cover just those files.
    const auto countersAfter = [&](int files) {
        index = std::make_shared<SearchIndex>(home.path("batch" + std::to_string(files) + ".sqlite"));
        for (int i = 0; i < files; ++i) put("batch" + std::to_string(files) + "/f" + std::to_string(i) + ".txt", "x");
        runAt(vault + "/batch" + std::to_string(files));
        EXPECT_EQ(index->stats().fileCount, files);
        return index->counters();
    };
    const auto few = countersAfter(5);
    const auto many = countersAfter(300);
    EXPECT_LE(many.transactions, 3);
    // 5 and 300 files need equally many prepared statements; one prepared per file would show as a
    // difference of 295.
    EXPECT_EQ(many.prepares, few.prepares);
}

TEST_F(VaultIndexerTest, AFileThatChangesWhileItIsReadIsReadAgainNextRun) {
    // Every file has the same size and time: a change shows in neither.
    const timespec fixed{1600000000, 0};
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i) {
        files.push_back(
            put(std::string(i < 10 ? "f0" : "f") + std::to_string(i) + ".txt", "alpha " + std::to_string(100 + i)));
        setMtime(files.back(), fixed.tv_sec, fixed.tv_nsec);
    }
    // Changes the text but keeps size and time: "alpha 103" and "gamma 103" both have nine
    // characters. What still differs is the change time after a rewrite in place, or the inode
    // after a replacement.
    const auto sameLook = [&](const std::string& path, const std::string& text, bool inPlace) {
        if (inPlace) {
            // Past the coarse clock tick the file was stamped in, so its change time moves.
            struct stat info {};
            ::stat(path.c_str(), &info);
            for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                                 now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec == info.st_ctim.tv_nsec;)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            test::writeFile(path, text);
        } else { // another file put in its place
            test::writeFile(path + ".new", text);
            std::filesystem::rename(path + ".new", path);
        }
        setMtime(path, fixed.tv_sec, fixed.tv_nsec);
    };
    // Two files change just after they are read, one rewritten, one replaced, looking as before.
    extract = [&](const std::string& path, std::string_view ext, int64_t size, const ExtractionOptions& given,
                  platform::CancelFlag cancel) {
        // The text is read first and the file changed after, so what is returned is already out of
        // date when the run gets it.
        Extraction read = Extractor::extract(path, ext, size, given, std::move(cancel));
        const std::string name = platform::lastComponent(path);
        if (name == "f03.txt") sameLook(path, "gamma 103", true);
        if (name == "f07.txt") sameLook(path, "gamma 107", false);
        return read;
    };
    // Compares both ways: each row must name a regular file and hold its present text, and the
    // equal counts at the end rule out a file without a row.
    const auto everyRowIsItsFile = [&] {
        const auto rows = index->existing();
        ASSERT_FALSE(rows.empty());
        for (const auto& [path, file] : rows) {
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
            ASSERT_TRUE(S_ISREG(info.st_mode)) << path;
            EXPECT_EQ(index->body(path), test::readFile(path)) << path;
        }
        size_t regular = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(vault))
            if (!entry.is_symlink() && entry.is_regular_file()) ++regular; // a link may loop: never follow one
        EXPECT_EQ(rows.size(), regular);
    };
    run();
    extract = {};
    // Must read f03 and f07 again although their size and time are the same as before. A first run
    // that stored them as up to date would leave the old alpha text in their rows.
    run(); // quiet
    everyRowIsItsFile();

    // Then a storm of rewrites, renames, deletions and links while runs go on.
    // Every text written has a length of its own, so any change a run did not
    // see while reading shows in the size.
    for (size_t i = 0; i < files.size(); ++i) test::writeFile(files[i], "delta " + std::string(i, 'x'));
    std::atomic<bool> storming{true};
    std::thread storm([&] {
        // The fixed seed repeats the sequence of choices, not how they fall between the steps of a
        // run.
        std::mt19937 random(5);
        std::error_code ignored;
        for (int step = 0; storming; ++step) {
            const std::string& path = files[random() % files.size()];
            switch (random() % 4) {
            case 0:
                // Writing through a link would change files[0] instead, so the link goes first.
                if (std::filesystem::is_symlink(path, ignored)) std::filesystem::remove(path, ignored);
                test::writeFile(path, "beta " + std::string(size_t(100 + step), 'y'));
                break;
            case 1: std::filesystem::rename(path, path + ".moved.txt", ignored); break;
            case 2: std::filesystem::remove(path, ignored); break;
            // When the path chosen is files[0] itself, this makes a link that points to itself.
            default: std::filesystem::remove(path, ignored); ::symlink(files[0].c_str(), path.c_str());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 6; ++i) run();
    storming = false;
    // The storm must have ended before the last run, or the files could change between that run
    // and the comparison.
    storm.join();
    run(); // quiet
    everyRowIsItsFile();
}

TEST_F(VaultIndexerTest, TheVaultIsStoredResolvedAndBadRootsLeaveTheIndexAlone) {
    put("Real/a.txt", "alpha");
    put("top.txt", "beta");
    ::symlink((vault + "/Real").c_str(), home.path("Shortcut").c_str());
    run(); // a first run, so the failures below have something to leave alone
    const auto before = index->existing();

    // A missing folder and a path that is a file are refused with the same message.
    for (const std::string& bad : {home.path("Missing"), vault + "/Real/a.txt"}) {
        try {
            runAt(bad);
            ADD_FAILURE() << bad;
        } catch (const SearchIndexError& error) {
            EXPECT_EQ(error.message(), "The vault folder does not exist: " + bad);
        }
    }
    // The protected path is given through the link and the root directly; they match only once the
    // link is resolved.
    protectedPaths = {home.path("Shortcut")};
    try {
        runAt(vault + "/Real");
        ADD_FAILURE();
    } catch (const SearchIndexError& error) {
        EXPECT_EQ(error.message(), "The vault folder is inside a protected location and will not be indexed.");
    }
    EXPECT_EQ(index->existing(), before);
    EXPECT_EQ(index->meta("vaultRoot"), vault);
    EXPECT_TRUE(events.empty());

    // Through a link: the resolved folder is recorded, and the old vault's rows go.
    protectedPaths.clear();
    // One row goes, that of top.txt, which is outside the new root. The row of a.txt has the same
    // resolved path as before and stays.
    const IndexSummary moved = runAt(home.path("Shortcut/."));
    EXPECT_EQ(moved.removed, 1);
    EXPECT_EQ(index->meta("vaultRoot"), vault + "/Real");
    EXPECT_EQ(indexedPaths(), std::vector<std::string>{vault + "/Real/a.txt"});

    // The dots are taken out of the text before links are followed: Shortcut/.. is the home.
    // Following the link first would give the vault, the parent of Real.
    EXPECT_EQ(VaultIndexer::realPath(home.path("Shortcut/../Missing/./x")), home.path("Missing/x"));
}

TEST_F(VaultIndexerTest, AnEmptyVaultSendsOnlyFinishingAndDone) {
    std::filesystem::create_directories(vault);
    // A row from another root: the run removes it although it finds no file at all, hence the
    // single 1 in the summary.
    index->upsert("/elsewhere/old.txt", "/elsewhere", 1, 1, "old", false, {});
    EXPECT_EQ(run(), (IndexSummary{0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(events, (std::vector<IndexProgress>{{Phase::finishing, 0, 0, 0, ""}, {Phase::done, 0, 0, 0, ""}}));
    EXPECT_EQ(platform::fromRaw<Phase>("finishing"), Phase::finishing);
    EXPECT_EQ(platform::fromRaw<Phase>("Done"), std::nullopt);
}

TEST_F(VaultIndexerTest, SwitchingRecognitionOnReadsImagesAgain) {
    put("scan.png", "png bytes");
    put("huge.jpg", "too large to recognise");
    put("gone.txt", "soon deleted");
    std::mutex lock;
    std::vector<std::string> asked;
    // Extractions run on several threads, so the list of names needs the lock. Between runs it is
    // read without one, as no extraction is under way then.
    extract = [&](const std::string& path, std::string_view ext, int64_t, const ExtractionOptions& given,
                  platform::CancelFlag) {
        {
            std::lock_guard guard(lock);
            asked.push_back(platform::lastComponent(path));
        }
        if (ext == "txt") { // deleted between the walk and its extraction
            std::filesystem::remove(path);
            return Extraction{"", false, true};
        }
        if (!given.ocr || ext == "jpg") return Extraction{};
        return Extraction{"RECEIPT", true, false};
    };
    // The text file that vanished counts as new and also as a failed read; its row stays until the
    // next walk no longer finds the file.
    EXPECT_EQ(run(), (IndexSummary{3, 3, 0, 0, 0, 0, 1}));
    EXPECT_EQ(indexedPaths().size(), 3u);

    options.ocr = true;
    asked.clear();
    // Neither image has changed on disk, yet both are read again because recognition is now on.
    // The one removed is gone.txt.
    EXPECT_EQ(run(), (IndexSummary{2, 0, 2, 0, 1, 0, 0}));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"huge.jpg", "scan.png"}));
    EXPECT_EQ(found("receipt"), std::vector<std::string>{vault + "/scan.png"});

    // The picture recognition did not handle is read at every run while it is on.
    asked.clear();
    EXPECT_EQ(run(), (IndexSummary{2, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(asked, std::vector<std::string>{"huge.jpg"});
}

TEST_F(VaultIndexerTest, CancellingKeepsWhatWasWrittenAndRemovesNothing) {
    for (int i = 0; i < 600; ++i) put("many/file" + std::to_string(i) + ".txt", "word" + std::to_string(i));
    // A complete run would remove this row, as the test of the empty vault shows, so its presence
    // afterwards proves that a cancelled run removes nothing.
    index->upsert("/elsewhere/old.txt", "/elsewhere", 1, 1, "old", false, {});
    const auto stampBefore = index->meta("lastIndexedAt");

    auto cancel = platform::CancelFlag::make();
    std::atomic<int> running{0}, peak{0}, started{0};
    extract = [&](const std::string&, std::string_view, int64_t, const ExtractionOptions&, platform::CancelFlag given) {
        const int now = ++running;
        // Raises the peak without a lock: a failed exchange loads the current value into seen, and
        // the loop ends once the peak is at least as high as now.
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {}
        // Tested for equality, so exactly one extraction, the twentieth to start, asks for the
        // cancel.
        if (++started == 20) cancel.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool stopped = given.isCancelled();
        --running;
        return Extraction{stopped ? "" : "text", false, stopped};
    };
    EXPECT_THROW(run(cancel), platform::Cancelled);
    EXPECT_LE(peak.load(), VaultIndexer::maxConcurrency);
    const auto kept = index->existing();
    // At least one new file besides the old row: what was written before the cancel stays.
    EXPECT_GE(kept.size(), 2u);
    EXPECT_LT(kept.size(), 600u);
    EXPECT_TRUE(kept.count("/elsewhere/old.txt"));
    EXPECT_EQ(index->meta("lastIndexedAt"), stampBefore);
    for (const auto& event : events) EXPECT_EQ(event.phase, Phase::scanning);
    // The walk stopped within 200 entries of the request.
    EXPECT_LE(started.load(), 20 + 200 + VaultIndexer::maxConcurrency);
}

TEST_F(VaultIndexerTest, SettingsNameTheVault) {
    EXPECT_FALSE(VaultIndexer::fromSettings(index, options));
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    settings.vaultPath = vault;
    settings.protectedPaths = {home.path("Secret")};
    settings.save(core::OrganizerSettings::defaultFileURL());
    // The list is read back and used as the expectation below, since just the presence of the
    // added path is checked here, not that it is the sole entry.
    const auto stored = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).protectedPaths;
    EXPECT_NE(std::find(stored.begin(), stored.end(), home.path("Secret")), stored.end());
    const auto made = VaultIndexer::fromSettings(index, options);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->vaultRoot(), vault);
    EXPECT_EQ(made->protectedPaths(), stored);
    // Without a list of protected paths the indexer takes the one from the saved settings.
    EXPECT_EQ(VaultIndexer(index, vault, std::nullopt, options).protectedPaths(), stored);
}

} // namespace
} // namespace orvel::search
