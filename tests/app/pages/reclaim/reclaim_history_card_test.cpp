/*
 * Checks the card that lists past clean-ups: folded and open, its summary lines, its Undo buttons
 * and its step lists. Receipts go straight into the fake executor's journal, a model is made over
 * them, and the card is built on that model inside a host widget. The tests then work the card and
 * compare what is visible, using the executor's hold to look at it while an undo is still running.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/app_fixture.h"
#include "app/pages/reclaim/batch_text.h"
#include "app/pages/reclaim/reclaim_fixture.h"
#include "app/pages/reclaim/reclaim_history_card.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_outcome_lines.h"
#include "design/orvel_button.h"
#include "design/orvel_text.h"
#include "design/palette.h"
#include "design/symbol_view.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

using namespace orvel;
using app::ReclaimHistoryCard;
using test::qt::waitUntil;

namespace {

constexpr int64_t GB = 1'000'000'000;

// A trashed receipt says 2 GB moved however many steps it has, while each step says 1 GB. A
// summary that added up the steps would show 14 GB for a receipt of 14 steps, so the two sources
// cannot be confused. Without trashed there is no bytesMoved, and freed carries the size.
reclaim::ReclaimReceipt pastReceipt(std::string id, int minute, int steps, std::optional<int64_t> batch,
                                    std::optional<int64_t> count, bool trashed, int64_t freed = 0) {
    reclaim::ReclaimReceipt r;
    r.id = std::move(id);
    r.date = platform::fromLocal(2026, 5, 1, 9, minute, 0);
    r.batchNumber = batch;
    r.batchCount = count;
    r.bytesFreedEstimate = freed;
    r.bytesMoved = trashed ? std::optional<int64_t>(2 * GB) : std::nullopt;
    for (int i = 0; i < steps; ++i) {
        reclaim::StepResult s;
        s.step.path = "/home/u/" + r.id + "/" + std::to_string(i);
        s.step.bytes = GB;
        s.outcome =
            trashed ? reclaim::StepOutcome::trashed("/t/" + r.id + std::to_string(i)) : reclaim::StepOutcome::deleted();
        r.results.push_back(s);
    }
    return r;
}

// Members are destroyed from the bottom up: the host deletes its child card, then the model goes,
// and the base's scheduler after that, so the card and model go before what they were built on.
struct HistoryFixture : test::ReclaimFixture {
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::unique_ptr<app::ReclaimModel> model;
    QWidget host;
    ReclaimHistoryCard* card = nullptr;

    void open(std::vector<reclaim::ReclaimReceipt> journal) {
        // Filled before the model exists, so no call can be reading the journal at the same time.
        executor->journal = std::move(journal);
        model = makeModel();
        design::setEnvironmentPalette(&host, design::Palette::ivory());
        auto* column = new QVBoxLayout(&host);
        card = new ReclaimHistoryCard(*model, workspace, &host);
        column->addWidget(card);
        column->addStretch(1);
        host.resize(900, 900);
        host.show();
        QCoreApplication::processEvents();
    }

    // isVisibleTo asks whether a label would show if the card did, so rows that are folded away
    // are left out. The labels keep the order of the widget tree, which the test compares with
    // newest first.
    QStringList summaries() const {
        QStringList texts;
        for (auto* t : card->findChildren<design::TextLabel*>("historySummary"))
            if (t->isVisibleTo(card)) texts.push_back(t->text());
        return texts;
    }

    std::vector<design::OrvelButton*> undoButtons() const {
        std::vector<design::OrvelButton*> found;
        for (auto* b : card->findChildren<design::OrvelButton*>())
            if (b->isVisibleTo(card) && b->text() == "Undo") found.push_back(b);
        return found;
    }
};

TEST(ReclaimHistoryCard, FoldedFirstThenEntriesWithSummariesAndUndo) {
    HistoryFixture f;
    // Three shapes of receipt: deleted with no batch, batch 2 of 3, and batch 4 without a count,
    // which must read as "Batch 4" alone. They are given oldest first, as the journal keeps them.
    f.open({pastReceipt("old", 1, 1, std::nullopt, std::nullopt, false, 3 * GB), pastReceipt("mid", 2, 14, 2, 3, true),
            pastReceipt("new", 3, 2, 4, std::nullopt, true)});
    EXPECT_EQ(f.card->countLabel()->text(), "3 past clean-ups");
    EXPECT_FALSE(f.card->isOpen());
    EXPECT_EQ(f.card->chevron()->symbol(), design::symbol("chevron.right"));
    EXPECT_TRUE(f.summaries().isEmpty());

    QTest::mouseClick(f.card->headerButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.card->isOpen());
    EXPECT_EQ(f.card->chevron()->symbol(), design::symbol("chevron.down"));
    const std::string moved = design::OrvelText::bytes(2 * GB);
    EXPECT_EQ(
        f.summaries(),
        (QStringList{
            QString::fromStdString("Batch 4 \u00B7 2 steps \u00B7 moved " + moved + " to the Trash"),
            QString::fromStdString("Batch 2 of 3 \u00B7 14 steps \u00B7 moved " + moved + " to the Trash"),
            QString::fromStdString("1 step \u00B7 removed " + design::OrvelText::bytes(3 * GB) + " permanently")}))
        << "newest first";
    // Only receipts with something left in the Trash offer an undo.
    auto undos = f.undoButtons();
    ASSERT_EQ(undos.size(), 2u);
    EXPECT_EQ(undos[0]->accessibleName(),
              "Undo clean-up from " + QString::fromStdString(app::BatchText::receiptDate(f.executor->journal[2])));

    // Steps open per receipt, through one list view.
    auto disclosures = f.card->findChildren<QWidget*>("stepsDisclosure");
    ASSERT_EQ(disclosures.size(), 3);
    // Index 1 is the middle receipt, whose 14 steps must give 14 rows.
    QTest::mouseClick(disclosures[1], Qt::LeftButton);
    QCoreApplication::processEvents();
    auto lists = f.card->findChildren<app::ReclaimReceiptSteps*>();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0]->model()->rowCount(), 14);

    // While an undo runs every Undo is disabled; afterwards the note shows and the
    // fully restored receipt has no Undo, its steps still read as moved.
    f.executor->undoHold.shut();
    undos[0]->click();
    // The held undo cannot finish yet, so the disabled buttons can be checked without a race.
    ASSERT_TRUE(waitUntil([&] { return f.model->undoing(); }));
    QCoreApplication::processEvents();
    for (auto* b : f.undoButtons()) EXPECT_FALSE(b->isEnabled());
    f.executor->undoHold.open();
    // Waits for the buttons as well as the model and looks them up again, since the card may have
    // replaced them. The one left belongs to "mid"; "new" had both its steps restored, hence 2 of
    // 2 in the note.
    ASSERT_TRUE(waitUntil([&] { return !f.model->undoing() && f.undoButtons().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.undoButtons().front()->isEnabled());
    EXPECT_EQ(f.summaries().size(), 3) << "the undone receipt stays listed";
    bool noteShown = false;
    for (auto* t : f.card->findChildren<design::TextLabel*>())
        noteShown = noteShown || (t->isVisibleTo(f.card) && t->text() == "Restored 2 of 2 step(s).");
    EXPECT_TRUE(noteShown);
}

TEST(ReclaimHistoryCard, CountsOneAndRendersOpen) {
    HistoryFixture one;
    one.open({pastReceipt("only", 1, 1, 1, 1, true)});
    EXPECT_EQ(one.card->countLabel()->text(), "1 past clean-up");

    // The picture is compared with nothing; the test only checks that it could be saved. The
    // folder is made first because saving an image does not create it.
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    QDir().mkpath(folder);
    HistoryFixture f;
    f.open({pastReceipt("a", 1, 3, 1, 2, true), pastReceipt("b", 2, 1, 2, 2, true),
            pastReceipt("c", 3, 1, std::nullopt, std::nullopt, false, 5 * GB)});
    f.card->toggleOpen();
    f.card->toggleSteps("b");
    QTest::qWait(120);
    // The hint is read after the card has been opened, so the height covers the open rows.
    f.host.resize(900, f.card->sizeHint().height() + 40);
    QTest::qWait(60);
    EXPECT_TRUE(f.host.grab().toImage().save(folder + "/reclaim-history-open.png"));
}

} // namespace
