/*
 * These tests run ReclaimExecutor from approval to undo on a temporary home, with the real Trash
 * code behind a hook layer and a fake check for running apps. Candidates go through approvalOf
 * into plan or planBatches, then execute or executeBatch, which moves items and keeps a receipt in
 * the journal; undo later reads that receipt by its id. Hooks change the disk between a check and
 * the move that follows it. Tests of interrupted runs fork a child and then build a new executor,
 * so that nothing but what is on disk links the run with its undo. Results are compared as whole
 * sentences, so a change of wording shows up here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/file_identity.h"
#include "platform/fs_ops.h"
#include "platform/trash.h"
#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/reclaim_journal.h"
#include "reclaim/execution/trash_emptier.h"
#include "reclaim/execution/trash_mover.h"
#include "support/fake_home.h"
#include "support/forked.h"
#include "support/private_mounts.h"
#include "support/temp_home.h"
#include "support/wait.h"

using namespace orvel::reclaim;
using orvel::platform::CancelFlag;
using orvel::platform::lexists;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

using Clock = std::chrono::system_clock;

// Empty unless a test fills it, so by default no candidate is held back by requiresAppQuit.
struct FakeApps : RunningAppChecker {
    std::set<std::string> running;
    bool isRunning(const std::string& id) override { return running.count(id) > 0; }
};

// Hands every call to the system Trash, with a hook before each one.
struct HookedTrasher : ReclaimTrasher {
    SystemTrasher system;
    // Setting this also changes the route in trashAll(): items then go one at a time through
    // trash(), so the hook sees each single path.
    std::function<void(const std::string&)> beforeTrash;
    std::function<void(const std::string&, const std::string&)> beforeRestore;
    // Runs once per trashAll() call, not per item, and only on the route that hands the whole list
    // to the system Trash. It stays silent while beforeTrash is set.
    std::function<void(const std::vector<std::string>&)> afterTrashAll;
    bool reportLocation = true;
    std::optional<std::string> trash(const std::string& path) override {
        if (beforeTrash) beforeTrash(path);
        auto landed = system.trash(path);
        return reportLocation ? landed : std::nullopt;
    }
    // Without a hook, many items go the system Trash's way (a folder's items together).
    std::vector<TrashAnswer> trashAll(const std::vector<std::string>& paths,
                                      const BeforeTrashing& beforeTrashing) override {
        // The base version comes back through trash() for each item, which is where beforeTrash is
        // called. Going straight to system.trashAll would pass the hook by.
        if (beforeTrash || !reportLocation) return ReclaimTrasher::trashAll(paths, beforeTrashing);
        auto answers = system.trashAll(paths, beforeTrashing);
        // The items have moved by now, but the caller has not had its answers yet. A test can
        // break the journal in exactly this gap, before the move can be recorded as done.
        if (afterTrashAll) afterTrashAll(paths);
        return answers;
    }
    void restore(const std::string& from, const std::string& to) override {
        // Undo has finished its own look at both places when this runs, so a change made here is
        // met by the move itself.
        if (beforeRestore) beforeRestore(from, to);
        system.restore(from, to);
    }
};

// The defaults describe the easiest case, a safe item that regenerates, so a test names a risk
// only when the risk is its subject.
ReclaimCandidate candidate(std::string id, std::vector<std::string> paths, ReclaimAction action,
                           ReclaimRisk risk = ReclaimRisk::safe, bool regenerates = true) {
    ReclaimCandidate c;
    c.id = std::move(id);
    // Reads c.id because id was moved from on the line before. The title shows up in progress
    // lines: "cache" gives "Moving cache title to the Trash…".
    c.title = c.id + " title";
    c.paths = std::move(paths);
    c.action = action;
    c.risk = risk;
    c.regenerates = regenerates;
    return c;
}

// Approves the paths the candidates have at this moment. A test that wants an unapproved path
// changes the candidate in the returned approval afterwards.
ReclaimApproval approvalOf(std::vector<ReclaimCandidate> candidates, ReclaimMode mode = ReclaimMode::recoverable,
                           bool allowPermanent = false) {
    ReclaimApproval a;
    // Must come before candidates is moved into the approval, or there would be no paths left to
    // collect.
    for (const auto& c : candidates)
        for (const auto& p : c.paths) a.approvedPaths.insert(p);
    a.candidates = std::move(candidates);
    a.approvedAt = Clock::now();
    // One minute ahead, so that files a test has just written do not count as changed since the
    // scan. The plan test sets it an hour back to get that refusal.
    a.reportScannedAt = Clock::now() + std::chrono::minutes(1);
    a.mode = mode;
    a.allowPermanent = allowPermanent;
    a.runID = "RUN";
    return a;
}

// Turns results into strings that can be compared as one list. Text is kept for skipped and failed
// steps; for trashed ones the place in the Trash is left out and has to be checked separately.
std::vector<std::string> outcomes(const std::vector<StepResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) {
        switch (r.outcome.kind()) {
        case StepOutcome::Kind::trashed: out.push_back("trashed"); break;
        case StepOutcome::Kind::deleted: out.push_back("deleted"); break;
        case StepOutcome::Kind::skipped: out.push_back("skipped: " + r.outcome.text()); break;
        case StepOutcome::Kind::failed: out.push_back("failed: " + r.outcome.text()); break;
        }
    }
    return out;
}

// The executors from make() hold callbacks that capture this fixture, so they must not outlive it.
// temp comes first because home and h are built from it.
struct ExecutorTest : ::testing::Test {
    TempHome temp;
    FakeHome home{temp};
    std::string h = temp.home();
    std::shared_ptr<FakeApps> apps = std::make_shared<FakeApps>();
    std::shared_ptr<HookedTrasher> trasher = std::make_shared<HookedTrasher>();
    // Atomic because the free-space callback can also run on the second thread that one of the
    // tests starts.
    std::atomic<int64_t> free{1000};
    // Read through a callback, so an executor sees the value at the time it asks and not the one
    // at its construction.
    std::optional<std::string> vault;

    // Executors made without a journal path share the default one, and all of them share apps and
    // trasher. This lets a second executor list and undo what an earlier one, or a killed child,
    // has moved.
    std::unique_ptr<ReclaimExecutor> make(std::optional<std::string> journal = std::nullopt) {
        return std::make_unique<ReclaimExecutor>(
            h, std::vector<std::string>{}, journal, apps, trasher, [this] { return free.load(); },
            [this] { return vault; });
    }
    std::string trashFiles() const { return orvel::platform::Trash().homeFilesFolder(); }
    void everyWayLeavesWhatIsMountedInside(const std::function<void(const std::vector<std::string>&)>& mount);
    void undoOnAFullDisk(const std::string& row, const std::string& journal, const std::function<void()>& fill,
                         const std::function<void()>& lift = {});
    // Runs the approval in a child process killed as it starts its move number `killAt`.
    bool runKilledAt(int killAt, const ReclaimApproval& approval) {
        // The child works on its own copy of the fixture, so hooks set there do not reach the
        // parent; what it does on disk does.
        pid_t child = ::fork();
        if (child == 0) {
            int moves = 0;
            trasher->beforeTrash = [&](const std::string&) {
                // The hook runs before the move, so killAt = 3 means that two items have moved.
                // _exit runs no destructors: the child neither tidies its journal nor removes the
                // temporary home that the parent still needs.
                if (++moves == killAt) ::_exit(0);
            };
            // Coming back from execute means there were fewer than killAt moves. The exit code 1
            // after it makes the function return false.
            make()->execute(approval, {});
            ::_exit(1);
        }
        int status = 0;
        // True only when the child ended inside the hook. A failed fork, a crash or a run that
        // went to its end all give false.
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Each candidate is built to meet one particular rule, and the list of reasons is compared
// position by position.
TEST_F(ExecutorTest, PlanGivesEachStepItsVerdictInOrder) {
    home.file("Projects/app/old.log", 1)
        .file("Projects/app/new.log", 1)
        .folder("Library/Caches/Example")
        .file("Library/Caches/file.bin")
        .folder("Projects/app/deep/er")
        .folder("Vault/keep");
    vault = h + "/Vault";
    apps->running = {"com.microsoft.VSCode"};
    const auto trash = ReclaimAction::moveToTrash;
    const auto cache = ReclaimAction::deleteCacheContents;
    // Not safe and not regenerating, yet allowed: for the Trash such a candidate is no obstacle,
    // while the cache action refuses a review risk in "notsafe".
    auto review = candidate("review", {h + "/Projects/app/old.log"}, trash, ReclaimRisk::review, false);
    auto vscode = candidate("vscode", {h + "/Projects/app/new.log"}, trash);
    vscode.requiresAppQuit = "com.microsoft.VSCode";
    std::vector<ReclaimCandidate> list = {
        candidate("cmd", {h + "/Projects/app/old.log"}, ReclaimAction::systemCommand),
        candidate("empty", {h + "/Projects/app/deep"}, ReclaimAction::emptyTrash),
        candidate("notsafe", {h + "/Library/Caches/Example"}, cache, ReclaimRisk::review),
        vscode,
        candidate("main", {h + "/Documents"}, trash),
        candidate("gone", {h + "/Projects/app/missing"}, trash),
        candidate("notcache", {h + "/Projects/app/deep"}, cache),
        candidate("file", {h + "/Library/Caches/file.bin"}, cache),
        candidate("vaulted", {h + "/Vault/keep"}, trash),
        review,
        candidate("unapproved", {h + "/Projects/app/new.log"}, trash),
    };
    auto approval = approvalOf(list);
    approval.approvedPaths.erase(h + "/Projects/app/new.log");
    approval.approvedPaths.insert(h + "/Projects/app/new.log");
    // Belongs to no candidate. The plan still answers for it with an extra last step: 11
    // candidates with one path each give 12 verdicts.
    approval.approvedPaths.insert(h + "/zz-orphan");
    // Changed after approvalOf has collected the paths, so this one was never approved. new.log
    // stays approved, as the running-app candidate needs it to be.
    approval.candidates.back().paths = {h + "/Projects/app/unlisted"};
    auto noScan = approval;
    noScan.reportScannedAt.reset();
    auto executor = make();

    auto plan = executor->plan(approval);
    std::vector<std::string> reasons;
    // An allowed verdict has no refusal text, so a word is put in its place to keep the positions
    // aligned.
    for (const auto& s : plan.steps) reasons.push_back(s.verdict.refusal().value_or("allowed"));
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "Orvel never runs system commands; copy the command to Terminal",
                           "Permanent removal was not approved",
                           "Only safe, self-regenerating caches can be deleted permanently",
                           "com.microsoft.VSCode is running. Quit it first, then try again.",
                           "This is one of your main folders (Documents) itself",
                           "No longer exists; skipped",
                           "Not in the list of cache folders Orvel may empty",
                           "Not a plain folder",
                           "Inside a protected path",
                           "allowed",
                           "You did not approve this path",
                           "Approved, but not a path of any candidate. Ignored.",
                       }));
    EXPECT_EQ(plan.steps.back().candidateID, "(none)");
    // There is no candidate to take an action from, so the step gets one that does nothing.
    EXPECT_EQ(plan.steps.back().action, ReclaimAction::reportOnly);
    // Steps 0 and 9 name the same file, old.log. Refused step 0 is not measured and shows 0 bytes;
    // allowed step 9 shows its size.
    EXPECT_EQ(plan.steps[0].bytes, 0);
    EXPECT_GT(plan.steps[9].bytes, 0);

    // Step 9 is the one to look at, since it was allowed before: the missing scan time is the only
    // difference.
    EXPECT_EQ(executor->plan(noScan).steps[9].verdict.refusal(),
              "No scan time recorded, so changes since the scan cannot be ruled out");
    auto stale = approval;
    // The files were written moments ago, so a scan from an hour before is older than their last
    // change.
    stale.reportScannedAt = Clock::now() - std::chrono::hours(1);
    EXPECT_EQ(executor->plan(stale).steps[9].verdict.refusal(), "Changed since the scan; scan again to review it");

    // With permanent removal approved, the candidate gets past the refusal seen above and meets
    // the next one: emptying accepts the Trash folder and no other.
    auto withPermanent = approvalOf({candidate("empty", {h + "/Projects/app/deep"}, ReclaimAction::emptyTrash)},
                                    ReclaimMode::recoverable, true);
    EXPECT_EQ(executor->plan(withPermanent).steps[0].verdict.refusal(), "Only your own Trash folder can be emptied");
}

TEST_F(ExecutorTest, SizeWarningAndLinksMeasureNothing) {
    home.file("Projects/app/one", 1).folder("Projects/big").file("Projects/big/data", 200000);
    home.link("Projects/app/biglink", h + "/Projects/big");
    // The size in use on disk, in the 512-byte units of st_blocks, and not the length of 1 byte.
    // The expected text has to use the same measure as the plan.
    const int64_t now = orvel::platform::lstatPath(h + "/Projects/app/one")->st_blocks * 512;
    auto executor = make();
    // Plans the same file again with a made-up scanned size, so the warning depends on that number
    // alone.
    auto withScanned = [&](int64_t scanned) {
        auto c = candidate("c", {h + "/Projects/app/one"}, ReclaimAction::moveToTrash);
        c.bytes = scanned;
        return executor->plan(approvalOf({c})).steps[0].warning;
    };
    // (now + 2) / 3 is a third rounded up. With now = 4096 it is 1366, and 3 × 1366 = 4098 is not
    // below 4096, so there is no warning. One less, 1365, gives 4095 and brings the warning below.
    EXPECT_FALSE(withScanned((now + 2) / 3)); // three times it is at least the new size
    EXPECT_EQ(withScanned((now + 2) / 3 - 1), "Size now differs a lot from the scan (scanned " +
                                                  std::to_string((now + 2) / 3 - 1) + " bytes, now " +
                                                  std::to_string(now) + " bytes).");
    auto link = candidate("l", {h + "/Projects/app/biglink"}, ReclaimAction::moveToTrash);
    // Trashing a link moves the link and leaves its target, so the 200000 bytes behind it do not
    // count.
    auto step = executor->plan(approvalOf({link})).steps[0];
    EXPECT_TRUE(step.verdict.isAllowed());
    EXPECT_EQ(step.bytes, 0);
}

TEST_F(ExecutorTest, BatchesMoveToTheTrashAndUndoPutsBack) {
    home.file("Projects/app/a.log", 5000)
        .file("Projects/app/b.log", 3000)
        .file("Library/Caches/Example/one", 10)
        .file("Library/Caches/Example/two", 10)
        .folder("Library/Caches/Example/sub");
    auto files = candidate("files", {h + "/Projects/app/a.log", h + "/Projects/app/b.log"}, ReclaimAction::moveToTrash);
    auto cache = candidate("cache", {h + "/Library/Caches/Example"}, ReclaimAction::deleteCacheContents);
    auto approval = approvalOf({files, cache});
    // Each item is larger than this limit, and an item is not split, so each gets a batch of its
    // own: one for the cache folder and two for the files.
    approval.batchMaxBytes = 1;
    auto executor = make();
    auto batches = executor->planBatches(approval);
    ASSERT_EQ(batches.size(), 3u);
    // executeBatch works on the batches stored in the approval, so the planned ones must be put
    // there first.
    approval.batches = batches;

    std::vector<std::string> progress;
    std::vector<ReclaimReceipt> receipts;
    for (int64_t i = 0; i < 3; ++i)
        receipts.push_back(
            executor->executeBatch(approval, i, [&](const std::string& line) { progress.push_back(line); }));
    // The cache comes first although it was listed second, so receipts[0] below belongs to the
    // cache and the other two to the files.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Moving cache title to the Trash…", "Moving files title to the Trash…",
                                        "Moving files title to the Trash…"}));
    for (const auto& r : receipts) {
        EXPECT_EQ(outcomes(r.results), std::vector<std::string>{"trashed"});
        EXPECT_EQ(r.batchCount, 3);
        EXPECT_EQ(r.runID, "RUN");
        // batchNumber counts from 1, while the index given to executeBatch counts from 0.
        EXPECT_EQ(r.notes.at(0), "Batch " + std::to_string(*r.batchNumber) + " of 3.");
        EXPECT_EQ(r.notes.at(1), "Items moved to the Trash can be put back with Undo until the Trash is emptied.");
    }
    const auto& cacheResult = receipts[0].results[0];
    // The contents of a cache folder move and the folder stays, so the places in the Trash are
    // kept per child. The step as a whole has no single place, which is why trashURL is empty.
    ASSERT_TRUE(cacheResult.children);
    EXPECT_EQ(cacheResult.children->size(), 3u);
    EXPECT_FALSE(cacheResult.outcome.trashURL());
    EXPECT_EQ(*receipts[0].bytesMoved, cacheResult.step.bytes);
    EXPECT_TRUE(std::filesystem::is_empty(h + "/Library/Caches/Example"));
    EXPECT_FALSE(lexists(h + "/Projects/app/a.log"));
    // The items are where the freedesktop Trash keeps them, with their info files.
    EXPECT_EQ(orvel::platform::Trash(std::vector<std::string>{}).list().size(), 5u);

    auto stored = executor->receipts();
    ASSERT_EQ(stored.size(), 3u);
    // The newest receipt comes first, so stored[0] is the third run and stored[2] the first.
    EXPECT_EQ(stored[0].id, receipts[2].id);

    auto undone = executor->undo(receipts[0].id);
    // A successful put-back is reported as skipped with a text, because the outcome kinds have
    // none for restored. The restored field is what tells it from a step that did nothing.
    EXPECT_EQ(outcomes(undone),
              std::vector<std::string>{"skipped: Restored 3 items to " + h + "/Library/Caches/Example"});
    EXPECT_TRUE(lexists(h + "/Library/Caches/Example/sub"));
    auto again = executor->undo(receipts[0].id);
    // The restored mark was saved by the first undo, so a second one changes nothing and does not
    // fail.
    EXPECT_EQ(outcomes(again), std::vector<std::string>{"skipped: Already restored"});
    auto file = executor->undo(receipts[1].id);
    EXPECT_EQ(file[0].restored, true);
    EXPECT_TRUE(lexists(file[0].step.path));
    // Index 2 is the cache run, the oldest. All of its children are back, so nothing is left to
    // offer.
    EXPECT_FALSE(executor->receipts()[2].hasRestorable());
    // An unknown id gives an empty list and not an error.
    EXPECT_TRUE(executor->undo("no such id").empty());
}

TEST_F(ExecutorTest, PermanentCacheContentsAndTheTrashStep) {
    home.file("Library/Caches/Example/one", 10).file("Library/Caches/Example/two", 10).file("Projects/app/x.log");
    auto cache = candidate("cache", {h + "/Library/Caches/Example"}, ReclaimAction::deleteCacheContents);
    auto executor = make();
    // Permanent removal needs both the mode and the separate permission.
    auto receipt = executor->execute(approvalOf({cache}, ReclaimMode::permanent, true), {});
    EXPECT_EQ(outcomes(receipt.results), std::vector<std::string>{"deleted"});
    EXPECT_EQ(receipt.bytesFreedEstimate, receipt.results[0].step.bytes);
    EXPECT_EQ(receipt.notes, std::vector<std::string>{
                                 "Permanently deleted items cannot be restored. They are caches that the app rebuilds "
                                 "by itself."});
    EXPECT_TRUE(std::filesystem::is_empty(h + "/Library/Caches/Example"));
    EXPECT_EQ(
        outcomes(executor->undo(receipt.id)),
        std::vector<std::string>{"skipped: Permanently deleted caches cannot be restored; the app rebuilds them"});

    auto trashed =
        executor->execute(approvalOf({candidate("f", {h + "/Projects/app/x.log"}, ReclaimAction::moveToTrash)}), {});
    ASSERT_EQ(outcomes(trashed.results), std::vector<std::string>{"trashed"});
    auto size = executor->trashSize();
    // One item, namely x.log: the permanently removed cache children never went through the Trash.
    EXPECT_EQ(size.itemCount, 1);
    EXPECT_GT(*size.bytes, 0);

    // Emptying is approved with allowPermanent while the mode stays recoverable. Without that
    // permission the plan refuses it, as the plan test shows.
    auto empty = candidate("trash", {executor->trashFolderPath()}, ReclaimAction::emptyTrash);
    auto emptied = executor->execute(approvalOf({empty}, ReclaimMode::recoverable, true), {});
    EXPECT_EQ(outcomes(emptied.results), std::vector<std::string>{"deleted"});
    EXPECT_TRUE(std::filesystem::is_empty(executor->trashFolderPath()));
    // The info files have to go together with the items; one left behind would describe something
    // that no longer exists.
    EXPECT_TRUE(std::filesystem::is_empty(temp.dataHome() + "/Trash/info"));
    EXPECT_EQ(executor->trashSize(), (TrashSizeResult{0, 0, std::nullopt}));
    // The same approval can run again: an empty Trash is a skipped step, not a failure.
    auto again = executor->execute(approvalOf({empty}, ReclaimMode::recoverable, true), {});
    EXPECT_EQ(outcomes(again.results), std::vector<std::string>{"skipped: Already empty"});
}

TEST_F(ExecutorTest, LeftoversAreListedThreeAtATime) {
    home.file("Library/Caches/Example/ok");
    for (const char* name : {"a.sqlite", "b.sqlite", "c.sqlite", "d.sqlite"})
        home.file(std::string("Library/Caches/Example/") + name);
    // The byte 0xFF is never valid in UTF-8, and a receipt is stored as JSON text. A name that
    // cannot be written down could not be found again by undo, so the item is left where it is.
    home.file(std::string("Library/Caches/Example/bad\xff"));
    auto cache = candidate("cache", {h + "/Library/Caches/Example"}, ReclaimAction::deleteCacheContents);
    auto receipt = make()->execute(approvalOf({cache}), {});
    const std::string db = ": This is a database file that apps depend on";
    // Six items: ok moves and five stay. The first three in name order are a.sqlite, b.sqlite and
    // the bad name, so c.sqlite and d.sqlite fall under "…". The bad byte is shown as the Unicode
    // replacement character.
    EXPECT_EQ(outcomes(receipt.results),
              std::vector<std::string>{"failed: Moved 1 of 6 items to the Trash. Left in place: a.sqlite" + db +
                                       "; b.sqlite" + db +
                                       "; bad\xEF\xBF\xBD: Its name cannot be recorded, so it "
                                       "stays in place; …"});
    ASSERT_TRUE(receipt.results[0].children);
    EXPECT_EQ(receipt.results[0].children->size(), 1u);
    // The moved bytes are a share by number of items, one of six here, and not a new measurement
    // of what moved.
    EXPECT_EQ(*receipt.bytesMoved, receipt.results[0].step.bytes / 6);
}

// One run trashes seven files, and then each is disturbed in its own way. The order of names in
// both loops is the order of the expected sentences below, so they must change together.
TEST_F(ExecutorTest, UndoExplainsWhatItCouldNotPutBack) {
    for (const char* name : {"restored", "taken", "emptied", "reused", "parentgone/item", "url", "noidentity"})
        home.file(std::string("Projects/app/") + name, 1);
    std::vector<ReclaimCandidate> list;
    for (const char* name : {"restored", "taken", "emptied", "reused", "parentgone/item", "url", "noidentity"})
        list.push_back(candidate(name, {h + "/Projects/app/" + name}, ReclaimAction::moveToTrash));
    // Never existed, so its step moves nothing and undo has nothing to put back. It has no place
    // in the Trash either, so trashPath(7) must not be called.
    list.push_back(candidate("missing", {h + "/Projects/app/missing"}, ReclaimAction::moveToTrash));
    auto executor = make();
    auto receipt = executor->execute(approvalOf(list), {});
    ASSERT_EQ(receipt.results.size(), 8u);
    auto trashPath = [&](size_t i) { return *receipt.results[i].outcome.trashURL(); };
    home.file("Projects/app/taken");
    std::filesystem::remove(trashPath(2));
    // Made before the old one goes, so it cannot get the freed inode number.
    orvel::test::writeFile(trashPath(3) + ".new", "another file under the old name");
    // The new file carries the same name as the old one, so a check by name alone would put back
    // the wrong content.
    std::filesystem::remove(trashPath(3));
    std::filesystem::rename(trashPath(3) + ".new", trashPath(3));
    // The item itself is still in the Trash, but its folder is gone, and undo does not make it
    // again.
    std::filesystem::remove_all(h + "/Projects/app/parentgone");
    // An older receipt may hold the Trash place as a file URL; one may lack an identity.
    orvel::reclaim::ReclaimJournal(ReclaimJournal::defaultPath()).mutate([&](auto& stored) {
        auto& results = stored.back().results;
        results[5].outcome = StepOutcome::trashed("file://" + trashPath(5));
        // With no identity there is nothing to compare with, and the item is put back on its place
        // alone. The result for noidentity below shows this.
        results[6].identity.reset();
    });

    auto undone = executor->undo(receipt.id);
    EXPECT_EQ(outcomes(undone),
              (std::vector<std::string>{
                  "skipped: Restored to " + h + "/Projects/app/restored",
                  "failed: Something is already at the original location; Orvel never overwrites",
                  "failed: It is no longer in the Trash (emptied or moved)",
                  "failed: The item in the Trash is no longer the one Orvel moved (the Trash was emptied and the name "
                  "reused). Not restored",
                  "failed: The original folder no longer exists",
                  "skipped: Restored to " + h + "/Projects/app/url",
                  "skipped: Restored to " + h + "/Projects/app/noidentity",
                  "skipped: Nothing was removed by this step",
              }));
    // The foreign file must still be in the Trash, neither moved nor removed.
    EXPECT_EQ(orvel::test::readFile(trashPath(3)), "another file under the old name");
    auto stored = executor->receipts()[0].results;
    EXPECT_EQ(stored[0].restored, true);
    // A failed put-back leaves no mark, so it can be tried again once the place is free.
    EXPECT_FALSE(stored[1].restored);
    EXPECT_EQ(outcomes(executor->undo(receipt.id))[0], "skipped: Already restored");
}

TEST_F(ExecutorTest, ARestoreNeverReplacesWhatAppearedMeanwhile) {
    home.file("Projects/app/item", 1);
    auto executor = make();
    auto receipt =
        executor->execute(approvalOf({candidate("c", {h + "/Projects/app/item"}, ReclaimAction::moveToTrash)}), {});
    // Something lands at the original place after undo looked and before the move back.
    trasher->beforeRestore = [](const std::string&, const std::string& to) { orvel::test::writeFile(to, "new"); };
    auto undone = executor->undo(receipt.id);
    ASSERT_EQ(undone[0].outcome.kind(), StepOutcome::Kind::failed);
    // The newcomer keeps its content, and the old item stays in the Trash, where a later undo can
    // still find it.
    EXPECT_EQ(orvel::test::readFile(h + "/Projects/app/item"), "new");
    EXPECT_TRUE(lexists(*receipt.results[0].outcome.trashURL()));
}

TEST_F(ExecutorTest, CancellingSkipsTheRest) {
    for (int i = 0; i < 5; ++i) home.file("Projects/app/f" + std::to_string(i));
    std::vector<ReclaimCandidate> list;
    for (int i = 0; i < 5; ++i)
        list.push_back(candidate("c" + std::to_string(i), {h + "/Projects/app/f" + std::to_string(i)},
                                 ReclaimAction::moveToTrash));
    auto cancel = CancelFlag::make();
    int lines = 0;
    auto receipt = make()->execute(
        approvalOf(list),
        [&](const std::string&) {
            // A progress line is sent as a step begins. Cancelling on the second line does not
            // stop that step: f1 still moves, and f2 to f4 are skipped, because the flag is looked
            // at between steps.
            if (++lines == 2) cancel.cancel();
        },
        cancel);
    EXPECT_EQ(outcomes(receipt.results),
              (std::vector<std::string>{"trashed", "trashed", "skipped: Cancelled before this step ran",
                                        "skipped: Cancelled before this step ran",
                                        "skipped: Cancelled before this step ran"}));
    EXPECT_EQ(receipt.notes.at(0), "Cancelled. Items already processed stay processed; the rest were left untouched.");
    EXPECT_TRUE(lexists(h + "/Projects/app/f2"));
}

// Two executors compete for one home. The first is held inside its move by the gates, which makes
// the overlap certain and not a matter of timing.
TEST_F(ExecutorTest, OneCleanUpAtATimeAcrossExecutors) {
    home.file("Projects/app/slow").file("Projects/app/other");
    orvel::test::Gate entered;
    orvel::test::Gate release;
    trasher->beforeTrash = [&](const std::string&) {
        // Tells the test that the first run is under way, then holds it there until the test opens
        // release.
        entered.open();
        EXPECT_TRUE(release.wait()) << "the test never released the first run";
    };
    auto first = make();
    std::thread running([&] {
        first->execute(approvalOf({candidate("c", {h + "/Projects/app/slow"}, ReclaimAction::moveToTrash)}), {});
    });
    ASSERT_TRUE(entered.wait()) << "the first run never reached the Trash";
    // A separate object, so a lock kept inside one executor would not be enough to pass this test.
    auto second = make();
    auto approval = approvalOf({candidate("d", {h + "/Projects/app/other"}, ReclaimAction::moveToTrash)});
    // Returns at once with a skipped result; it does not wait for the first run to end.
    auto busy = second->execute(approval, {});
    EXPECT_EQ(outcomes(busy.results), std::vector<std::string>{"skipped: Another clean-up is already running"});
    EXPECT_EQ(busy.notes, std::vector<std::string>{"Nothing was changed."});
    // Planning changes nothing and still works during a clean-up.
    EXPECT_EQ(second->plan(approval).steps.size(), 1u);
    release.open();
    running.join();
    // Only the first run is recorded. The refused one left no receipt behind.
    EXPECT_EQ(second->receipts().size(), 1u);
    EXPECT_TRUE(lexists(h + "/Projects/app/other"));
}

TEST_F(ExecutorTest, BatchEdges) {
    home.file("Projects/app/a", 1).file("Projects/app/b", 1);
    auto a = candidate("a", {h + "/Projects/app/a"}, ReclaimAction::moveToTrash);
    auto b = candidate("b", {h + "/Projects/app/b"}, ReclaimAction::moveToTrash);
    auto executor = make();
    auto approval = approvalOf({a, b});
    // Under the default limit both small files fit into one batch, so index 1 below does not
    // exist.
    approval.batches = executor->planBatches(approval);
    ASSERT_EQ(approval.batches->size(), 1u);
    // Index 1 is shown to the user as batch 2. No receipt is saved for it, since no step was run.
    auto none = executor->executeBatch(approval, 1);
    EXPECT_TRUE(none.results.empty());
    EXPECT_EQ(none.notes, std::vector<std::string>{"There is no batch 2. Nothing was changed."});
    EXPECT_TRUE(executor->receipts().empty());

    // Lowered after planning, so the batch that used to fit is now over the limit. This adds a
    // note but does not stop the run.
    approval.batchMaxBytes = 1;
    // Built by hand and pushed into the planned batch, to show that the run checks the steps again
    // and does not rely on planBatches to have kept this one out.
    PlanStep trashStep;
    trashStep.candidateID = "t";
    trashStep.path = executor->trashFolderPath();
    trashStep.action = ReclaimAction::emptyTrash;
    (*approval.batches)[0].steps.push_back(trashStep);
    auto narrowed = approval;
    narrowed.candidates = {a, b, candidate("t", {trashStep.path}, ReclaimAction::emptyTrash)};
    narrowed.approvedPaths.insert(trashStep.path);
    // The stored step still carries the id "b", which no candidate has any more. It is skipped
    // although its path is still approved.
    narrowed.candidates[1].id = "renamed";
    auto receipt = executor->executeBatch(narrowed, 0);
    EXPECT_EQ(outcomes(receipt.results)[1], "skipped: Not part of this approval any more");
    EXPECT_EQ(outcomes(receipt.results)[2],
              "skipped: Emptying the Trash is its own separate step and is never part of a batch");
    // The figure is the size of step 0 alone; the two skipped steps add nothing to it.
    EXPECT_EQ(receipt.notes.at(1), "This batch is now larger than planned (" +
                                       std::to_string(receipt.results[0].step.bytes) +
                                       " bytes against a limit of 1); the items changed size since the plan.");
}

TEST_F(ExecutorTest, NothingMovesWhenTheReceiptCannotBeSaved) {
    home.file("Projects/app/a");
    // A plain file stands where the journal's folder should be, so creating the folder fails
    // whatever rights the user has.
    orvel::test::writeFile(temp.root() + "/blocker", "");
    auto executor = make(temp.root() + "/blocker/receipts.json");
    auto receipt =
        executor->execute(approvalOf({candidate("a", {h + "/Projects/app/a"}, ReclaimAction::moveToTrash)}), {});
    ASSERT_EQ(receipt.results.size(), 1u);
    // Only the beginning is compared, since the reason after it comes from the system.
    EXPECT_TRUE(receipt.results[0].outcome.text().starts_with("Could not save this receipt: "));
    EXPECT_EQ(receipt.notes, std::vector<std::string>{"Nothing was changed."});
    // The receipt is saved before the first move, so a journal that cannot be written leaves the
    // disk as it was.
    EXPECT_TRUE(lexists(h + "/Projects/app/a"));
}

// A run killed half-way leaves a receipt that undo understands.
TEST_F(ExecutorTest, AKilledRunLeavesAUsableReceipt) {
    std::vector<ReclaimCandidate> list;
    for (int i = 0; i < 3; ++i) {
        home.file("Projects/app/k" + std::to_string(i));
        list.push_back(candidate("k" + std::to_string(i), {h + "/Projects/app/k" + std::to_string(i)},
                                 ReclaimAction::moveToTrash));
    }
    // The child ends as it starts its third move: k0 and k1 are in the Trash, and k2 is still in
    // its place.
    ASSERT_TRUE(runKilledAt(3, approvalOf(list)));
    auto executor = make();
    auto stored = executor->receipts();
    ASSERT_EQ(stored.size(), 1u);
    // A step that never ran reads as cancelled, because the receipt is stored with that outcome
    // before the step starts.
    EXPECT_EQ(outcomes(stored[0].results),
              (std::vector<std::string>{"trashed", "trashed", "skipped: Cancelled before this step ran"}));
    auto undone = executor->undo(stored[0].id);
    EXPECT_EQ(undone[0].restored, true);
    EXPECT_EQ(undone[1].restored, true);
    EXPECT_TRUE(lexists(h + "/Projects/app/k0") && lexists(h + "/Projects/app/k1") && lexists(h + "/Projects/app/k2"));
}

// Killed inside a long cache folder, a run leaves the children moved up to its
// last checkpoint in the receipt (every 500 or 2 s, later when saving is slow); undo puts them back.
TEST_F(ExecutorTest, AKilledRunInsideACacheFolderLeavesItsChildrenInTheReceipt) {
    const std::string folder = h + "/Library/Caches/Big";
    // Counting from 1000 gives names of equal length, c1000 to c1599, so name order and number
    // order agree.
    for (int i = 0; i < 600; ++i) home.file("Library/Caches/Big/c" + std::to_string(1000 + i));
    // The whole folder is one step, so the count is of children here: 550 have moved when the
    // child ends.
    ASSERT_TRUE(runKilledAt(551, approvalOf({candidate("cache", {folder}, ReclaimAction::deleteCacheContents)})));
    auto executor = make();
    auto stored = executor->receipts();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].results.at(0).children);
    const size_t kept = stored[0].results[0].children->size();
    // How many children the last checkpoint caught depends on timing, so the test takes the number
    // from the receipt and checks its range alone.
    ASSERT_GT(kept, 0u);
    ASSERT_LE(kept, 550u);
    EXPECT_EQ(outcomes(stored[0].results)[0],
              "failed: Moved " + std::to_string(kept) + " of 600 items to the Trash. Left in place: cancelled");
    EXPECT_EQ(outcomes(executor->undo(stored[0].id))[0],
              "skipped: Restored " + std::to_string(kept) + " items to " + folder);
    auto count = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    // 600 − 550 = 50 children never moved, and undo adds the recorded ones. With a checkpoint at
    // 500, the folder holds 550 and the last 50 stay in the Trash.
    EXPECT_EQ(static_cast<size_t>(count), 50 + kept);
}

// Writes a file of `bytes` at `path` until it gets the inode number `wanted`
// (a file system hands out a freed number again); false when it never does.
bool recreateWithInode(const std::string& path, ino_t wanted, size_t bytes, const std::string& spare) {
    // Must be on the same file system as path, because the rename below does not work across file
    // systems.
    std::filesystem::create_directories(spare);
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The size is the same at each try, so neither name, size nor inode number can tell the
        // new file from the old one.
        orvel::test::writeFile(path, std::string(bytes, 'n'));
        if (orvel::platform::lstatPath(path)->st_ino == wanted) return true;
        // Kept aside, so the next file cannot get the same wrong number.
        std::filesystem::rename(path, spare + "/" + std::to_string(attempt));
    }
    return false;
}

// A trashed report.pdf is emptied elsewhere and a new report.pdf of the same
// size lands under its name with the freed inode number: neither undo nor
// the Trash card's emptying may take it for the item they know.
TEST_F(ExecutorTest, AReusedInodeNumberIsAnotherItem) {
    auto executor = make();
    // Another process may take the freed number first: a few tries.
    std::optional<ReclaimReceipt> receipt;
    std::string inTrash;
    for (int attempt = 0; attempt < 5 && !receipt; ++attempt) {
        // A new name for each try keeps the receipts of earlier tries apart from the one that is
        // used.
        const std::string name = "Projects/app/report" + std::to_string(attempt) + ".pdf";
        home.file(name, 4000);
        auto run = executor->execute(approvalOf({candidate("r", {h + "/" + name}, ReclaimAction::moveToTrash)}), {});
        ASSERT_EQ(outcomes(run.results), std::vector<std::string>{"trashed"});
        inTrash = *run.results[0].outcome.trashURL();
        // Read while the file is still there; removing it on the next line is what frees the
        // number.
        const ino_t first = orvel::platform::lstatPath(inTrash)->st_ino;
        std::filesystem::remove(inTrash);
        if (recreateWithInode(inTrash, first, 4000, temp.root() + "/spare" + std::to_string(attempt))) receipt = run;
    }
    // Reuse of inode numbers is up to the file system. Without it the case cannot be set up, which
    // is no failure.
    if (!receipt) GTEST_SKIP() << "this file system did not hand out a freed inode number again";
    EXPECT_EQ(outcomes(executor->undo(receipt->id)),
              std::vector<std::string>{"failed: The item in the Trash is no longer the one Orvel moved (the Trash "
                                       "was emptied and the name reused). Not restored"});
    // The original place stays empty, so the foreign file was not put there under the old name.
    EXPECT_FALSE(lexists(receipt->results[0].step.path));

    TrashEmptier emptier;
    std::vector<TrashEntry> listed;
    // The entry is kept from before the next swap. Its stored identity is what empty() has to
    // compare with the file it finds later.
    for (const auto& entry : emptier.list().entries)
        if (entry.path == inTrash) listed.push_back(entry);
    ASSERT_EQ(listed.size(), 1u);
    bool reused = false;
    for (int attempt = 0; attempt < 5 && !reused; ++attempt) {
        // The failed try moved its last file aside, so the name is free. A new file is written and
        // its identity put into the entry, so that the entry again describes what is there before
        // the swap.
        if (attempt > 0) {
            orvel::test::writeFile(inTrash, std::string(4000, 'o'));
            listed[0].identity = orvel::platform::identityOf(inTrash)->text();
        }
        const ino_t before = orvel::platform::lstatPath(inTrash)->st_ino;
        std::filesystem::remove(inTrash);
        reused = recreateWithInode(inTrash, before, 4000, temp.root() + "/again" + std::to_string(attempt));
    }
    if (!reused) GTEST_SKIP() << "this file system did not hand out a freed inode number again";
    const auto emptied = emptier.empty(listed);
    // Nothing is deleted. The list is out of date, and the file now under that name was never
    // shown to the user.
    EXPECT_EQ(emptied.deletedCount, 0);
    ASSERT_EQ(emptied.failures.size(), 1u);
    EXPECT_EQ(emptied.failures[0].reason, "Changed since the list was made");
    EXPECT_TRUE(lexists(inTrash));
}

TEST_F(ExecutorTest, AFolderSwappedForALinkAfterTheCheckMovesNothing) {
    // Both folders hold a file called item. If the move followed the new link it would succeed,
    // but with the wrong file.
    home.file("Projects/app/dir/item").file("Elsewhere/item");
    // Between the last check and the move, the folder becomes a link to another place.
    trasher->beforeTrash = [&](const std::string&) {
        std::filesystem::rename(h + "/Projects/app/dir", h + "/Projects/app/moved");
        std::filesystem::create_directory_symlink(h + "/Elsewhere", h + "/Projects/app/dir");
    };
    auto receipt =
        make()->execute(approvalOf({candidate("c", {h + "/Projects/app/dir/item"}, ReclaimAction::moveToTrash)}), {});
    // A failed step is the right end here: neither the linked item nor the one in the renamed
    // folder has moved.
    EXPECT_EQ(receipt.results[0].outcome.kind(), StepOutcome::Kind::failed);
    EXPECT_TRUE(lexists(h + "/Elsewhere/item"));
    EXPECT_TRUE(lexists(h + "/Projects/app/moved/item"));
}

} // namespace

namespace {

// A volume (one file) is mounted inside an item at every place a removal or a
// move could reach; whichever way the item goes, the mounted file stays, and
// the item is reported as not wholly handled.
void ExecutorTest::everyWayLeavesWhatIsMountedInside(
    const std::function<void(const std::vector<std::string>&)>& mount) {
    // The file behind the mount points. Its content is read again after each removal or move,
    // since deleting it through a mount point would delete it here as well.
    const std::string outside = temp.root() + "/outside";
    orvel::test::writeFile(outside + "/keep.txt", "mine");
    home.folder("Library/Caches/Perm/sub/mnt").file("Library/Caches/Perm/other.bin");
    // Three shapes in one folder: m is itself a mount point, box has one inside, and plain.bin has
    // none and is the one that may move.
    home.folder("Library/Caches/Soft/m").folder("Library/Caches/Soft/box/mnt").file("Library/Caches/Soft/plain.bin");
    home.folder("Projects/app/holder/mnt").file("Projects/app/holder/own.txt");
    home.folder("Projects/t1/mnt").file("Projects/t1/own.txt");
    // Trashed before anything is mounted, because a folder with a mount inside would be refused.
    // The mount point is then inside the Trash, where the emptying below meets it.
    const std::string t1 = orvel::platform::Trash().moveToTrash(h + "/Projects/t1").trashedPath;
    mount({h + "/Library/Caches/Perm/sub/mnt", h + "/Library/Caches/Soft/m", h + "/Library/Caches/Soft/box/mnt",
           h + "/Projects/app/holder/mnt", t1 + "/mnt"});
    // Reads the file by its outside path, so the answer does not depend on the mounts still being
    // there.
    auto kept = [&] { return orvel::test::readFile(outside + "/keep.txt") == "mine"; };
    auto executor = make();
    const auto cache = ReclaimAction::deleteCacheContents;

    // other.bin goes and sub stays because of sub/mnt, hence 1 of 2.
    auto permanent = executor->execute(
        approvalOf({candidate("perm", {h + "/Library/Caches/Perm"}, cache)}, ReclaimMode::permanent, true), {});
    EXPECT_EQ(outcomes(permanent.results),
              std::vector<std::string>{"failed: Removed 1 of 2 items. Left in place: sub: On a different volume"});
    EXPECT_TRUE(kept());
    auto soft = executor->execute(approvalOf({candidate("soft", {h + "/Library/Caches/Soft"}, cache)}), {});
    EXPECT_EQ(outcomes(soft.results), std::vector<std::string>{"failed: Moved 1 of 3 items to the Trash. Left in "
                                                               "place: box: On a different volume; m: On a "
                                                               "different volume"});
    EXPECT_TRUE(kept());
    // Moving one folder is all or nothing: own.txt would have been free to go, but it stays with
    // the rest.
    auto moved = executor->execute(
        approvalOf({candidate("holder", {h + "/Projects/app/holder"}, ReclaimAction::moveToTrash)}), {});
    EXPECT_EQ(outcomes(moved.results), std::vector<std::string>{"failed: On a different volume"});
    EXPECT_TRUE(lexists(h + "/Projects/app/holder/own.txt"));
    EXPECT_TRUE(kept());

    TrashEmptier emptier;
    std::vector<TrashEntry> listed;
    for (const auto& entry : emptier.list().entries)
        if (entry.path == t1) listed.push_back(entry);
    ASSERT_EQ(listed.size(), 1u);
    // Emptying works inside the folder instead. It removes own.txt and stops at the mount, so t1
    // is partly gone and still reported as a failure.
    auto emptied = emptier.empty(listed);
    ASSERT_EQ(emptied.failures.size(), 1u);
    EXPECT_EQ(emptied.failures[0].reason, "On a different volume");
    EXPECT_FALSE(lexists(t1 + "/own.txt"));
    EXPECT_TRUE(kept());
    // The same through the executor's own step, which has to name the entry that stayed.
    auto step =
        executor->execute(approvalOf({candidate("trash", {executor->trashFolderPath()}, ReclaimAction::emptyTrash)},
                                     ReclaimMode::recoverable, true),
                          {});
    ASSERT_EQ(step.results.size(), 1u);
    EXPECT_NE(step.results[0].outcome.text().find("t1: On a different volume"), std::string::npos)
        << step.results[0].outcome.text();
    EXPECT_TRUE(kept());
    // The Trash's own empty() must stop at the mount too, without the executor or TrashEmptier in
    // front of it.
    auto all = orvel::platform::Trash(std::vector<std::string>{}).empty();
    EXPECT_EQ(all.failed, 1);
    EXPECT_TRUE(kept());
}

TEST_F(ExecutorTest, NothingMountedInsideIsRemovedOrTrashed) {
    // Runs the body in a child process with its own mounts, so they vanish with it. The result is
    // empty when the system does not allow this, and otherwise says whether the checks in the
    // child passed.
    auto outcome = orvel::test::runWithPrivateMounts([&] {
        everyWayLeavesWhatIsMountedInside([&](const std::vector<std::string>& points) {
            // The same outside folder appears at each of the five points, so one keep.txt guards
            // them all.
            for (const auto& point : points) orvel::test::bindMount(temp.root() + "/outside", point);
        });
    });
    if (!outcome) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_TRUE(*outcome);
}

// The same where nothing may be mounted: the paths are declared mount points.
TEST_F(ExecutorTest, NothingDeclaredMountedInsideIsRemovedOrTrashed) {
    // Kept outside the lambda because the declaration lasts as long as this object. Made inside,
    // it would end before the first removal.
    std::optional<orvel::platform::detail::ScopedForeignMounts> declared;
    everyWayLeavesWhatIsMountedInside([&](const std::vector<std::string>& points) {
        declared.emplace(std::set<std::string>(points.begin(), points.end()));
    });
}

} // namespace

namespace {

// Just before the put-back, a folder on the way back becomes a link to a
// folder outside the home: nothing may land there.
TEST_F(ExecutorTest, UndoNeverFollowsAFolderSwappedForALink) {
    // Two folders above the item, so that the one swapped below is not its direct parent: the
    // whole way has to be checked.
    home.file(".cache/tool3/sub/item.bin", 10);
    const std::string outside = temp.root() + "/outside";
    // Gives the link a matching sub folder. Through it the put-back would find a valid target at
    // outside/sub/item.bin, so only a check for links can stop it.
    std::filesystem::create_directories(outside + "/sub");
    auto executor = make();
    auto receipt = executor->execute(
        approvalOf({candidate("c", {h + "/.cache/tool3/sub/item.bin"}, ReclaimAction::moveToTrash)}), {});
    ASSERT_EQ(outcomes(receipt.results), std::vector<std::string>{"trashed"});
    trasher->beforeRestore = [&](const std::string&, const std::string&) {
        std::filesystem::rename(h + "/.cache/tool3", h + "/.cache/tool3.old");
        std::filesystem::create_directory_symlink(outside, h + "/.cache/tool3");
    };
    EXPECT_EQ(outcomes(executor->undo(receipt.id)),
              std::vector<std::string>{std::string("failed: ") + SystemTrasher::linkOnTheWay});
    EXPECT_FALSE(lexists(outside + "/sub/item.bin"));
    // A refused put-back leaves the item in the Trash.
    EXPECT_TRUE(lexists(*receipt.results[0].outcome.trashURL()));
}

// The journal's folder stops taking writes after the second move: the run
// stops before the third, says why, and undo still finds both moved items.
TEST_F(ExecutorTest, AFailedSaveStopsTheRunAndWhatMovedStaysUndoable) {
    std::vector<ReclaimCandidate> list;
    for (const char* name : {"a", "b", "c"}) {
        home.file(std::string("Projects/app/") + name);
        list.push_back(candidate(name, {h + "/Projects/app/" + name}, ReclaimAction::moveToTrash));
    }
    // A folder of its own, so that it can be renamed away without touching anything else.
    const std::string folder = temp.root() + "/journal";
    const std::string journal = folder + "/receipts.json";
    int calls = 0;
    trasher->afterTrashAll = [&](const std::vector<std::string>&) {
        // Each candidate leads to one call, so the second call is the move of b. It has been made
        // by then, but its result is not saved yet.
        if (++calls != 2) return;
        std::filesystem::rename(folder, folder + ".away");
        // A plain file under the folder's name prevents the journal from simply creating the
        // folder again.
        orvel::test::writeFile(folder, "");
    };
    auto receipt = make(journal)->execute(approvalOf(list), {});
    ASSERT_EQ(receipt.results.size(), 3u);
    // b did move, and the result says so although the save after it failed; the error is put on c,
    // which was not started.
    EXPECT_EQ(receipt.results[1].outcome.kind(), StepOutcome::Kind::trashed);
    EXPECT_TRUE(receipt.results[2].outcome.text().starts_with("Could not save this receipt: "))
        << receipt.results[2].outcome.text();
    EXPECT_TRUE(receipt.notes.back().starts_with("Could not save this receipt: "));
    EXPECT_TRUE(lexists(h + "/Projects/app/c"));

    // The journal comes back exactly as it was at the moment of the break, without anything about
    // the end of b's move.
    std::filesystem::remove(folder);
    std::filesystem::rename(folder + ".away", folder);
    auto executor = make(journal);
    auto stored = executor->receipts();
    ASSERT_EQ(stored.size(), 1u);
    auto undone = executor->undo(stored[0].id);
    EXPECT_EQ(undone[0].restored, true);
    // All that is on disk was written before b's move was known to be done. That must be enough
    // for undo to find it in the Trash.
    EXPECT_EQ(undone[1].restored, true);
    EXPECT_TRUE(lexists(h + "/Projects/app/a") && lexists(h + "/Projects/app/b"));
    // An empty Trash shows that both items moved back and were not copied.
    EXPECT_TRUE(orvel::platform::Trash().contents().items.empty());
}

// The journal's disk fills after a run's first save: one item has moved when
// the next save fails. With the disk still full, the receipts show the move
// and undo puts the item back, a rename needing no space. `fill` fills the
// disk; `lift`, when given, frees it while the undo puts back, and the journal
// then keeps the move with its restored mark.
void ExecutorTest::undoOnAFullDisk(const std::string& row, const std::string& journal,
                                   const std::function<void()>& fill, const std::function<void()>& lift) {
    // Each caller gives its own row, so the files of one do not meet those of another.
    const std::string folder = h + "/Projects/" + row;
    std::vector<ReclaimCandidate> list;
    for (const char* name : {"a", "b"}) {
        home.file("Projects/" + row + "/" + name);
        list.push_back(candidate(name, {folder + "/" + name}, ReclaimAction::moveToTrash));
    }
    // Fills the disk right after a has moved, so the next save fails and b is never started.
    trasher->afterTrashAll = [&](const std::vector<std::string>&) { fill(); };
    const auto run = make(journal)->execute(approvalOf(list), {});
    // Cleared so that nothing after the run can fill the disk a second time.
    trasher->afterTrashAll = {};
    ASSERT_EQ(outcomes(run.results).at(0), "trashed");
    ASSERT_TRUE(run.results.at(1).outcome.text().starts_with("Could not save this receipt: "))
        << run.results[1].outcome.text();
    const std::string trashed = *run.results[0].outcome.trashURL();

    // A new executor knows nothing from memory; what it lists comes from the journal as it stands
    // on the full disk.
    auto executor = make(journal);
    const auto stored = executor->receipts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(outcomes(stored[0].results),
              (std::vector<std::string>{"trashed", "skipped: Cancelled before this step ran"}));
    // The stored receipt admits that it is incomplete and counts what had moved, one item here.
    EXPECT_TRUE(stored[0].notes.back().starts_with("This clean-up stopped before its receipt was complete. 1 item"))
        << stored[0].notes.back();
    // Frees the disk after undo has read the receipt and before the item goes back, so the
    // restored mark can be saved.
    if (lift) trasher->beforeRestore = [&](const std::string&, const std::string&) { lift(); };
    EXPECT_EQ(outcomes(executor->undo(stored[0].id)),
              (std::vector<std::string>{"skipped: Restored to " + folder + "/a",
                                        "skipped: Nothing was removed by this step"}));
    trasher->beforeRestore = {};
    EXPECT_TRUE(lexists(folder + "/a"));
    EXPECT_FALSE(lexists(trashed));
    // On a disk that is still full the mark cannot be saved, so the checks of the stored receipt
    // apply only after lift.
    if (!lift) return;
    const auto after = executor->receipts();
    ASSERT_EQ(after.size(), 1u);
    // The outcome remains trashed; that the item is back is told by the restored mark beside it.
    EXPECT_EQ(outcomes(after[0].results).at(0), "trashed");
    EXPECT_EQ(after[0].results[0].restored, true);
    // Once the receipt holds the whole story, the extra file next to the journal has to be gone,
    // or it would be read again later.
    EXPECT_FALSE(lexists(journal + ".intent-" + stored[0].id));
    EXPECT_EQ(outcomes(executor->undo(stored[0].id)).at(0), "skipped: Already restored");
}

TEST_F(ExecutorTest, WhatMovedBeforeTheDiskFilledIsUndoneOnTheFullDisk) {
    const std::string disk = temp.root() + "/disk";
    const auto outcome = orvel::test::runWithPrivateMounts([&] {
        // Holds only the journal. The home and its Trash stay on the other disk, so moving the
        // item back is a rename that takes nothing from this one.
        std::filesystem::create_directories(disk);
        // Refused like the namespace itself: the test is skipped.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) ::_exit(orvel::test::kChildRefused);
        undoOnAFullDisk("tmpfs", disk + "/receipts.json", [&] {
            // O_EXCL makes a second fill fail: the hook is expected to run once, for a.
            const int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const std::string chunk(4096, 'f');
            // Stops at the first write that fails or is cut short, which is when the disk has no
            // room for another chunk.
            while (::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {}
            ::close(fd);
        });
    });
    if (!outcome) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_TRUE(*outcome);
}

// The same with the file size limit at 0 as the disk: every write that would
// grow a file fails, as on a full disk, on any machine.
TEST_F(ExecutorTest, WhatMovedBeforeWritesFailedIsUndoneWhileTheyFail) {
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    auto limit = [&](rlim_t bytes) {
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        const struct rlimit to { bytes, was.rlim_max };
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &to), 0);
    };
    // The first row keeps the limit during undo and the second lifts it as the put-back begins.
    for (const bool lifted : {false, true}) {
        const std::string row = lifted ? "lifted" : "full";
        SCOPED_TRACE(row);
        // The limit holds for the whole process, so it is set in a child that ends afterwards. By
        // default SIGXFSZ would kill that child at the first write past the limit; ignored, the
        // write fails with an error that the journal can handle.
        const int code =
            orvel::test::runForked([] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; },
                                   [&] {
                                       undoOnAFullDisk(
                                           row, temp.root() + "/" + row + "/receipts.json", [&] { limit(0); },
                                           lifted ? std::function<void()>([&] { limit(was.rlim_cur); }) : nullptr);
                                   },
                                   "WhatMovedBeforeWritesFailedIsUndoneWhileTheyFail");
        EXPECT_EQ(code, 0);
    }
}

// Runs killed with SIGKILL at random moments, moving single files and the
// children of a cache folder: whatever a run moved, undo finds and puts back.
// ORVEL_KILL_RUNS sets the runs per kind (200 by hand; a dozen here, on
// smaller fixtures than by hand: ORVEL_KILL_FULL uses 60 files and 2,000 children).
TEST_F(ExecutorTest, KilledAtRandomUndoFindsEverythingThatMoved) {
    const char* wanted = std::getenv("ORVEL_KILL_RUNS");
    const int runs = wanted ? std::atoi(wanted) : 12;
    // Differs from run to run. It is printed with a failure, so that the same kill times can be
    // drawn again.
    const unsigned seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Receipts of earlier rounds stay in the journal. Their ids are kept here over both kinds, so
    // each receipt is undone once and a round handles just its own.
    std::set<std::string> undone;
    int killed = 0;
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "cache children" : "single files");
        const std::string folder = cache ? h + "/Library/Caches/Kill" : h + "/Projects/kill";
        const bool full = std::getenv("ORVEL_KILL_FULL") != nullptr;
        const int count = cache ? (full ? 2000 : 400) : (full ? 60 : 24);
        // Writes the files anew before each run. All of them must be back by then, which the check
        // at the end of each round makes sure of.
        auto setUp = [&] {
            std::filesystem::create_directories(folder);
            for (int i = 0; i < count; ++i) orvel::test::writeFile(folder + "/f" + std::to_string(1000 + i), "x");
            std::vector<ReclaimCandidate> list;
            // One step with many children in one case, many steps with one file in the other:
            // progress is recorded differently in the two.
            if (cache) {
                list.push_back(candidate("cache", {folder}, ReclaimAction::deleteCacheContents));
            } else {
                for (int i = 0; i < count; ++i) {
                    const std::string path = folder + "/f" + std::to_string(1000 + i);
                    list.push_back(candidate(path, {path}, ReclaimAction::moveToTrash));
                }
            }
            return approvalOf(list);
        };
        auto runFor = [&](const ReclaimApproval& approval, std::optional<std::chrono::microseconds> killAfter) {
            const pid_t child = ::fork();
            if (child == 0) {
                make()->execute(approval, {});
                ::_exit(0);
            }
            if (killAfter) {
                // Killing a child that has already ended is harmless, because its process id stays
                // taken until waitpid below collects it.
                std::this_thread::sleep_for(*killAfter);
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            // True only if the signal ended the child. A run that finished first gives false and
            // is not counted as killed.
            return WIFSIGNALED(status);
        };
        auto undoAll = [&] {
            auto executor = make();
            for (const auto& receipt : executor->receipts())
                if (undone.insert(receipt.id).second) executor->undo(receipt.id);
            size_t back = 0;
            // Counts the files that are in place, whether they never moved or were put back.
            for (int i = 0; i < count; ++i) back += lexists(folder + "/f" + std::to_string(1000 + i));
            return back;
        };
        const auto began = std::chrono::steady_clock::now();
        // One run without a kill gives the time span to draw from and shows that undo works on a
        // complete receipt.
        runFor(setUp(), std::nullopt);
        const auto whole =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
        ASSERT_EQ(undoAll(), static_cast<size_t>(count));
        for (int run = 0; run < runs; ++run) {
            const auto approval = setUp();
            // The measured time also covers writing the files, so some draws fall after the child
            // has ended. Those rounds test the undo of a complete run.
            std::uniform_int_distribution<int64_t> at(0, whole.count());
            killed += runFor(approval, std::chrono::microseconds(at(random)));
            // Stops at the first loss, since later rounds would start from a folder with files
            // missing.
            ASSERT_EQ(undoAll(), static_cast<size_t>(count)) << "run " << run;
            const auto left = orvel::platform::Trash().contents(false).items;
            // Looks at it from the other side: an item still in the Trash is one that a run moved
            // without leaving undo a way to find it.
            ASSERT_TRUE(left.empty()) << left.size() << " items in the Trash that undo could not find, run " << run;
        }
    }
    // If each child had ended before its signal, the rounds would have passed without testing an
    // interrupted run.
    EXPECT_GT(killed, 0) << "no run was killed before it ended";
}

} // namespace
