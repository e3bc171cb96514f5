/*
 * Drives ReclaimModel through a whole clean-up: selecting, reviewing a plan, running batches,
 * emptying the Trash and undoing. Most tests use the fake executor and read back both the model's
 * state and the approvals the executor was given; the last uses the real executor on files in a
 * temporary home. Plans, runs and undos can finish after the call that started them has returned,
 * so the tests wait for the state they lead to before checking it. The holds keep such work
 * pending where a test looks at the model in between.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/pages/reclaim/reclaim_fixture.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/trash_mover.h"

using namespace orvel;
using app::ReclaimModel;
using Phase = app::ReclaimModel::Phase;
using reclaim::ReclaimAction;
using reclaim::ReclaimRisk;
using test::candidate;
using test::ReclaimFixture;
using test::qt::waitUntil;

namespace {

constexpr int64_t GB = 1'000'000'000;

// Waits until the model is not planning and nothing it asked for is pending.
void settle(ReclaimModel& model, ReclaimFixture& f) {
    // Both halves count: a superseded plan may still be held after the model has its newest one. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(waitUntil([&] { return !model.planning() && f.executor->planHold.waiting() == 0; })) << "planning";
    QCoreApplication::processEvents();
}

// For the first batch of a review only: the phase is already batchResult when a later batch
// starts, so the tests wait on nextBatchIndex for those.
void confirmAndWait(ReclaimModel& model) {
    model.setReadConfirmed(true);
    ASSERT_TRUE(model.canConfirm());
    model.confirm();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::batchResult; })) << "the batch to finish";
}

// Returns with the review's plan in place, so the caller can read batches() at once. An id that
// matches no candidate is passed over.
void selectAndReview(ReclaimModel& model, ReclaimFixture& f, const std::vector<std::string>& ids) {
    for (const auto& c : model.candidates())
        if (std::find(ids.begin(), ids.end(), c.id) != ids.end()) model.toggle(c);
    model.openReview();
    settle(model, f);
}

} // namespace

TEST(ReclaimModelFlow, PhaseMachineGuardsEveryEvent) {
    // Each row: how to reach the phase, the event, and the phase after it.
    ReclaimFixture f;
    // The first two fill one batch of 10 GB exactly; c needs another, since 5 + 6 GB would go
    // over.
    f.writeReport({candidate("a", 5 * GB), candidate("b", 5 * GB), candidate("c", 6 * GB)});
    auto model = f.makeModel();

    QSignalSpy phases(model.get(), &ReclaimModel::phaseChanged);
    model->openReview();
    EXPECT_FALSE(model->showSheet()) << "nothing selected: nothing opens";
    // Counting the signal shows that the phase did not change even for a moment.
    EXPECT_EQ(phases.count(), 0);
    EXPECT_FALSE(model->plan());

    selectAndReview(*model, f, {"a", "b", "c"});
    EXPECT_TRUE(model->showSheet());
    EXPECT_EQ(model->batches().size(), 2u) << "16 GB in batches of 10 GB";

    // The rows share one model and run in order, each starting from the phase the row before left
    // behind, so moving or removing one changes what later rows test. Apart from "continue", a row
    // that expects the phase it started from checks that the event does not move it.
    struct Step {
        const char* what;
        std::function<void()> event;
        Phase expected;
    } steps[] = {
        {"continue in review", [&] { model->continueWithNextBatch(); }, Phase::review},
        {"stop in review", [&] { model->stopHere(); }, Phase::review},
        {"Trash step in review with batches", [&] { model->beginEmptyTrash(); }, Phase::review},
        {"back from the Trash step in review", [&] { model->backFromEmptyTrash(); }, Phase::review},
        {"confirm without reading", [&] { model->confirm(); }, Phase::review},
        {"confirm", [&] { confirmAndWait(*model); }, Phase::batchResult},
        {"set mode after confirm", [&] { model->setMode(reclaim::ReclaimMode::permanent); }, Phase::batchResult},
        {"continue",
         [&] {
             // The phase is batchResult before and after, so it cannot show that the second batch
             // has run; the index reaching 2 does.
             model->continueWithNextBatch();
             ASSERT_TRUE(
                 waitUntil([&] { return model->nextBatchIndex() == 2 && model->phase() == Phase::batchResult; }));
         },
         Phase::batchResult},
        {"continue with no batch left", [&] { model->continueWithNextBatch(); }, Phase::batchResult},
        {"Trash step after a batch", [&] { model->beginEmptyTrash(); }, Phase::emptyTrashReview},
        {"back with batches run", [&] { model->backFromEmptyTrash(); }, Phase::finished},
        {"stop when finished", [&] { model->stopHere(); }, Phase::finished},
        {"Trash step when finished", [&] { model->beginEmptyTrash(); }, Phase::emptyTrashReview},
        {"empty without acknowledging", [&] { model->confirmEmptyTrash(); }, Phase::emptyTrashReview},
        {"empty",
         [&] {
             // The Trash step has a plan of its own, which has to land before the emptying is
             // confirmed.
             settle(*model, f);
             model->setEmptyTrashConfirmed(true);
             ASSERT_TRUE(model->canEmptyTrash());
             model->confirmEmptyTrash();
             ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::emptyTrashDone; }));
         },
         Phase::emptyTrashDone},
        {"Trash step after emptying", [&] { model->beginEmptyTrash(); }, Phase::emptyTrashDone},
        {"back after emptying", [&] { model->backFromEmptyTrash(); }, Phase::emptyTrashDone},
    };
    for (auto& step : steps) {
        step.event();
        EXPECT_EQ(model->phase(), step.expected) << step.what;
    }
    EXPECT_EQ(model->history().front().id, model->emptyReceipt()->id) << "the emptying is the newest receipt";
    // Two batches and the emptying, with one receipt each.
    EXPECT_EQ(model->history().size(), 3u);
}

TEST(ReclaimModelFlow, HandledCandidatesAcrossThreeBatchesAndWhatStaysSelected) {
    ReclaimFixture f;
    // "split" has one path in each of batches 1 and 2; "busy" is skipped when run.
    f.writeReport({candidate("first", 9 * GB),
                   candidate("split", 16 * GB, ReclaimRisk::safe, ReclaimAction::moveToTrash, {"/h/s1", "/h/s2"}),
                   candidate("busy", 1 * GB)});
    // No two of the 9, 8 and 8 GB steps fit within 10 GB, which gives three batches; the 1 GB of
    // "busy" fits beside one of them.
    f.executor->pathBytes = {{"/h/s1", 8 * GB}, {"/h/s2", 8 * GB}};
    f.executor->outcomeFn = [](const reclaim::PlanStep& step) {
        reclaim::StepResult r;
        // A replaced outcome has to carry its step, because the executor fills that in only for
        // its own outcomes.
        r.step = step;
        r.outcome = step.candidateID == "busy" ? reclaim::StepOutcome::skipped("The app is running")
                                               : reclaim::StepOutcome::trashed("t" + step.path);
        return r;
    };
    auto model = f.makeModel();
    selectAndReview(*model, f, {"first", "split", "busy"});
    ASSERT_EQ(model->batches().size(), 3u);
    QSignalSpy handled(model.get(), &ReclaimModel::handledChanged);

    confirmAndWait(*model);
    EXPECT_EQ(model->nextBatchIndex(), 1);
    EXPECT_EQ(model->remainingBatches().size(), 2u);
    // After round i the index is i + 1. Round 1 runs one half of "split" and round 2 the other,
    // and only then does it count as handled.
    for (int i = 1; i < 3; ++i) {
        model->continueWithNextBatch();
        ASSERT_TRUE(
            waitUntil([&] { return model->nextBatchIndex() == i + 1 && model->phase() == Phase::batchResult; }));
        if (i == 1) {
            EXPECT_FALSE(model->handled().contains("split")) << "one of its two paths is still to go";
        }
    }
    EXPECT_TRUE(model->handled().contains("split"));
    EXPECT_TRUE(model->handled().contains("first"));
    EXPECT_FALSE(model->handled().contains("busy")) << "a skipped step leaves its candidate in the list";
    EXPECT_EQ(model->selected(), (std::set<std::string>{"busy"}));
    std::vector<std::string> left;
    for (const auto& c : model->candidates()) left.push_back(c.id);
    EXPECT_EQ(left, (std::vector<std::string>{"busy"}));
    // 9 + 8 + 8 GB; the skipped 1 GB is not counted.
    EXPECT_EQ(model->movedToTrashBytes(), 25 * GB);
    // A lower bound, because reads made outside the batches may count too.
    EXPECT_GE(f.diskReads, 3) << "the disk figures follow every batch";
    EXPECT_EQ(model->runApproval()->batches->size(), 3u);
    EXPECT_FALSE(model->runApproval()->allowPermanent);
}

TEST(ReclaimModelFlow, UndoRestoresCandidatesAndReportsTheSteps) {
    ReclaimFixture f;
    f.writeReport({candidate("a", 1 * GB), candidate("b", 2 * GB), candidate("c", 3 * GB)});
    auto model = f.makeModel();
    selectAndReview(*model, f, {"a", "b", "c"});
    confirmAndWait(*model);
    ASSERT_EQ(model->candidates().size(), 0u);
    const std::string id = model->receipt()->id;
    EXPECT_EQ(model->movedToTrashBytes(), 6 * GB);

    // Held so that undoing() is checked while the undo cannot have finished.
    f.executor->undoHold.shut();
    model->undo(id);
    EXPECT_TRUE(model->undoing());
    f.executor->undoHold.open();
    ASSERT_TRUE(waitUntil([&] { return !model->undoing(); }));
    EXPECT_EQ(model->historyUndoNote(), "Restored 3 of 3 step(s).");
    EXPECT_EQ(model->candidates().size(), 3u) << "what came back is listed again";
    EXPECT_EQ(model->movedToTrashBytes(), 0);
    // The executor's undo marks its journal, not the receipt that execute returned, so the model
    // has to take up the journal's copy for this to hold.
    EXPECT_EQ(model->receipt()->results.front().restored, true) << "the run's receipt carries the journal's marks";

    model->undo("no-such-receipt");
    // The note still holds the text of the undo before, so the wait is for the new text and not
    // just for a note. The executor answers the unknown id with an empty list.
    ASSERT_TRUE(waitUntil([&] { return model->historyUndoNote() == "Nothing could be restored."; }));
}

TEST(ReclaimModelFlow, ConfirmNeedsAPlanWithBatchesAndThePermanentAcknowledgement) {
    ReclaimFixture f;
    // The fake plans this step as reversible in recoverable mode, so confirming the reading is
    // enough there. In permanent mode the same step is not reversible, and the second
    // acknowledgement is needed.
    auto cache = candidate("cache", 1 * GB, ReclaimRisk::safe, ReclaimAction::deleteCacheContents);
    cache.regenerates = true;
    f.writeReport({cache, candidate("trash", 5 * GB, ReclaimRisk::review, ReclaimAction::emptyTrash)});
    auto model = f.makeModel();
    selectAndReview(*model, f, {"cache"});
    EXPECT_TRUE(model->hasCacheContents());
    model->setReadConfirmed(true);
    EXPECT_TRUE(model->canConfirm());

    QSignalSpy plans(model.get(), &ReclaimModel::planChanged);
    // Given before the mode changes and cleared by that change, so it has to be given again for
    // the new mode.
    model->setPermanentConfirmed(true);
    model->setMode(reclaim::ReclaimMode::permanent);
    EXPECT_FALSE(model->permanentConfirmed()) << "a change of mode asks again";
    EXPECT_FALSE(model->canConfirm()) << "planning";
    settle(*model, f);
    EXPECT_FALSE(model->canConfirm()) << "a batch deletes for good";
    model->setPermanentConfirmed(true);
    // The reading confirmed earlier still counts after the change of mode; only the permanent
    // acknowledgement was missing.
    EXPECT_TRUE(model->canConfirm());
    const int planned = f.executor->plans;
    model->setMode(reclaim::ReclaimMode::permanent);
    EXPECT_EQ(f.executor->plans, planned) << "the same mode again changes nothing";

    // Only the Trash: no batches, but the Trash step.
    model->clearSelection();
    // Without the clearing above, "cache" would still be selected and give this review a batch.
    selectAndReview(*model, f, {"trash"});
    model->setReadConfirmed(true);
    EXPECT_TRUE(model->batches().empty());
    EXPECT_FALSE(model->canConfirm());
    // The fake refuses an emptyTrash step unless the approval allows permanent removal, so the
    // review's plan has to be asked for with that allowed.
    EXPECT_TRUE(model->hasEmptyTrashStep()) << "the review plan allows the Trash step it offers";
    model->beginEmptyTrash();
    EXPECT_EQ(model->phase(), Phase::emptyTrashReview);
    EXPECT_FALSE(model->canEmptyTrash());
    model->backFromEmptyTrash();
    EXPECT_EQ(model->phase(), Phase::review) << "no batch ran";
}

TEST(ReclaimModelFlow, ApprovalsKeepTheReviewedReportsTimeAndLeaveTheTrashOut) {
    ReclaimFixture f;
    f.writeReport({candidate("a", 1 * GB), candidate("trash", 5 * GB, ReclaimRisk::review, ReclaimAction::emptyTrash)});
    auto model = f.makeModel();
    const auto reviewed = f.scheduler->lastReport()->scannedAt;
    selectAndReview(*model, f, {"a", "trash"});
    // A scheduled scan lands while the sheet is open.
    f.scan({candidate("a", 1 * GB), candidate("trash", 5 * GB, ReclaimRisk::review, ReclaimAction::emptyTrash)});
    ASSERT_NE(f.scheduler->lastReport()->scannedAt, reviewed);
    confirmAndWait(*model);
    const auto& run = *model->runApproval();
    EXPECT_EQ(run.reportScannedAt, reviewed) << "changes since the reviewed scan still count";
    ASSERT_EQ(run.candidates.size(), 1u);
    EXPECT_EQ(run.candidates.front().id, "a");
    EXPECT_EQ(run.approvedPaths, (std::set<std::string>{"/home/u/a"}));
    // The first approval recorded is the review's, with both candidates; the run's own comes
    // later, since execute plans again.
    const auto& review = f.executor->approvals.front();
    EXPECT_EQ(review.reportScannedAt, reviewed);
    EXPECT_EQ(review.candidates.size(), 2u);
    EXPECT_NE(review.runID, run.runID);
    EXPECT_FALSE(model->handled().contains("trash")) << "the Trash finding is never handled by a batch";
}

TEST(ReclaimModelFlow, TheTrashStepPlansWithTheMeasuredSizeAndRunsWithTheAcknowledgement) {
    ReclaimFixture f;
    f.writeReport({candidate("a", 1 * GB)});
    f.executor->trash = {int64_t{7'000}, int64_t{3}, std::nullopt};
    auto model = f.makeModel();
    EXPECT_EQ(model->trashCandidate().bytes, 0) << "before the first measurement";
    selectAndReview(*model, f, {"a"});
    // The size has to be known before the Trash step is planned, as that plan is checked for 7,000
    // bytes below.
    ASSERT_TRUE(waitUntil([&] { return model->trashInfo().has_value(); }));
    confirmAndWait(*model);
    model->stopHere();
    model->beginEmptyTrash();
    settle(*model, f);
    // A reference into the executor's list. The emptying appends another approval, which may move
    // the elements, so this one is read before that.
    const auto& planned = f.executor->approvals.back();
    EXPECT_TRUE(planned.allowPermanent);
    EXPECT_EQ(planned.mode, reclaim::ReclaimMode::recoverable);
    EXPECT_FALSE(planned.batches);
    EXPECT_EQ(planned.approvedPaths, (std::set<std::string>{f.executor->trashPath}));
    EXPECT_EQ(planned.candidates.front().bytes, 7'000);
    EXPECT_EQ(planned.candidates.front().id, "orvel.empty-trash");

    model->setEmptyTrashConfirmed(true);
    {
        // Emptying through the fake leaves its trash value alone, so the test sets what the next
        // measurement finds. The lock matches the one trashSize takes.
        std::lock_guard lock(f.executor->mutex);
        f.executor->trash = {int64_t{0}, int64_t{0}, std::nullopt};
    }
    model->confirmEmptyTrash();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::emptyTrashDone; }));
    // A wait of its own, since the phase can change before the new measurement has landed.
    ASSERT_TRUE(waitUntil([&] { return model->trashInfo()->bytes == 0; })) << "the emptied Trash is measured";
    EXPECT_EQ(model->emptyReceipt()->results.size(), 1u);
    EXPECT_EQ(model->history().front().id, model->emptyReceipt()->id);
}

TEST(ReclaimModelFlow, OnlyTheNewestPlanLandsAndLateResultsAreDropped) {
    ReclaimFixture f;
    f.writeReport({candidate("a", 3 * GB), candidate("b", 3 * GB)});
    auto model = f.makeModel();
    selectAndReview(*model, f, {"a", "b"});
    ASSERT_EQ(model->batches().size(), 1u);

    // Both plans have to be pending at once. Without the hold the first could land before the
    // second was asked for, and nothing would be superseded.
    f.executor->planHold.shut();
    model->setBatchSize(2 * GB); // held: two batches
    model->setBatchSize(7 * GB); // held, the newest: one batch
    ASSERT_TRUE(waitUntil([&] { return f.executor->planHold.waiting() == 2; }));
    EXPECT_TRUE(model->planning());
    EXPECT_FALSE(model->canConfirm());
    f.executor->planHold.open();
    settle(*model, f);
    EXPECT_EQ(model->batchMaxBytes(), 7 * GB);
    // The count tells the plans apart: two steps of 3 GB make two batches at 2 GB, but one at 7
    // GB.
    EXPECT_EQ(model->batches().size(), 1u) << "the plan for 7 GB, not the one for 2 GB";

    // A run finishing after the page closed lands nowhere.
    model->setReadConfirmed(true);
    f.executor->runHold.shut();
    model->confirm();
    ASSERT_TRUE(waitUntil([&] { return f.executor->runHold.waiting() == 1; }));
    // Destroyed while the run is held, so the result can only come afterwards. No model is left to
    // read; the check is that the late result does no harm.
    model.reset();
    f.executor->runHold.open();
    ASSERT_TRUE(waitUntil([&] { return f.executor->runs == 1; }));
    QCoreApplication::processEvents();
}

namespace {

// Answers that no app is running, so the real executor's result does not depend on what is open on
// the machine.
class NothingRuns : public reclaim::RunningAppChecker {
public:
    bool isRunning(const std::string&) override { return false; }
};

} // namespace

TEST(ReclaimModelFlow, EndToEndWithTheRealExecutorMovesToTheTrashAndPutsBack) {
    ReclaimFixture f;
    const std::string h = f.home.home();
    std::filesystem::create_directories(h + "/Projects/app/build/obj");
    std::ofstream(h + "/Projects/app/build/obj/a.o") << std::string(20'000, 'x');
    // Set before writeReport, which stamps the report with this time. A minute ahead puts the scan
    // after the file just written, so the file does not count as changed since.
    f.now = std::chrono::system_clock::now() + std::chrono::minutes(1); // the scan saw the files as they are
    auto build = candidate("build", 24'576, ReclaimRisk::safe, ReclaimAction::moveToTrash, {h + "/Projects/app/build"});
    f.writeReport({build});
    auto executor = std::make_shared<reclaim::ReclaimExecutor>(
        h, std::vector<std::string>{}, f.home.supportFolder() + "/orvel-reclaim-receipts.json",
        std::make_shared<NothingRuns>(), std::make_shared<reclaim::SystemTrasher>());
    f.makeScheduler();
    // Built by hand because makeModel passes the fake executor. Declared after the fixture, it is
    // destroyed before the scheduler it was given.
    ReclaimModel model(*f.scheduler, executor, nullptr, [&] { return f.now; });

    model.toggle(model.candidates().front());
    model.openReview();
    // settle would not do here, as it also watches the fake executor's hold.
    ASSERT_TRUE(waitUntil([&] { return !model.planning(); }));
    ASSERT_EQ(model.batches().size(), 1u);
    confirmAndWait(model);
    ASSERT_EQ(model.receipt()->results.size(), 1u);
    EXPECT_EQ(model.receipt()->results.front().outcome.kind(), reclaim::StepOutcome::Kind::trashed)
        << model.receipt()->results.front().outcome.text();
    EXPECT_FALSE(std::filesystem::exists(h + "/Projects/app/build"));
    // The folder moves as one item and keeps its name, so one step and one receipt result cover
    // the whole tree.
    EXPECT_TRUE(std::filesystem::exists(executor->trashFolderPath() + "/build"));
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history().front().id, model.receipt()->id);
    EXPECT_TRUE(model.candidates().empty());

    model.undo(model.receipt()->id);
    ASSERT_TRUE(waitUntil([&] { return model.historyUndoNote().has_value(); }));
    EXPECT_EQ(model.historyUndoNote(), "Restored 1 of 1 step(s).");
    // Looks for the file inside, since undo has to bring back the folder's contents and not just
    // the folder.
    EXPECT_TRUE(std::filesystem::exists(h + "/Projects/app/build/obj/a.o"));
    EXPECT_EQ(model.candidates().size(), 1u);
    EXPECT_EQ(model.movedToTrashBytes(), 0);
}
