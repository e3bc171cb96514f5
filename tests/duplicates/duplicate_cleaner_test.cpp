#include "duplicates/duplicate_cleaner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "activity/activity_store.h"
#include "platform/calendar.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/trash.h"
#include "reclaim/execution/trash_mover.h"
#include "support/counting_durability.h"
#include "support/file_times.h"
#include "support/folder_flipper.h"
#include "support/temp_home.h"

namespace orvel::duplicates {

void PrintTo(const SkippedEntry& entry, std::ostream* out) {
    *out << entry.path << ": " << entry.reason;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string trashList() {
    platform::ProcessOptions options;
    options.argv = {"/usr/bin/trash-list"};
    options.timeout = std::chrono::seconds(30);
    const auto result = platform::runProcess(options);
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    return result.standardOutput;
}

// Undo as the page offers it: the newest batch with a file still to put back.
std::optional<RestoreResult> restoreNewest(DuplicateJournal& journal, activity::ActivityStore* activity,
                                           std::shared_ptr<reclaim::ReclaimTrasher> trasher = nullptr) {
    auto batch = journal.lastRestorable();
    if (!batch) return std::nullopt;
    return DuplicateCleaner::restore(std::move(*batch), journal, activity, std::move(trasher));
}

// A record of the file as a scan would list it now.
DuplicateFile listed(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    DuplicateFile file{
        path, int64_t(info.st_size), platform::timePointFrom(info.st_mtim).value_or(TimePoint{}), 0, 0, std::nullopt,
        false};
    file.identity = platform::FileIdentity::ofStatus(info);
    return file;
}

class CleanerTest : public ::testing::Test {
protected:
    std::string put(const std::string& relative, const std::string& text = "same content") {
        test::writeFile(home_.path(relative), text);
        return home_.path(relative);
    }
    DuplicateGroup group(const std::vector<std::string>& paths, DuplicateKind kind = DuplicateKind::exact) {
        std::vector<DuplicateFile> files;
        for (const auto& p : paths) files.push_back(listed(p));
        return {kind, std::move(files), std::nullopt};
    }
    TrashPlan plan(const std::vector<DuplicateGroup>& groups, const std::vector<std::string>& keepers) {
        std::map<std::string, std::string> chosen;
        for (size_t i = 0; i < groups.size(); ++i) chosen[groups[i].id] = keepers[i];
        return TrashPlan(groups, chosen);
    }
    CleanupResult execute(const TrashPlan& p, std::vector<std::string> protectedPaths = {},
                          std::shared_ptr<reclaim::ReclaimTrasher> trasher = nullptr) {
        return DuplicateCleaner::execute(p, *journal_, &activity_, protectedPaths, std::move(trasher));
    }
    std::vector<std::string> reasons(const CleanupResult& r) {
        std::vector<std::string> out;
        for (const auto& f : r.failures) out.push_back(platform::lastComponent(f.path) + ": " + f.reason);
        return out;
    }

    test::TempHome home_;
    std::shared_ptr<DuplicateJournal> journal_ = DuplicateJournal::open(home_.path("j.json"), {});
    activity::ActivityStore activity_{home_.path("activity.json")};
};

TEST_F(CleanerTest, MovesTheExtrasAndRecordsOneBatchAndOneActivity) {
    const auto keep = put("Photos/keep.jpg"), extra = put("Photos/extra.jpg");
    const auto result = execute(plan({group({keep, extra})}, {keep}));
    ASSERT_TRUE(result.batchID);
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.trashed.size(), 1u);
    EXPECT_FALSE(platform::lexists(extra));
    EXPECT_TRUE(platform::lexists(keep));
    EXPECT_TRUE(platform::lexists(result.trashed[0].trashed));
    EXPECT_EQ(result.bytes(), 12);

    const auto batches = journal_->batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].id, *result.batchID);
    EXPECT_EQ(batches[0].entries, result.trashed);
    EXPECT_EQ(batches[0].kept, std::vector<std::string>{keep});
    EXPECT_FALSE(batches[0].entries[0].identity.empty());
    const auto records = activity_.allRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, activity::ActivityKind::cleanup);
    EXPECT_EQ(records[0].items, 1);
    EXPECT_EQ(records[0].bytes, 12);
    EXPECT_EQ(records[0].source, "Duplicates");
    EXPECT_EQ(records[0].destination, "Trash");
    EXPECT_EQ(records[0].result, activity::ActivityResult::ok);
    EXPECT_EQ(records[0].detail,
              "Moved 1 duplicate file to the Trash, kept 1 (identical copies). Undo: Duplicates page.");

    // Any Trash tool sees where it came from; undo puts it back and the Trash forgets it.
    EXPECT_NE(trashList().find(extra), std::string::npos);
    const auto undone = restoreNewest(*journal_, &activity_);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->restored, std::vector<std::string>{extra});
    EXPECT_EQ(test::readFile(extra), "same content");
    EXPECT_EQ(trashList().find(extra), std::string::npos);
    EXPECT_FALSE(journal_->lastRestorable());
}

TEST_F(CleanerTest, EveryFileIsCheckedAgainJustBeforeItMoves) {
    const auto k1 = put("A/keep"), edited = put("A/edited"), touched = put("A/touched"), linked = put("A/linked");
    const auto guarded = put("A/guarded");
    const auto k2 = put("B/keep"), orphan = put("B/orphan");
    auto plan1 = plan({group({k1, edited, touched, linked, guarded}), group({k2, orphan})}, {k1, k2});
    test::setModified(edited, listed(edited).modified + 1s);
    // The scan's time 5 ms off the file's.
    for (auto& file : plan1.trashFiles)
        if (file.path == touched) file.modified += 5ms;
    fs::remove(linked);
    ASSERT_EQ(::symlink(k1.c_str(), linked.c_str()), 0);
    fs::remove(k2);
    const auto result = execute(plan1, {home_.path("A/guarded")});
    EXPECT_EQ(reasons(result),
              (std::vector<std::string>{"keep: keeper is missing; group left untouched", "guarded: protected path",
                                        "edited: changed since the scan", "linked: no longer a regular file"}));
    ASSERT_EQ(result.trashed.size(), 1u);
    EXPECT_EQ(result.trashed[0].original, touched) << "5 ms still counts as unchanged";
    EXPECT_TRUE(platform::lexists(orphan)) << "a group whose keeper is gone is left alone";
    EXPECT_EQ(activity_.allRecords().at(0).result, activity::ActivityResult::partial);

    // The keeper of one group listed for the Trash as a member of another (a plan made by hand) stays.
    const auto c1 = put("C/one"), c2 = put("C/two"), c3 = put("C/three");
    TrashPlan odd = plan({group({c1, c2}), group({c2, c3})}, {c1, c2});
    odd.trashFiles.insert(odd.trashFiles.begin(), listed(c2));
    EXPECT_EQ(reasons(execute(odd)), std::vector<std::string>{"two: is a keeper"});
    EXPECT_TRUE(platform::lexists(c2));
    EXPECT_FALSE(platform::lexists(c3));
}

// The keeper is checked as the copies are, and both against the change time
// the scan recorded, which no program can set back: a keeper edited since the
// scan holds other bytes than its copies, so its group stays whole; a copy
// rewritten with other bytes of the same size, its time put back, stays too.
TEST_F(CleanerTest, AKeeperOrCopyChangedSinceTheScanIsNotTrustedWithTheLastCopy) {
    enum class Edit { keeperEdited, keeperRewrittenTimeKept, copyRewrittenTimeKept, nothing };
    const struct {
        Edit edit;
        std::vector<std::string> reasons;
    } cases[] = {
        {Edit::keeperEdited, {"keep: keeper changed since the scan; group left untouched"}},
        {Edit::keeperRewrittenTimeKept, {"keep: keeper changed since the scan; group left untouched"}},
        {Edit::copyRewrittenTimeKept, {"copy: changed since the scan"}},
        {Edit::nothing, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = "E" + std::to_string(n++) + "/";
        const auto keep = put(folder + "keep"), copy = put(folder + "copy");
        const auto p = plan({group({keep, copy})}, {keep});
        // A new change time needs the clock to move on.
        std::this_thread::sleep_for(20ms);
        const auto rewrite = [&](const std::string& path, const std::string& text) {
            const auto before = listed(path).modified;
            test::writeFile(path, text);
            test::setModified(path, before);
        };
        switch (c.edit) {
        case Edit::keeperEdited: test::writeFile(keep, "edited after the scan"); break;
        case Edit::keeperRewrittenTimeKept: rewrite(keep, "other content"); break;
        case Edit::copyRewrittenTimeKept: rewrite(copy, "other content"); break;
        case Edit::nothing: break;
        }
        const auto result = execute(p);
        EXPECT_EQ(reasons(result), c.reasons) << int(c.edit);
        EXPECT_EQ(platform::lexists(copy), c.edit != Edit::nothing) << int(c.edit);
        EXPECT_TRUE(platform::lexists(keep));
    }
}

// Moves to the system Trash and, after its first move, does `then` (changes a keeper).
class AfterFirstMove : public reclaim::ReclaimTrasher {
public:
    explicit AfterFirstMove(std::function<void()> then) : then_(std::move(then)) {}
    std::optional<std::string> trash(const std::string& path) override { return system_.trash(path); }
    std::vector<reclaim::TrashAnswer> trashJudged(const std::vector<platform::JudgedItem>& items,
                                                  const reclaim::BeforeTrashing& before) override {
        auto answers = system_.trashJudged(items, before);
        for (const auto& answer : answers)
            if (answer.landed && then_) std::exchange(then_, nullptr)();
        return answers;
    }
    void restore(const std::string& from, const std::string& to) override { system_.restore(from, to); }

private:
    std::function<void()> then_;
    reclaim::SystemTrasher system_;
};

// The keeper is checked right before each copy of its group moves: one
// deleted, replaced or rewritten in place (other bytes, same size and time)
// after the first copy moved stops the rest of its group, and the copy that
// moved still comes back.
TEST_F(CleanerTest, AKeeperThatChangesMidwayStopsTheRestOfItsGroup) {
    enum class Change { deleted, replaced, rewrittenInPlace };
    const struct {
        Change change;
        const char* reason;
    } cases[] = {
        {Change::deleted, "keep: keeper is missing; the rest of its group stays in place"},
        {Change::replaced, "keep: keeper changed since the scan; the rest of its group stays in place"},
        {Change::rewrittenInPlace, "keep: keeper changed since the scan; the rest of its group stays in place"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string folder = "K" + std::to_string(n++) + "/";
        const auto keep = put(folder + "keep");
        std::vector<std::string> members{keep};
        for (int i = 0; i < 5; ++i) members.push_back(put(folder + "copy" + std::to_string(i)));
        const auto p = plan({group(members)}, {keep});
        const auto when = listed(keep).modified;
        auto trasher = std::make_shared<AfterFirstMove>([&] {
            // A new change time needs the clock to move on.
            std::this_thread::sleep_for(20ms);
            switch (c.change) {
            case Change::deleted: fs::remove(keep); break;
            case Change::replaced:
                put(folder + "keep.new", "SAME CONTENT");
                test::setModified(keep + ".new", when);
                fs::rename(keep + ".new", keep);
                break;
            case Change::rewrittenInPlace:
                test::writeFile(keep, "SAME CONTENT");
                test::setModified(keep, when);
                break;
            }
        });
        const auto result = execute(p, {}, trasher);
        ASSERT_EQ(result.trashed.size(), 1u);
        EXPECT_EQ(reasons(result), std::vector<std::string>{c.reason});
        int left = 0;
        for (size_t i = 1; i < members.size(); ++i) left += platform::lexists(members[i]) ? 1 : 0;
        EXPECT_EQ(left, 4);
        const auto undone = restoreNewest(*journal_, &activity_);
        ASSERT_TRUE(undone);
        EXPECT_EQ(undone->restored, std::vector<std::string>{result.trashed[0].original});
    }
}

// A member the plan carries without a scan's identity is judged where it
// lies: its folder swapped for a link to a folder outside holding a file of
// the same name, size and time keeps both where they are, and says why.
TEST_F(CleanerTest, AMemberWithoutAnIdentityIsNeverReachedThroughALink) {
    const auto keep = put("P/keep.jpg");
    const auto copy = put("P/sub/x.jpg");
    const auto outside = put("Outside/x.jpg", "SAME CONTENT");
    test::setModified(outside, listed(copy).modified);
    auto p = plan({group({keep, copy})}, {keep});
    for (auto& file : p.trashFiles) file.identity.reset();
    test::FolderFlipper::toLink(home_.path("P/sub"), home_.path("Outside"));
    const auto result = execute(p);
    test::FolderFlipper::restore(home_.path("P/sub"));
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_EQ(reasons(result), std::vector<std::string>{"x.jpg: A folder on the way to " + copy +
                                                        " is now a symbolic link; Orvel never follows links, so it "
                                                        "stays where it is"});
    EXPECT_EQ(test::readFile(outside), "SAME CONTENT");
    EXPECT_EQ(test::readFile(copy), "same content");
}

// The file checked is the file moved, and no copy moves once its keeper
// changed: a folder of copies (some known to the scan, some not) swapped for
// a link to a folder holding files of the same names, sizes and times, back
// and forth all through the run, and the keeper replaced after the first
// move, round after round (ORVEL_SWAP_ROUNDS of them, 20 unless set). Nothing
// outside moves, and at most one copy a round.
TEST_F(CleanerTest, AFolderSwappedForALinkSendsNothingElseToTheTrash) {
    const std::string sub = home_.path("P/sub");
    const std::string elsewhere = home_.path("Elsewhere");
    const char* asked = std::getenv("ORVEL_SWAP_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    int moved = 0;
    int overMoved = 0;
    long swaps = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto keep = put("P/keep.jpg");
        const auto when = listed(keep).modified;
        std::vector<std::string> members{keep};
        for (int i = 0; i < 6; ++i) {
            const std::string name = "x" + std::to_string(i) + ".jpg";
            members.push_back(put("P/sub/" + name));
            test::setModified(put("Elsewhere/" + name, "SAME CONTENT"), when);
            test::setModified(members.back(), when);
        }
        auto p = plan({group(members)}, {keep});
        for (size_t i = 0; i < p.trashFiles.size(); i += 2) p.trashFiles[i].identity.reset();
        auto trasher = std::make_shared<AfterFirstMove>([&] {
            put("P/keep.new", "SAME CONTENT");
            test::setModified(home_.path("P/keep.new"), when);
            fs::rename(home_.path("P/keep.new"), keep);
        });
        test::FolderFlipper flipper(sub, elsewhere);
        const int thisRound = int(execute(p, {}, trasher).trashed.size());
        swaps += flipper.stop();
        moved += thisRound;
        overMoved += thisRound > 1 ? thisRound - 1 : 0;
        EXPECT_LE(thisRound, 1) << "round " << round;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(test::readFile(elsewhere + "/x" + std::to_string(i) + ".jpg"), "SAME CONTENT")
                << "round " << round;
        for (const auto& entry : platform::Trash(std::vector<std::string>{}).list()) {
            ASSERT_TRUE(entry.originalPath.starts_with(sub + "/")) << "round " << round;
            ASSERT_EQ(test::readFile(entry.trashedPath), "same content") << "round " << round;
        }
        fs::remove_all(sub);
    }
    RecordProperty("rounds", rounds);
    RecordProperty("moved", moved);
    RecordProperty("overMoved", overMoved);
    RecordProperty("swaps", static_cast<int>(swaps));
}

TEST_F(CleanerTest, NothingMovedLeavesNoBatchAndNoRecord) {
    const auto keep = put("A/keep"), extra = put("A/extra");
    const auto p = plan({group({keep, extra})}, {keep});
    test::writeFile(extra, "changed!");
    const auto result = execute(p);
    EXPECT_FALSE(result.batchID);
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_TRUE(journal_->batches().empty()) << "the batch naming the files was removed again";
    EXPECT_TRUE(activity_.allRecords().empty());
}

TEST_F(CleanerTest, NoUndoRecordNoMove) {
    const auto keep = put("A/keep"), extra = put("A/extra");
    put("blocker", "a file where the journal's folder should be");
    const auto blocked = DuplicateJournal::open(home_.path("blocker/j.json"), {});
    try {
        DuplicateCleaner::execute(plan({group({keep, extra})}, {keep}), *blocked, &activity_, {});
        ADD_FAILURE() << "no error";
    } catch (const DuplicateCleanupError& error) {
        EXPECT_EQ(error.kind(), DuplicateCleanupError::Kind::journalWriteFailed);
        EXPECT_TRUE(std::string(error.what()).ends_with("; nothing was moved.")) << error.what();
    }
    EXPECT_TRUE(platform::lexists(extra));
    EXPECT_TRUE(activity_.allRecords().empty());
}

// Moves to the system Trash, and the first time breaks the journal's file
// (a folder in its place), so bringing the batch up to date fails.
class JournalBreaker : public reclaim::ReclaimTrasher {
public:
    explicit JournalBreaker(std::string journal) : journal_(std::move(journal)) {}
    std::optional<std::string> trash(const std::string& path) override {
        if (!broken_) {
            fs::remove(journal_);
            test::writeFile(journal_ + "/inside", "x");
            broken_ = true;
        }
        return system_.trash(path);
    }
    void restore(const std::string& from, const std::string& to) override { system_.restore(from, to); }

private:
    std::string journal_;
    bool broken_ = false;
    reclaim::SystemTrasher system_;
};

TEST_F(CleanerTest, ALaterFailedSaveIsReportedAndTheMovedFilesStay) {
    const auto keep = put("A/keep"), extra = put("A/extra");
    const auto result =
        execute(plan({group({keep, extra})}, {keep}), {}, std::make_shared<JournalBreaker>(journal_->fileURL()));
    ASSERT_EQ(result.trashed.size(), 1u);
    ASSERT_TRUE(result.batchID);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, journal_->fileURL());
    EXPECT_TRUE(result.failures[0].reason.starts_with("undo record not saved: ")) << result.failures[0].reason;
    EXPECT_FALSE(platform::lexists(extra));
}

// The files come back though the journal cannot say so; the undo reports it
// as a clean-up does, and the batch still reads as restorable.
TEST_F(CleanerTest, AnUndoWhoseRecordCannotBeWrittenSaysSo) {
    const auto keep = put("A/keep"), extra = put("A/extra");
    ASSERT_EQ(execute(plan({group({keep, extra})}, {keep})).trashed.size(), 1u);
    test::CountingDurability failing(platform::lastComponent(journal_->fileURL()));
    failing.failWrites = true;
    platform::ScopedDurability scoped(failing);
    const auto undone = restoreNewest(*journal_, &activity_);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->restored, std::vector<std::string>{extra});
    ASSERT_EQ(undone->failures.size(), 1u);
    EXPECT_EQ(undone->failures[0].path, journal_->fileURL());
    EXPECT_TRUE(undone->failures[0].reason.starts_with(DuplicateCleaner::undoRecordNotSaved))
        << undone->failures[0].reason;
    EXPECT_EQ(failing.writes, 1);
    EXPECT_EQ(test::readFile(extra), "same content");
    EXPECT_TRUE(journal_->lastRestorable());
}

TEST_F(CleanerTest, UndoPutsBackIntoARecreatedFolderNeverOverAnything) {
    const auto keep = put("A/keep"), gone = put("A/sub/gone"), taken = put("A/taken");
    const auto result = execute(plan({group({keep, gone, taken})}, {keep}));
    ASSERT_EQ(result.trashed.size(), 2u);
    fs::remove_all(home_.path("A/sub"));
    test::writeFile(taken, "a new file of the same name");

    auto batch = *journal_->lastRestorable();
    auto first = DuplicateCleaner::restore(batch, *journal_, &activity_);
    EXPECT_EQ(first.restored, std::vector<std::string>{gone});
    EXPECT_EQ(first.failures, (std::vector<SkippedEntry>{{taken, "something already exists at the original path"}}));
    EXPECT_EQ(test::readFile(gone), "same content");
    EXPECT_EQ(test::readFile(taken), "a new file of the same name");
    const auto undo = activity_.allRecords().back();
    EXPECT_EQ(undo.detail, "Undo: restored 1 file from the Trash.");
    EXPECT_EQ(undo.source, "Trash");
    EXPECT_EQ(undo.destination, "Duplicates");
    EXPECT_EQ(undo.result, activity::ActivityResult::partial);

    // Again: only what failed is tried; once it can go back the batch is done.
    fs::remove(taken);
    auto second = restoreNewest(*journal_, &activity_);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->restored, std::vector<std::string>{taken});
    EXPECT_EQ(activity_.allRecords().back().bytes, 24) << "every entry now restored counts";
    EXPECT_FALSE(journal_->lastRestorable());
    const auto records = activity_.allRecords().size();
    EXPECT_EQ(DuplicateCleaner::restore(journal_->batches()[0], *journal_, &activity_), RestoreResult{});
    EXPECT_EQ(activity_.allRecords().size(), records);
}

// Undo puts a file back only while its place is free, a judgement it keeps
// for itself whatever mover it is given; a file named before a move that never
// happened, still in its place with its identity, counts as back.
TEST_F(CleanerTest, UndoPutsBackOnlyWhereTheOriginalPlaceIsFree) {
    // Moves as the system Trash does, but puts back with a plain rename that replaces.
    class Replacing : public reclaim::ReclaimTrasher {
    public:
        std::optional<std::string> trash(const std::string& path) override { return system_.trash(path); }
        std::vector<reclaim::TrashAnswer> trashJudged(const std::vector<platform::JudgedItem>& items,
                                                      const reclaim::BeforeTrashing& before) override {
            return system_.trashJudged(items, before);
        }
        void restore(const std::string& from, const std::string& to) override { fs::rename(from, to); }

    private:
        reclaim::SystemTrasher system_;
    };
    const auto replacing = std::make_shared<Replacing>();
    const auto keep = put("U/keep"), taken = put("U/taken"), vacant = put("U/vacant");
    const auto result = execute(plan({group({keep, taken, vacant})}, {keep}), {}, replacing);
    ASSERT_EQ(result.trashed.size(), 2u);
    test::writeFile(taken, "a new file of the same name");
    const auto undone = restoreNewest(*journal_, &activity_, replacing);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->restored, std::vector<std::string>{vacant});
    EXPECT_EQ(undone->failures, (std::vector<SkippedEntry>{{taken, "something already exists at the original path"}}));
    EXPECT_EQ(test::readFile(taken), "a new file of the same name");

    const auto stayed = put("U/stayed");
    const JournalBatch intent{"I", TimePoint{}, {{stayed, "", 12, false, platform::identityOf(stayed)->text()}}, {}};
    journal_->append(intent);
    const auto kept = DuplicateCleaner::restore(intent, *journal_, nullptr, replacing);
    EXPECT_EQ(kept, RestoreResult{});
    EXPECT_TRUE(journal_->batches().back().entries.empty()) << "a file that never moved is no part of the batch";
}

TEST_F(CleanerTest, UndoActsOnlyOnTheFileThatMovedAndOnlyWhereItMayWrite) {
    const auto keep = put("A/keep"), swapped = put("A/swapped"), vanished = put("A/vanished");
    const auto result = execute(plan({group({keep, swapped, vanished})}, {keep}));
    ASSERT_EQ(result.trashed.size(), 2u);
    // Another file now sits where the trashed one was; the other is gone.
    const std::string inTrash =
        result.trashed[0].original == swapped ? result.trashed[0].trashed : result.trashed[1].trashed;
    const std::string otherTrash =
        result.trashed[0].original == swapped ? result.trashed[1].trashed : result.trashed[0].trashed;
    fs::remove(inTrash);
    test::writeFile(inTrash, "someone else's file");
    fs::remove(otherTrash);
    auto restored = restoreNewest(*journal_, &activity_);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->restored.empty());
    EXPECT_EQ(restored->failures, (std::vector<SkippedEntry>{{result.trashed[0].trashed, "no longer in the Trash"},
                                                             {result.trashed[1].trashed, "no longer in the Trash"}}));
    EXPECT_FALSE(platform::lexists(swapped));

    // A hand-edited batch: a relative path, and one into a protected folder.
    JournalBatch edited{"E",
                        TimePoint{},
                        {{"relative/file", inTrash, 1, false, ""}, {home_.path(".ssh/id"), inTrash, 1, false, ""}},
                        {}};
    journal_->append(edited);
    const auto refused = DuplicateCleaner::restore(edited, *journal_, nullptr);
    EXPECT_EQ(refused.failures, (std::vector<SkippedEntry>{{"relative/file", "not an absolute path"},
                                                           {home_.path(".ssh/id"), "protected path"}}));
    EXPECT_FALSE(platform::lexists(home_.path(".ssh/id")));
}

TEST_F(CleanerTest, AKilledCleanUpLeavesABatchThatUndoUnderstands) {
    std::vector<std::string> paths{put("K/keep")};
    for (int i = 0; i < 120; ++i) paths.push_back(put("K/f" + std::to_string(i)));
    for (int round = 0; round < 12; ++round) {
        // Listed afresh: a file put back is a file changed since the last scan.
        const auto fullPlan = plan({group(paths)}, {paths[0]});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                DuplicateCleaner::execute(fullPlan, *journal_, nullptr, {});
            } catch (...) {}
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        while (auto undone = restoreNewest(*journal_, nullptr))
            if (undone->restored.empty()) break;
        // Nothing the clean-up moved is left in the Trash, nothing is lost.
        for (const auto& p : paths) EXPECT_TRUE(platform::lexists(p)) << "round " << round << ": " << p;
        EXPECT_TRUE(platform::Trash(std::vector<std::string>{}).list().empty()) << "round " << round;
        if (HasFailure()) break;
    }
}

} // namespace
} // namespace orvel::duplicates
