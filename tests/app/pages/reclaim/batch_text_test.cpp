/*
 * Pins the sentences that BatchText makes from batches, receipts, Trash sizes and step outcomes.
 * The builders in the anonymous namespace fill in just the fields a sentence depends on, and each
 * table row pairs the text produced with the text wanted. Expected sizes come from the same
 * bytes() helper the page uses, so the checks cover the wording around a size and not how a size
 * is formatted. Locale matters to the sentence table, so a guard has to be in place before either
 * side of a row is built.
 */
#include <gtest/gtest.h>

#include "app/pages/reclaim/batch_text.h"
#include "design/orvel_text.h"
#include "platform/calendar.h"
#include "support/locale_guard.h"

using namespace orvel;
using namespace orvel::app;
using design::OrvelText::bytes;
using reclaim::ReclaimBatch;
using reclaim::ReclaimReceipt;
using reclaim::ReclaimRisk;
using reclaim::StepOutcome;
using reclaim::TrashSizeResult;

namespace {

// Typed as int64_t so that products such as 30 * GB, which do not fit in 32 bits, are computed in
// 64 bits.
constexpr int64_t GB = 1'000'000'000;

// The index is zero-based while the text counts from one: batch(1, ...) is expected to read "Batch
// 2". The batch total is steps * each, so a batch with no steps has a total of 0 and also loses
// its risk, because a risk is stored on a step.
ReclaimBatch batch(int64_t index, int steps, int64_t each, std::optional<ReclaimRisk> risk, bool exceeds = false) {
    ReclaimBatch b;
    b.index = index;
    b.exceedsLimit = exceeds;
    for (int i = 0; i < steps; ++i) {
        reclaim::PlanStep s;
        s.path = "/p/" + std::to_string(i);
        s.bytes = each;
        // Only the first step carries the risk. The 14-step case still expects " · Review", so one
        // rated step is enough to label the whole batch.
        s.risk = i == 0 ? risk : std::nullopt;
        b.steps.push_back(s);
    }
    return b;
}

// The first two numbers are free-space readings. Both zero or both negative stand for "not
// recorded", while 0 before and 12 GB after is a real reading with a gain of 12 GB. A moved value
// of 0 gives no Trash sentence, just like a missing one.
ReclaimReceipt receipt(int64_t before, int64_t after, std::optional<int64_t> moved, int64_t freed) {
    ReclaimReceipt r;
    r.freeBefore = before;
    r.freeAfter = after;
    r.bytesMoved = moved;
    r.bytesFreedEstimate = freed;
    return r;
}

// Wraps each outcome in a step result with nothing else set, since the title and sentence for an
// emptied Trash are checked against outcomes. An empty list leaves the receipt without results,
// which is a case of its own below.
ReclaimReceipt withResults(ReclaimReceipt r, std::vector<StepOutcome> outcomes) {
    for (auto& o : outcomes) {
        reclaim::StepResult result;
        result.outcome = std::move(o);
        r.results.push_back(result);
    }
    return r;
}

// Every sentence once, under two locales: counts and batch numbers stay plain
// digits, only the review title's count is grouped.
TEST(BatchText, SentencesUnderTwoLocales) {
    for (const char* locale : {"en_US", "de_DE"}) {
        SCOPED_TRACE(locale);
        // Must come before the size strings and the table: both sides of each row are built while
        // this guard lives, so they use the same locale.
        test::LocaleGuard guard(locale);
        const std::string s25 = bytes(2'500'000'000), s10 = bytes(10 * GB), s12 = bytes(12 * GB), s2 = bytes(2 * GB);
        struct Case {
            std::string got, want;
        };
        // In the first row, 2'500'000'000 / 14 is cut to 178'571'428 per step, and 14 of those
        // make 2'499'999'992. The expected text therefore multiplies the quotient back instead of
        // using s25. Index 11999 gives "Batch 12000", which would show a separator if batch
        // numbers were grouped.
        const Case cases[] = {
            // Batch lines: plurals, risk part, limit part after the risk.
            {BatchText::batchLine(batch(1, 14, 2'500'000'000 / 14, ReclaimRisk::review)),
             "Batch 2: 14 items, " + bytes(2'500'000'000 / 14 * 14) + " \u00B7 Review"},
            {BatchText::batchLine(batch(0, 1, 5, std::nullopt)), "Batch 1: 1 item, " + bytes(5)},
            {BatchText::batchLine(batch(0, 0, 0, std::nullopt)), "Batch 1: 0 items, " + bytes(0)},
            {BatchText::batchLine(batch(11999, 1, 30 * GB, ReclaimRisk::careful, true)),
             "Batch 12000: 1 item, " + bytes(30 * GB) + " \u00B7 Careful \u00B7 larger than the limit, kept whole"},
            // Trash line by state.
            {BatchText::trashLine(std::nullopt), "Checking the Trash\u2026"},
            {BatchText::trashLine(TrashSizeResult{}), "The size of the Trash could not be read."},
            {BatchText::trashLine(TrashSizeResult{std::nullopt, 3, "Orvel cannot read your Trash."}),
             "Orvel cannot read your Trash."},
            {BatchText::trashLine(TrashSizeResult{int64_t{0}, 0, std::nullopt}),
             "In Trash: " + bytes(0) + ", recoverable. Free space grows only after you empty the Trash."},
            // Free-space line: not recorded, one side missing, equal, grew, shrank (U+2212, U+2192).
            {BatchText::freeSpaceLine(receipt(0, 0, {}, 0)), "Free space before/after was not recorded."},
            {BatchText::freeSpaceLine(receipt(-1, -5, {}, 0)), "Free space before/after was not recorded."},
            {BatchText::freeSpaceLine(receipt(0, 12 * GB, {}, 0)),
             "Free space: " + bytes(0) + " \u2192 " + s12 + " (+" + s12 + ")"},
            {BatchText::freeSpaceLine(receipt(10 * GB, 10 * GB, {}, 0)),
             "Free space: " + s10 + " \u2192 " + s10 + " (no change)"},
            {BatchText::freeSpaceLine(receipt(12 * GB, 10 * GB, {}, 0)),
             "Free space: " + s12 + " \u2192 " + s10 + " (\u2212" + s2 + ")"},
            // Truth line: Trash part first, both, neither.
            {BatchText::truthLine(receipt(0, 0, 2'500'000'000, 0)),
             "Moved to the Trash: " + s25 + ". Not freed yet. Free space grows only after you empty the Trash."},
            {BatchText::truthLine(receipt(0, 0, 2'500'000'000, 2 * GB)),
             "Moved to the Trash: " + s25 + ". Not freed yet. Free space grows only after you empty the Trash. " +
                 "Permanently removed: about " + s2 + "."},
            {BatchText::truthLine(receipt(0, 0, std::nullopt, 0)), "Nothing was moved or removed."},
            {BatchText::truthLine(receipt(0, 0, 0, 2 * GB)), "Permanently removed: about " + s2 + "."},
            // The review.
            {BatchText::reviewTitle(1), "Move 1 item to the Trash?"},
            {BatchText::reviewTitle(1234), "Move " + design::OrvelText::count(1234, "item") + " to the Trash?"},
            {BatchText::refusedLine(1), "1 step is refused and will not run."},
            {BatchText::refusedLine(2), "2 steps are refused and will not run."},
            {BatchText::refusedLine(12345), "12345 steps are refused and will not run."},
            {BatchText::batchCountLine(0), "0 batches:"},
            {BatchText::batchCountLine(1), "1 batch:"},
            {BatchText::batchCountLine(1500), "1500 batches:"},
            {BatchText::totalLine(reclaim::ReclaimMode::permanent, 2 * GB), "Total in this plan: " + s2},
            {BatchText::totalLine(reclaim::ReclaimMode::recoverable, 0),
             "Total that will be moved to the Trash: " + bytes(0)},
            {BatchText::startButtonTitle({}), "Nothing to move"},
            {BatchText::startButtonTitle({batch(0, 2, GB, {})}), "Start batch 1 of 1 (" + s2 + ")"},
            {BatchText::runningTitle(0, 1), "Working\u2026"},
            {BatchText::runningTitle(1, 3), "Working on batch 2 of 3\u2026"},
            {BatchText::runningTitle(1999, 2000), "Working on batch 2000 of 2000\u2026"},
            // Outcomes.
            {BatchText::outcomeText(StepOutcome::trashed()), "Moved to Trash (recoverable)"},
            {BatchText::outcomeText(StepOutcome::deleted()), "Removed"},
            {BatchText::outcomeText(StepOutcome::skipped("Cancelled before this step ran")),
             "Skipped: Cancelled before this step ran"},
            {BatchText::outcomeText(StepOutcome::failed("Permission denied")), "Could not remove: Permission denied"},
            // History.
            {BatchText::historyCount(1), "1 past clean-up"},
            {BatchText::historyCount(2), "2 past clean-ups"},
            {BatchText::historyCount(1000), "1000 past clean-ups"},
            // Finished view and result view.
            {BatchText::finishedTitle(1, 1), "Stopped after 1 of 1 batch"},
            {BatchText::finishedTitle(1, 2), "Stopped after 1 of 2 batches"},
            {BatchText::finishedTitle(1000, 1000), "Stopped after 1000 of 1000 batches"},
            {BatchText::waitingLine(0), "Nothing from this clean-up is waiting in the Trash."},
            {BatchText::waitingLine(2 * GB),
             s2 + " is in the Trash because of this clean-up. It is recoverable and has not freed any space yet."},
            {BatchText::continueHint(1, 3), "Runs batch 2 of 3 after checking it again"},
            {BatchText::nextLine({}), ""},
            {BatchText::nextLine({batch(1, 1, 5, {})}), "Next: Batch 2: 1 item, " + bytes(5)},
            {BatchText::nextLine({batch(1, 1, 5, {}), batch(2, 1, 5, {}), batch(3, 1, 5, {})}),
             "Next: Batch 2: 1 item, " + bytes(5) + " (and 2 more)"},
        };
        // EXPECT and not ASSERT, so one wrong sentence does not hide the rest of the table. The
        // trace names the locale that failed.
        for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    }
    // The review title alone groups its count by the locale.
    {
        // The table builds its expected 1234 title with OrvelText::count, so it would agree with
        // whatever grouping that gives. These checks spell out the separator: a dot for German
        // here, a comma for US English below. The block ends this guard before the next one is
        // created.
        test::LocaleGuard guard("de_DE");
        EXPECT_EQ(BatchText::reviewTitle(1234), "Move 1.234 items to the Trash?");
    }
    test::LocaleGuard guard("en_US");
    EXPECT_EQ(BatchText::reviewTitle(1234), "Move 1,234 items to the Trash?");
}

// One receipt is edited step by step, so each check depends on the edits above it; moving a block
// changes what the later ones see.
TEST(BatchText, ReceiptSummaries) {
    const std::string size = bytes(3 * GB);
    auto r = receipt(0, 0, 3 * GB, 0);
    // Default results are enough, because the summary is checked for their number and not for
    // their outcomes.
    r.results.resize(14);
    r.batchNumber = 2;
    r.batchCount = 3;
    EXPECT_EQ(BatchText::receiptSummary(r), "Batch 2 of 3 \u00B7 14 steps \u00B7 moved " + size + " to the Trash");
    // Without a batch count the " of 3" goes away but the batch number stays.
    r.batchCount.reset();
    EXPECT_EQ(BatchText::receiptSummary(r), "Batch 2 \u00B7 14 steps \u00B7 moved " + size + " to the Trash");
    r.batchNumber = 0; // a zero batch number has no " of "
    r.batchCount = 3;
    EXPECT_EQ(BatchText::receiptSummary(r), "Batch 0 \u00B7 14 steps \u00B7 moved " + size + " to the Trash");
    // No batch number was set here, so the summary starts directly with the steps. With bytesMoved
    // missing and a positive freed estimate, the wording changes from moved to permanently
    // removed.
    auto permanent = receipt(0, 0, std::nullopt, 3 * GB);
    permanent.results.resize(1);
    EXPECT_EQ(BatchText::receiptSummary(permanent), "1 step \u00B7 removed " + size + " permanently");
    // No bytesMoved: the (non-positive) freed estimate stands in.
    EXPECT_EQ(BatchText::receiptSummary(receipt(0, 0, std::nullopt, 0)),
              "0 steps \u00B7 moved " + bytes(0) + " to the Trash");

    // The time is built and shown in UTC, so the zone of the machine cannot shift it: 14:30 must
    // come out as 2:30 PM. The character before PM is U+202F, and an ordinary space there would
    // not match.
    r.date = platform::fromLocal(2026, 3, 29, 14, 30, 0, "UTC");
    EXPECT_EQ(BatchText::receiptDate(r, "UTC", "en_US"), "Mar 29, 2026, 2:30\u202FPM");
}

// Covers the button label first, then the title and sentence after emptying. An unknown size keeps
// the button but names no amount, whether the size is still missing or could not be read.
TEST(BatchText, TrashButtonAndEmptyingOutcome) {
    EXPECT_EQ(BatchText::emptyTrashLabel(std::nullopt), "Empty Trash\u2026");
    EXPECT_EQ(BatchText::emptyTrashLabel(TrashSizeResult{std::nullopt, std::nullopt, "no access"}),
              "Empty Trash\u2026");
    EXPECT_EQ(BatchText::emptyTrashLabel(TrashSizeResult{3 * GB, 2, std::nullopt}),
              "Empty Trash to free " + bytes(3 * GB) + "\u2026");
    // A size known to be zero gives no label at all, unlike an unknown size.
    EXPECT_EQ(BatchText::emptyTrashLabel(TrashSizeResult{int64_t{0}, 0, std::nullopt}), std::nullopt);

    struct Case {
        ReclaimReceipt receipt;
        std::string title, sentence;
    };
    // The outcomes decide the title: a deleted step means emptied, while a failed step or no steps
    // means not emptied. The readings then choose the sentence. Equal readings of 10 GB with a 3
    // GB estimate admit that free space did not grow, and a rise from 10 to 20 bytes beside a
    // failed step still reads "Nothing was removed."
    const Case cases[] = {
        {withResults(receipt(10, 10 + 3 * GB, {}, 3 * GB), {StepOutcome::deleted()}), "The Trash was emptied",
         "About " + bytes(3 * GB) + " was permanently removed."},
        {withResults(receipt(10 * GB, 10 * GB, {}, 3 * GB), {StepOutcome::deleted()}), "The Trash was emptied",
         "Free space did not grow in this reading. The system can take a moment to update it; check again shortly."},
        {withResults(receipt(10, 20, {}, 0), {StepOutcome::failed("Permission denied")}), "The Trash was not emptied",
         "Nothing was removed."},
        {withResults(receipt(0, 0, {}, 0), {}), "The Trash was not emptied", "Nothing was removed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatchText::emptiedTitle(c.receipt), c.title);
        EXPECT_EQ(BatchText::emptiedSentence(c.receipt), c.sentence);
    }

    ReclaimReceipt notes;
    EXPECT_EQ(BatchText::permissionNote(notes), std::nullopt);
    // The phrase is matched with its case and anywhere in the note. The second note starts with a
    // capital and is passed over, the third has the phrase after "Trash: " and is returned, and
    // the fourth also matches but comes too late.
    notes.notes = {"Nothing was changed.", "Your user may not", "Trash: your user may not read it (1)",
                   "your user may not read it (2)"};
    EXPECT_EQ(BatchText::permissionNote(notes), "Trash: your user may not read it (1)");
}

} // namespace
