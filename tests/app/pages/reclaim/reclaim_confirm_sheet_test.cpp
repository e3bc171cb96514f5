/*
 * Exercises the clean-up confirmation sheet through a real ReclaimModel, with an executor whose
 * refusals, outcomes and delays the tests script. A test opens the sheet on a set of findings,
 * acts through its boxes and buttons or directly on the model, waits for the phase it expects,
 * then compares the buttons, texts or list rows on show. Work finishes asynchronously, so phases
 * that would pass too quickly are kept in place by shutting one of the executor's holds before the
 * action and opening it after the checks. The list models and receipt views are also tested on
 * their own, by counting their signals and by loading a very long receipt.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <chrono>

#include "app/app_fixture.h"
#include "app/pages/reclaim/batch_text.h"
#include "app/pages/reclaim/batch_views.h"
#include "app/pages/reclaim/reclaim_confirm_sheet.h"
#include "app/pages/reclaim/reclaim_fixture.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_outcome_lines.h"
#include "app/pages/reclaim/reclaim_sheet_style.h"
#include "design/orvel_button.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/palette.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

using namespace orvel;
using app::ReclaimConfirmSheet;
using app::ReclaimModel;
using Phase = app::ReclaimModel::Phase;
using reclaim::ReclaimAction;
using reclaim::ReclaimRisk;
using test::candidate;
using test::qt::waitUntil;

namespace {

// A decimal gigabyte, held in 64 bits because the sizes used here outgrow a 32-bit int: 3 * GB is
// 3,000,000,000, above the limit of 2,147,483,647.
constexpr int64_t GB = 1'000'000'000;
using Buttons = std::vector<std::pair<QString, bool>>;

// Member order matters, because members are destroyed in reverse. The host goes first and takes
// the sheet, its child, with it; only then go the model and the workspace that the sheet was given
// by reference. The recorder likewise has to outlive the workspace built on it. The sheet pointer
// therefore owns nothing and must not be deleted here.
struct SheetFixture : test::ReclaimFixture {
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::unique_ptr<ReclaimModel> model;
    QWidget host;
    ReclaimConfirmSheet* sheet = nullptr;

    SheetFixture() { design::setEnvironmentPalette(&host, design::Palette::ivory()); }

    // Brings the sheet up in the review phase. An empty select ticks every finding, otherwise only
    // those whose id is listed. The report has to be written before the model is made, since the
    // loop below toggles the candidates that the model offers.
    void open(const std::vector<reclaim::ReclaimCandidate>& found, std::vector<std::string> select = {}) {
        writeReport(found);
        model = makeModel();
        for (const auto& c : model->candidates())
            if (select.empty() || std::find(select.begin(), select.end(), c.id) != select.end()) model->toggle(c);
        // Opening the review starts planning, so settle() comes before the sheet is built: its
        // first state then shows a finished plan and not one still in progress.
        model->openReview();
        settle();
        sheet = new ReclaimConfirmSheet(*model, workspace, &host);
        sheet->show();
        QCoreApplication::processEvents();
    }

    // Waits until the model has stopped planning and no plan call is parked at planHold, then
    // delivers queued events so the sheet catches up. A failed ASSERT returns from this helper
    // only, so the test itself carries on to its next line.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model->planning() && executor->planHold.waiting() == 0; }));
        QCoreApplication::processEvents();
    }

    // The wait passes at once if the model is already in the phase, so it cannot tell two visits
    // to the same phase apart; callers that need that check something more, such as the number of
    // receipts.
    void waitFor(Phase phase) {
        ASSERT_TRUE(waitUntil([&] { return model->phase() == phase; })) << "phase " << int(phase);
        QCoreApplication::processEvents();
    }

    void escape() {
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCoreApplication::processEvents();
    }

    // Presses a button by its exact label, as a user would find it. Visibility is taken relative
    // to the body, which skips hidden buttons without depending on the windows above it being
    // shown.
    void click(const QString& text) {
        for (auto* b : sheet->body()->findChildren<design::OrvelButton*>())
            if (b->text() == text && b->isVisibleTo(sheet->body())) {
                // Clicking a disabled button does nothing in Qt, so without this check the test
                // would go on and fail later at some unrelated wait.
                ASSERT_TRUE(b->isEnabled()) << text.toStdString();
                b->click();
                QCoreApplication::processEvents();
                // The click may have led the sheet to replace its body, so the other pointers in
                // the list must not be touched after it.
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }

    // One finding run as one batch, then finished: the sheet shows the summary.
    void finishOneBatch() {
        open({candidate("a", 1 * GB)});
        box("I have read this list")->click();
        model->confirm();
        waitFor(Phase::batchResult);
        click("Finish");
        waitFor(Phase::finished);
    }

    // Gives null when no label matches exactly, so a caller that dereferences the result at once
    // relies on the box being there. Hidden boxes are found too, which lets a test take the
    // pointer first and ask about visibility afterwards.
    QCheckBox* box(const QString& text) {
        for (auto* b : sheet->body()->findChildren<QCheckBox*>())
            if (b->text() == text) return b;
        return nullptr;
    }
};

// Turns a button row into one string so that a failed comparison prints both rows in readable
// form. Cancel enabled and Finish disabled give "[Cancel] [Finish (off)] ", and no buttons give an
// empty string. Order counts as well as state.
std::string dump(const Buttons& buttons) {
    std::string s;
    for (const auto& [text, enabled] : buttons) s += "[" + text.toStdString() + (enabled ? "" : " (off)") + "] ";
    return s;
}

// The sheet through a whole clean-up: for each phase, the buttons shown with
// whether they are enabled, and what Escape does there.
TEST(ReclaimConfirmSheet, ButtonsAndEscapeInEveryPhase) {
    SheetFixture f;
    f.open({candidate("a", 6 * GB), candidate("b", 6 * GB)});
    // Two findings of 6 GB end up in separate batches, so the label counts 1 of 2 and gives the
    // size of the first batch alone, not the 12 GB total. Two findings of 1 GB share a batch, as
    // BatchResultShowsRefusalsAndRunNotes relies on.
    const QString start = QString::fromStdString("Start batch 1 of 2 (" + design::OrvelText::bytes(6 * GB) + ")");

    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Cancel", true}, {start, false}}));
    f.box("I have read this list")->click();
    EXPECT_TRUE(f.model->readConfirmed());
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Cancel", true}, {start, true}}));

    // Running: no buttons, Escape and the window's close refused.
    f.executor->runHold.shut();
    f.click(start);
    f.waitFor(Phase::running);
    EXPECT_EQ(dump(f.sheet->buttons()), "");
    f.escape();
    f.sheet->close();
    // Events are delivered before the checks so that a close which was merely queued would show up
    // in them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.model->showSheet());
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_TRUE(f.sheet->texts().contains("Working on batch 1 of 2\u2026"));
    f.executor->runHold.open();
    f.waitFor(Phase::batchResult);

    EXPECT_EQ(dump(f.sheet->buttons()),
              dump(Buttons{{"Undo this batch", true}, {"Stop here", true}, {"Continue with next batch", true}}));
    f.escape(); // no safe way out to take for the user: stays
    EXPECT_EQ(f.model->phase(), Phase::batchResult);
    EXPECT_TRUE(f.model->showSheet());

    // While an undo runs, undo and continue are disabled; Stop stays.
    f.executor->undoHold.shut();
    f.click("Undo this batch");
    ASSERT_TRUE(waitUntil([&] { return f.model->undoing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dump(f.sheet->buttons()),
              dump(Buttons{{"Undo this batch", false}, {"Stop here", true}, {"Continue with next batch", false}}));
    f.executor->undoHold.open();
    ASSERT_TRUE(waitUntil([&] { return !f.model->undoing(); }));
    QCoreApplication::processEvents();
    // Everything was put back: no undo; the undo result lists the step.
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Stop here", true}, {"Continue with next batch", true}}));
    EXPECT_TRUE(f.sheet->texts().contains("Undo result"));

    f.click("Continue with next batch");
    f.waitFor(Phase::batchResult);
    // Both batches end in the same phase, so the phase alone does not say whose result is showing.
    // The second receipt proves that the second batch has ended.
    ASSERT_TRUE(waitUntil([&] { return f.model->batchReceipts().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Undo this batch", true}, {"Finish", true}}))
        << "the last batch: Finish, no continue";
    EXPECT_FALSE(f.sheet->texts().contains("Undo result")) << "the next batch cleared the undo results";

    f.click("Finish");
    f.waitFor(Phase::finished);
    // The size of the Trash arrives separately from the phase change, and the button row depends
    // on it.
    ASSERT_TRUE(waitUntil([&] { return f.model->trashInfo().has_value(); }));
    // A Trash measured at 0 bytes offers no emptying; an unreadable one does.
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Close", true}}));
    {
        // The model is already using the executor, so its answer is swapped under the mutex. The
        // block ends before refreshTrashInfo() is called, so a measurement that takes the same
        // mutex is not blocked by this thread.
        std::lock_guard lock(f.executor->mutex);
        f.executor->trash = reclaim::TrashSizeResult{std::nullopt, std::nullopt, "Orvel cannot read your Trash."};
    }
    f.model->refreshTrashInfo();
    // The earlier answer of 0 bytes is still a value, so waiting for has_value() would pass on the
    // old measurement. Only the new one has no byte count.
    ASSERT_TRUE(waitUntil([&] { return f.model->trashInfo() && !f.model->trashInfo()->bytes; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Empty Trash\u2026", true}, {"Close", true}}));
    EXPECT_TRUE(f.sheet->texts().contains("Stopped after 2 of 2 batches"));

    f.click("Empty Trash\u2026");
    f.waitFor(Phase::emptyTrashReview);
    // Emptying the Trash has a plan of its own, so the phase can be reached while that plan is
    // still being made.
    f.settle();
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Back", true}, {"Empty Trash permanently", false}}));
    f.escape(); // Back
    // Back leads to the finished summary here because batches have run. With a Trash-only plan it
    // leads to the review, as ReviewOfRefusedPermanentAndTrashOnlyPlans checks.
    EXPECT_EQ(f.model->phase(), Phase::finished);
    f.click("Empty Trash\u2026");
    f.waitFor(Phase::emptyTrashReview);
    f.settle();
    auto* ack = f.box("I understand this permanently deletes everything in the Trash");
    ASSERT_TRUE(ack);
    EXPECT_FALSE(ack->isChecked()) << "unticked on every entry";
    ack->click();
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Back", true}, {"Empty Trash permanently", true}}));

    // The hold that stopped the batch also stops the emptying, which makes its button-free phase
    // observable in the same way.
    f.executor->runHold.shut();
    f.click("Empty Trash permanently");
    f.waitFor(Phase::emptyingTrash);
    EXPECT_EQ(dump(f.sheet->buttons()), "");
    EXPECT_TRUE(f.sheet->texts().contains("Emptying the Trash\u2026"));
    f.escape();
    f.sheet->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.model->showSheet());
    f.executor->runHold.open();
    f.waitFor(Phase::emptyTrashDone);
    EXPECT_EQ(dump(f.sheet->buttons()), dump(Buttons{{"Close", true}}));
    EXPECT_TRUE(f.sheet->texts().contains("The Trash was emptied"));
    f.escape(); // Close
    EXPECT_FALSE(f.model->showSheet());
    // The model's flag drops with the key press, while the widget is given time to follow it.
    ASSERT_TRUE(waitUntil([&] { return !f.sheet->isVisible(); }));
}

// Escape takes the way out that the phase offers: Cancel in the review, before anything has run,
// and Close on the finished summary. Each half needs its own fixture, because the first ends with
// its sheet dismissed.
TEST(ReclaimConfirmSheet, EscapeCancelsTheReviewAndFinishedCloses) {
    SheetFixture f;
    f.open({candidate("a", 1 * GB)});
    f.escape();
    EXPECT_FALSE(f.model->showSheet());

    SheetFixture g;
    g.open({candidate("a", 1 * GB)});
    g.box("I have read this list")->click();
    EXPECT_EQ(
        dump(g.sheet->buttons()),
        dump(Buttons{{"Cancel", true},
                     {QString::fromStdString("Start batch 1 of 1 (" + design::OrvelText::bytes(GB) + ")"), true}}));
    g.model->confirm();
    g.waitFor(Phase::batchResult);
    EXPECT_TRUE(g.sheet->texts().contains("Batch 1 of 1 finished"));
    g.click("Finish");
    g.waitFor(Phase::finished);
    // The same line serves for a full run and an early stop, and the noun follows the total: "1 of
    // 1 batch" here, "2 of 2 batches" in the longer test.
    EXPECT_TRUE(g.sheet->texts().contains("Stopped after 1 of 1 batch"));
    g.escape();
    EXPECT_FALSE(g.model->showSheet());
}

// The finished summary paints its entries: assistive technology still finds
// each batch and its undo button, and pressing it undoes that batch.
TEST(ReclaimConfirmSheet, FinishedEntriesAreReachableThroughAccessibility) {
    SheetFixture f;
    f.finishOneBatch();
    auto* entries = f.sheet->findChild<app::BatchEntryList*>();
    ASSERT_NE(entries, nullptr);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(entries);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* entry = list->child(0);
    EXPECT_EQ(entry->text(QAccessible::Name), "Batch 1");
    // The undo button is the last child of its entry, whatever number of text children comes
    // before it.
    QAccessibleInterface* undo = entry->child(entry->childCount() - 1);
    EXPECT_EQ(undo->role(), QAccessible::Button);
    EXPECT_EQ(undo->text(QAccessible::Name), "Undo this batch");
    EXPECT_FALSE(undo->state().disabled);
    // Accessible rectangles are in screen coordinates and undoRect() is in the viewport's, so the
    // painted button's centre is mapped before the two are compared.
    EXPECT_EQ(undo->rect().center(), entries->viewport()->mapToGlobal(entries->undoRect(0).center()));

    f.executor->undoHold.shut();
    undo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return f.model->undoing(); }));
    // This is the interface obtained before the press, so its state has to be worked out on each
    // call and not remembered from when it was created.
    EXPECT_TRUE(undo->state().disabled) << "one undo at a time";
    f.executor->undoHold.open();
    ASSERT_TRUE(waitUntil([&] { return !f.model->undoing(); }));
}

// The review: refused steps with their reasons, permanent mode's second box,
// and a plan whose only action is emptying the Trash.
TEST(ReclaimConfirmSheet, ReviewOfRefusedPermanentAndTrashOnlyPlans) {
    SheetFixture f;
    const auto cache =
        candidate("cache", 3 * GB, ReclaimRisk::safe, ReclaimAction::deleteCacheContents, {"/home/u/.cache/big"});
    auto gone =
        candidate("gone", 2 * GB, ReclaimRisk::review, ReclaimAction::moveToTrash, {"/home/u/gone", "/home/u/x"});
    f.open({cache, gone});
    // From now on both paths of "gone" are refused, as a changed disk makes them.
    f.executor->refuseFn = [](const reclaim::PlanStep& step) -> std::optional<std::string> {
        if (step.candidateID == "gone") return "Changed since the list was made";
        return std::nullopt;
    };
    // A change of mode makes the model plan again, and that is when the refusal function set above
    // is asked. The plan made by open() had accepted every step.
    f.model->setMode(reclaim::ReclaimMode::permanent);
    f.settle();
    const auto texts = f.sheet->texts();
    EXPECT_TRUE(texts.contains("2 steps are refused and will not run."));
    // Refused steps add nothing to the total: the 3 GB of "cache" count and the 2 GB of "gone" do
    // not, which also leaves a single batch.
    EXPECT_TRUE(texts.contains(QString::fromStdString("Total in this plan: " + design::OrvelText::bytes(3 * GB))));
    EXPECT_TRUE(texts.contains("1 batch:"));
    // Rows: each candidate's title then its steps; "gone" lists both refused paths, its size zero.
    auto* rows = f.sheet->reviewList()->rows();
    // Row 0 is the title of "cache" and row 1 its path; row 2 is the title of "gone" and rows 3
    // and 4 its two paths. The row numbers used below depend on this layout.
    ASSERT_EQ(rows->rowCount(), 5);
    EXPECT_TRUE(rows->row(2).isTitle);
    EXPECT_EQ(rows->row(2).allowedBytes, 0);
    EXPECT_EQ(app::ReviewListModel::tagFor(rows->row(3).step).first, "Refused");
    EXPECT_EQ(app::ReviewListModel::tagFor(rows->row(1).step).first, "Permanently removes cache files");

    // Permanent mode with a step that deletes for good: both boxes needed.
    auto* read = f.box("I have read this list");
    auto* permanent = f.box("I understand cache files are removed permanently");
    ASSERT_TRUE(permanent && permanent->isVisibleTo(f.sheet));
    read->click();
    EXPECT_FALSE(f.sheet->startButton()->isEnabled());
    permanent->click();
    EXPECT_TRUE(f.sheet->startButton()->isEnabled());
    // Back to recoverable: no second box, the first alone enables the start.
    f.model->setMode(reclaim::ReclaimMode::recoverable);
    f.settle();
    // The second box is hidden and not destroyed, so the pointer taken earlier stays usable. The
    // tick on the first box outlasts the new plan, which is why the start needs no further click.
    EXPECT_FALSE(permanent->isVisibleTo(f.sheet));
    EXPECT_TRUE(f.sheet->startButton()->isEnabled());
    EXPECT_EQ(f.sheet->options()->modeNote()->text(), "Everything goes to the Trash first. You can put it back.");

    // Copying a selected path gives it exactly.
    f.sheet->reviewList()->setCurrentIndex(rows->index(3));
    QTest::keyClick(f.sheet->reviewList(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(f.recorder.workspace.back(), "copy /home/u/gone");

    // Only the Trash: no batches, "Go to Empty Trash…", "Nothing to move" disabled.
    SheetFixture t;
    t.open({candidate("trash", 4 * GB, ReclaimRisk::safe, ReclaimAction::emptyTrash,
                      {"/home/u/.local/share/Trash/files"})});
    const auto trashTexts = t.sheet->texts();
    EXPECT_TRUE(trashTexts.contains("0 batches:"));
    EXPECT_TRUE(trashTexts.contains("Nothing in this selection can be moved."));
    EXPECT_TRUE(
        trashTexts.contains("Emptying the Trash is not part of the batches. It has its own confirmation at the end."));
    // Having read the list is not enough to start when there is nothing to move, so the last
    // button stays off after the tick.
    t.box("I have read this list")->click();
    EXPECT_EQ(dump(t.sheet->buttons()),
              dump(Buttons{{"Cancel", true}, {"Go to Empty Trash\u2026", true}, {"Nothing to move", false}}));
    t.click("Go to Empty Trash\u2026");
    t.waitFor(Phase::emptyTrashReview);
    t.escape();
    EXPECT_EQ(t.model->phase(), Phase::review) << "Back without batches returns to the review";
}

// What a list model told its views since the spy started.
struct ListSignals {
    QSignalSpy reset, removed, inserted, changed;
    explicit ListSignals(QAbstractItemModel* m)
        : reset(m, &QAbstractItemModel::modelReset), removed(m, &QAbstractItemModel::rowsRemoved),
          inserted(m, &QAbstractItemModel::rowsInserted), changed(m, &QAbstractItemModel::dataChanged) {}
    // The order is reset, removed, inserted, changed, so {0, 0, 1, 0} is one insertion. Signals
    // are counted, not rows: an insertion of five rows in one go still counts as 1.
    std::array<qsizetype, 4> counts() const {
        return {reset.count(), removed.count(), inserted.count(), changed.count()};
    }
};

// Ticking a box re-reads the plan; only a plan that changed touches the
// review list, and then only its changed rows, so the scroll position holds.
TEST(ReclaimConfirmSheet, ReviewListChangesOnlyWhatThePlanChanged) {
    SheetFixture f;
    f.open({candidate("a", 1 * GB), candidate("b", 1 * GB)});
    auto* rows = f.sheet->reviewList()->rows();
    ASSERT_EQ(rows->rowCount(), 4);
    ListSignals same(rows);
    f.box("I have read this list")->click();
    QCoreApplication::processEvents();
    // The tick makes the sheet update, yet the plan is equal to the one shown, so the list has to
    // stay silent.
    EXPECT_EQ(same.counts(), (std::array<qsizetype, 4>{0, 0, 0, 0}));

    f.executor->refuseFn = [](const reclaim::PlanStep& step) -> std::optional<std::string> {
        if (step.candidateID == "b") return "Changed since the list was made";
        return std::nullopt;
    };
    ListSignals refused(rows);
    f.model->setMode(reclaim::ReclaimMode::permanent);
    f.settle();
    EXPECT_EQ(refused.reset.count() + refused.removed.count() + refused.inserted.count(), 0);
    // At least one and not an exact count, because the title in row 2 and the step in row 3 both
    // change and may be reported together or apart.
    EXPECT_GE(refused.changed.count(), 1);
    EXPECT_EQ(rows->row(2).allowedBytes, 0);
    EXPECT_FALSE(rows->row(3).step.verdict.isAllowed());
}

// A run's results arrive a step at a time: new steps are inserted, a changed
// result repaints its row, the same results say nothing.
TEST(ReclaimOutcomeLine, ResultsSayWhatChanged) {
    app::OutcomeListModel model;
    auto result = [](const std::string& path, reclaim::StepOutcome outcome) {
        reclaim::StepResult r;
        r.step.path = path;
        r.outcome = outcome;
        return r;
    };
    const auto a = result("/home/u/a", reclaim::StepOutcome::trashed());
    model.setResults({a});
    ListSignals grown(&model);
    model.setResults({a, result("/home/u/b", reclaim::StepOutcome::trashed())});
    EXPECT_EQ(grown.counts(), (std::array<qsizetype, 4>{0, 0, 1, 0}));
    // The arguments of rowsInserted are parent, first and last. A first row of 1 shows that the
    // new step was added after the existing one and that row 0 was left alone.
    EXPECT_EQ(grown.inserted.at(0).at(1).toInt(), 1);

    ListSignals failed(&model);
    const std::vector<reclaim::StepResult> now{a, result("/home/u/b", reclaim::StepOutcome::failed("busy"))};
    model.setResults(now);
    EXPECT_EQ(failed.counts(), (std::array<qsizetype, 4>{0, 0, 0, 1}));
    // The first argument of dataChanged is the top left index, so only the row whose outcome went
    // from trashed to failed is repainted.
    EXPECT_EQ(failed.changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_TRUE(model.shows(now));

    ListSignals undo(&model);
    // Passing equal results again adds no signal, so the single change counted below comes from
    // setUndo() alone.
    model.setResults(now);
    model.setUndo(true);
    EXPECT_EQ(undo.counts(), (std::array<qsizetype, 4>{0, 0, 0, 1})) << "the undo flag repaints every line once";
}

// Outcomes the executor reports for a whole run show in the batch result.
TEST(ReclaimConfirmSheet, BatchResultShowsRefusalsAndRunNotes) {
    SheetFixture f;
    // Each step comes back skipped, with its own step copied into the result so that the row can
    // still show the path.
    f.executor->outcomeFn = [](const reclaim::PlanStep& step) {
        reclaim::StepResult r;
        r.step = step;
        r.outcome = reclaim::StepOutcome::skipped("Could not save this receipt: disk full");
        return r;
    };
    f.executor->runNotes = {"Nothing was changed."};
    f.open({candidate("a", 1 * GB), candidate("b", 1 * GB)});
    f.box("I have read this list")->click();
    f.model->confirm();
    f.waitFor(Phase::batchResult);
    // A skipped step moved nothing, so the receipt has nothing to restore and the view hides its
    // undo button instead of disabling it.
    EXPECT_FALSE(f.model->receipt()->hasRestorable());
    // The body depends on the phase, so the cast also checks that the batch result is what the
    // sheet is showing; for another view it gives null.
    auto* view = qobject_cast<app::BatchResultView*>(f.sheet->body());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->undoButton()->isVisibleTo(view)) << "nothing to put back";
    const auto* steps = view->steps()->outcomes();
    ASSERT_EQ(steps->rowCount(), 2);
    // The accessible text joins the path and the status with a comma, and in a clean-up the status
    // of a skipped step is "Skipped: " followed by the reason.
    EXPECT_EQ(steps->data(steps->index(0), Qt::AccessibleTextRole).toString(),
              "/home/u/a, Skipped: Could not save this receipt: disk full");
    EXPECT_TRUE(view->texts().contains("Nothing was moved or removed."));
    EXPECT_TRUE(view->texts().contains("Nothing was changed."));
}

// A receipt of 100,000 steps is one view whose height stays capped.
TEST(ReclaimConfirmSheet, HundredThousandStepsInOneView) {
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    QWidget host;
    // The 280 is the height cap that is checked below. The host owns the view and is declared
    // after the workspace, so the view is gone before the workspace it refers to.
    auto* steps = new app::ReclaimReceiptSteps(workspace, 280, &host);
    reclaim::ReclaimReceipt receipt;
    receipt.results.resize(100'000);
    for (size_t i = 0; i < receipt.results.size(); ++i) {
        receipt.results[i].step.path = "/home/u/cache/" + std::to_string(i);
        // Even rows failed and odd rows went to the Trash, 50,000 of each, so the view has to cope
        // with alternating kinds of line.
        receipt.results[i].outcome = i % 2 ? reclaim::StepOutcome::trashed() : reclaim::StepOutcome::failed("busy");
    }
    const auto began = std::chrono::steady_clock::now();
    steps->setReceipt(receipt);
    // No layout manages the host, so the view is given its preferred height by hand.
    steps->resize(600, steps->sizeHint().height());
    host.resize(700, 400);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(steps->sizeHint().height(), 280);
    EXPECT_EQ(steps->model()->rowCount(), 100'000);
    EXPECT_TRUE(host.findChildren<QWidget*>().size() < 20u) << "no widget per row";
    steps->scrollToBottom();
    QCoreApplication::processEvents();
    // Rows count from zero, so the last of 100,000 is 99,999. The point lies 5 pixels above the
    // bottom edge of the viewport, inside the last row once scrolled down.
    EXPECT_EQ(steps->indexAt(QPoint(5, steps->viewport()->height() - 5)).row(), 99'999);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << "a hang, not a timing target";

    // A receipt without results is an empty region.
    steps->setResults({});
    // With no rows, only the frame's top and bottom edges are left: a frame 1 pixel wide gives a
    // height of 2.
    EXPECT_EQ(steps->sizeHint().height(), 2 * steps->frameWidth());
}

} // namespace

namespace {

// Pictures of every phase for a person to look at: <build>/screens/reclaim-sheet-*.png.
TEST(ReclaimConfirmSheet, RendersItsPhases) {
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(folder);
    SheetFixture f;
    // Set before open() creates the model that asks for it, so unlike the change in the first test
    // it needs no lock.
    f.executor->trash = reclaim::TrashSizeResult{int64_t{3'400'000'000}, 12, std::nullopt};
    f.executor->refuseFn = [](const reclaim::PlanStep& step) -> std::optional<std::string> {
        // Refuses one of the two log paths, so the picture shows a finding that is refused only in
        // part.
        if (step.path.ends_with("changed.log")) return "Changed since the list was made";
        return std::nullopt;
    };
    f.open({candidate("caches", 7 * GB, ReclaimRisk::safe, ReclaimAction::deleteCacheContents,
                      {"/home/u/.cache/pip", "/home/u/.cache/yarn/v6/a-very-long-folder-name-that-goes-on/and-on/"
                                             "and-on/until/it/has/to/wrap/over/more/than/one/line"}),
            candidate("logs", 4 * GB, ReclaimRisk::review, ReclaimAction::moveToTrash,
                      {"/home/u/logs/old.log", "/home/u/logs/changed.log"}),
            candidate("builds", 9 * GB, ReclaimRisk::careful, ReclaimAction::moveToTrash, {"/home/u/src/app/build"})});
    f.sheet->resize(740, 720);
    auto shoot = [&](const char* name) {
        // Runs the event loop for a moment so that pending layout and painting are done before the
        // sheet is captured.
        QTest::qWait(120);
        const QImage image = f.sheet->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/reclaim-sheet-" + name + ".png"));
    };
    f.model->setMode(reclaim::ReclaimMode::permanent);
    f.settle();
    f.box("I have read this list")->click();
    shoot("1-review-permanent-refused");

    f.model->setMode(reclaim::ReclaimMode::recoverable);
    f.settle();
    f.executor->runHold.shut();
    f.sheet->startButton()->click();
    f.waitFor(Phase::running);
    // The phase can change before the executor gets as far as the hold. A waiting caller shows
    // that the batch is really parked there while the picture is taken.
    ASSERT_TRUE(waitUntil([&] { return f.executor->runHold.waiting() > 0; }));
    shoot("2-running");
    f.executor->runHold.open();
    f.waitFor(Phase::batchResult);
    f.model->undo(f.model->receipt()->id);
    // undoing() is also false before an undo begins, so that condition alone could pass too early.
    // The results show that the undo took place.
    ASSERT_TRUE(waitUntil([&] { return !f.model->undoResults().empty() && !f.model->undoing(); }));
    shoot("3-batch-result-undone");

    f.model->continueWithNextBatch();
    // The phase has the same value as before the call, so the second receipt is needed to
    // recognise the new result.
    ASSERT_TRUE(
        waitUntil([&] { return f.model->batchReceipts().size() == 2 && f.model->phase() == Phase::batchResult; }));
    f.model->stopHere();
    f.waitFor(Phase::finished);
    ASSERT_TRUE(waitUntil([&] { return f.model->trashInfo().has_value(); }));
    shoot("4-finished");

    f.model->beginEmptyTrash();
    f.waitFor(Phase::emptyTrashReview);
    f.settle();
    shoot("5-trash-review");
    f.model->setEmptyTrashConfirmed(true);
    f.executor->runHold.shut();
    f.model->confirmEmptyTrash();
    f.waitFor(Phase::emptyingTrash);
    shoot("6-emptying");
    // The outcome and the note are both set before the hold opens; set afterwards, the emptying
    // could finish without them.
    f.executor->outcomeFn = [](const reclaim::PlanStep& step) {
        reclaim::StepResult r;
        r.step = step;
        r.outcome = reclaim::StepOutcome::deleted();
        return r;
    };
    f.executor->runNotes = {"Some items need Full Disk Access to be removed."};
    f.executor->runHold.open();
    f.waitFor(Phase::emptyTrashDone);
    shoot("7-trash-done");

    // The Trash step refused: the reason shows and the button stays off.
    SheetFixture r;
    // The review plans the Trash finding; the step's own plan is refused.
    r.executor->refuseFn = [](const reclaim::PlanStep& step) -> std::optional<std::string> {
        // Only the step that the model makes for emptying the Trash carries this id. The finding
        // opened below is called "t", so its review goes through unrefused.
        if (step.candidateID == ReclaimModel::trashCandidateID) return "Outside your Trash";
        return std::nullopt;
    };
    r.open({candidate("t", GB, ReclaimRisk::safe, ReclaimAction::emptyTrash, {"/home/u/.local/share/Trash/files"})});
    r.model->beginEmptyTrash();
    r.waitFor(Phase::emptyTrashReview);
    r.settle();
    // The confirmation is given and the button still stays off, since a refused step outweighs it.
    r.model->setEmptyTrashConfirmed(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.sheet->texts().contains("Refused: Outside your Trash"));
    EXPECT_EQ(dump(r.sheet->buttons()), dump(Buttons{{"Back", true}, {"Empty Trash permanently", false}}));
    r.sheet->resize(740, 560);
    QTest::qWait(120);
    EXPECT_TRUE(r.sheet->grab().toImage().save(folder + "/reclaim-sheet-5b-trash-refused.png"));
}

} // namespace

// A clean-up's step says what was done to it; an undo's step says whether it
// came back: "Restored to …" is a success, never "Skipped".
TEST(ReclaimOutcomeLine, AnUndoSaysWhatCameBack) {
    using reclaim::StepOutcome;
    // Leaving restored unset means that nothing is said about coming back, which differs from
    // false. The clean-up cases and the undo cases that brought nothing back use the default.
    auto result = [](StepOutcome outcome, std::optional<bool> restored = std::nullopt) {
        reclaim::StepResult r;
        r.step.path = "/home/u/a";
        r.outcome = std::move(outcome);
        r.restored = restored;
        return r;
    };
    // A skipped outcome reads in three ways. In a clean-up it gets the "Skipped: " prefix and the
    // warn role; in an undo with restored true it is the bare reason with ok; in an undo without
    // restored it is the bare reason with warn. A failed undo step also shows its reason alone,
    // with danger.
    struct Case {
        reclaim::StepResult result;
        bool undo;
        const char* status;
        design::ColorRole role;
    } cases[] = {
        {result(StepOutcome::trashed("/t/a")), false, "Moved to Trash (recoverable)", design::ColorRole::ok},
        {result(StepOutcome::skipped("Cancelled before this step ran")), false,
         "Skipped: Cancelled before this step ran", design::ColorRole::warn},
        {result(StepOutcome::skipped("Restored to /home/u/a"), true), true, "Restored to /home/u/a",
         design::ColorRole::ok},
        {result(StepOutcome::skipped("Already restored"), true), true, "Already restored", design::ColorRole::ok},
        {result(StepOutcome::failed("It is no longer in the Trash (emptied or moved)")), true,
         "It is no longer in the Trash (emptied or moved)", design::ColorRole::danger},
        {result(StepOutcome::skipped("Nothing was removed by this step")), true, "Nothing was removed by this step",
         design::ColorRole::warn},
    };
    for (const auto& c : cases) {
        const auto look = app::ReclaimOutcomeLine::look(c.result, c.undo);
        EXPECT_EQ(look.status.toStdString(), c.status);
        EXPECT_EQ(look.role, c.role) << c.status;
    }
}

// After undoing the only batch, the finished view says what was put back
// above the undo's lines.
TEST(ReclaimConfirmSheet, AnUndoneBatchSaysWhatWasPutBack) {
    SheetFixture f;
    f.finishOneBatch();
    f.model->undo(f.model->batchReceipts().front().id); // the entry's painted Undo button
    // Both conditions are needed, because undoing() may not have turned true yet when the wait
    // begins.
    ASSERT_TRUE(waitUntil([&] { return !f.model->undoing() && !f.model->undoResults().empty(); }));
    QCoreApplication::processEvents();
    auto* note = f.sheet->body()->findChild<design::TextLabel*>("undoNote");
    ASSERT_TRUE(note);
    // A widget can count as visible and still be squeezed to nothing by its layout, so the height
    // is checked too.
    EXPECT_TRUE(note->isVisible() && note->height() > 0);
    EXPECT_EQ(note->text(), "Restored 1 of 1 step(s).");
    auto* lines = f.sheet->body()->findChild<app::ReclaimReceiptSteps*>("undoSteps");
    ASSERT_TRUE(lines && lines->isVisible() && lines->height() > 0);
    EXPECT_EQ(lines->outcomes()->data(lines->outcomes()->index(0), Qt::AccessibleTextRole).toString(),
              "/home/u/a, Restored to /home/u/a");
}
