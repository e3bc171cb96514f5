/*
 * Words the stages of a batched clean-up: the plan, the running batch, the receipt of what was
 * done and the state of the Trash. Bytes moved to the Trash and bytes permanently removed are
 * worded separately, because moved files free no space until the Trash is emptied. Batch indexes
 * count from zero and are shown plus one, while a receipt's batchNumber is printed as stored.
 * Optional inputs carry meaning here, such as a size not yet read or a number not recorded, and
 * are tested before use.
 */
#include "app/pages/reclaim/batch_text.h"

#include "design/orvel_text.h"
#include "platform/calendar.h"
#include "platform/formatters.h"

namespace orvel::app::BatchText {

using design::OrvelText::bytes;
using reclaim::ReclaimReceipt;
using std::to_string; // plain digits: to_string ignores the locale

namespace {
const std::string kMiddleDot = " \u00B7 ";
const std::string kGrowsAfterEmptying = "Free space grows only after you empty the Trash.";

using platform::plural;
} // namespace

std::string riskName(reclaim::ReclaimRisk risk) {
    switch (risk) {
    case reclaim::ReclaimRisk::safe: return "Safe";
    case reclaim::ReclaimRisk::review: return "Review";
    case reclaim::ReclaimRisk::careful: return "Careful";
    }
    return "Safe";
}

std::string batchLine(const reclaim::ReclaimBatch& batch) {
    std::string line =
        "Batch " + to_string(batch.index + 1) + ": " + plural(batch.itemCount(), "item") + ", " + bytes(batch.bytes());
    // A batch without a highest risk simply leaves this part out.
    if (const auto risk = batch.highestRisk()) line += kMiddleDot + riskName(*risk);
    if (batch.exceedsLimit) line += kMiddleDot + "larger than the limit, kept whole";
    return line;
}

std::string trashLine(const std::optional<reclaim::TrashSizeResult>& trash) {
    // Two levels of none: no result at all means the size is still being read, while a result
    // without bytes means the reading failed and may carry its own explanation. Zero bytes is a
    // valid reading and is shown.
    if (!trash) return "Checking the Trash\u2026";
    if (!trash->bytes) return trash->explanation.value_or("The size of the Trash could not be read.");
    return "In Trash: " + bytes(*trash->bytes) + ", recoverable. " + kGrowsAfterEmptying;
}

std::string freeSpaceLine(const ReclaimReceipt& receipt) {
    // Readings of zero or less on both sides count as not recorded; one positive reading is enough
    // to show the line.
    if (receipt.freeBefore <= 0 && receipt.freeAfter <= 0) return "Free space before/after was not recorded.";
    const int64_t change = receipt.freeAfter - receipt.freeBefore;
    std::string changeText;
    if (change == 0)
        changeText = "no change";
    else if (change > 0)
        changeText = "+" + bytes(change);
    else
        changeText = "\u2212" + bytes(-change);
    return "Free space: " + bytes(receipt.freeBefore) + " \u2192 " + bytes(receipt.freeAfter) + " (" + changeText + ")";
}

std::string truthLine(const ReclaimReceipt& receipt) {
    std::string line;
    // A receipt without a moved figure counts as zero here. One receipt can have both moved and
    // removed bytes, and then both sentences appear, joined by a space.
    const int64_t moved = receipt.bytesMoved.value_or(0);
    if (moved > 0) line = "Moved to the Trash: " + bytes(moved) + ". Not freed yet. " + kGrowsAfterEmptying;
    if (receipt.bytesFreedEstimate > 0) {
        if (!line.empty()) line += " ";
        line += "Permanently removed: about " + bytes(receipt.bytesFreedEstimate) + ".";
    }
    return line.empty() ? "Nothing was moved or removed." : line;
}

std::string reviewTitle(int64_t candidates) {
    return "Move " + design::OrvelText::count(candidates, "item") + " to the Trash?";
}

std::string refusedLine(int64_t refused) {
    // The ending carries the verb too: 1 gives "1 step is refused", 3 gives "3 steps are refused".
    return to_string(refused) + " step" + (refused == 1 ? " is" : "s are") + " refused and will not run.";
}

std::string totalLine(reclaim::ReclaimMode mode, int64_t total) {
    return (mode == reclaim::ReclaimMode::permanent ? "Total in this plan: "
                                                    : "Total that will be moved to the Trash: ") +
           bytes(total);
}

std::string batchCountLine(int64_t batches) {
    return plural(batches, "batch", "es") + ":";
}

std::string startButtonTitle(const std::vector<reclaim::ReclaimBatch>& batches) {
    // Must come first, since front() on an empty vector is undefined.
    if (batches.empty()) return "Nothing to move";
    return "Start batch 1 of " + to_string(batches.size()) + " (" + bytes(batches.front().bytes()) + ")";
}

std::string runningTitle(int64_t nextBatchIndex, int64_t batches) {
    // A single batch needs no numbering. With three batches, index 0 reads "batch 1 of 3".
    if (batches < 2) return "Working\u2026";
    return "Working on batch " + to_string(nextBatchIndex + 1) + " of " + to_string(batches) + "\u2026";
}

std::string outcomeText(const reclaim::StepOutcome& outcome) {
    using Kind = reclaim::StepOutcome::Kind;
    switch (outcome.kind()) {
    case Kind::trashed: return "Moved to Trash (recoverable)";
    case Kind::deleted: return "Removed";
    case Kind::skipped: return "Skipped: " + outcome.text();
    case Kind::failed: return "Could not remove: " + outcome.text();
    }
    return {};
}

std::string historyCount(int64_t receipts) {
    return plural(receipts, "past clean-up");
}

std::string receiptSummary(const ReclaimReceipt& receipt) {
    std::string summary;
    // Number 2 with count 5 starts the line "Batch 2 of 5". The "of" part needs a number above
    // zero and a known count; without a number the line starts at the steps.
    if (receipt.batchNumber) {
        summary = "Batch " + to_string(*receipt.batchNumber);
        if (*receipt.batchNumber > 0 && receipt.batchCount) summary += " of " + to_string(*receipt.batchCount);
        summary += kMiddleDot;
    }
    summary += plural(static_cast<int64_t>(receipt.results.size()), "step") + kMiddleDot;
    // Any permanently removed bytes decide the wording, and moved bytes then go unmentioned.
    if (receipt.bytesFreedEstimate <= 0)
        summary += "moved " + bytes(receipt.bytesMoved.value_or(receipt.bytesFreedEstimate)) + " to the Trash";
    else
        summary += "removed " + bytes(receipt.bytesFreedEstimate) + " permanently";
    return summary;
}

std::string receiptDate(const ReclaimReceipt& receipt, const std::string& timeZone, const std::string& locale) {
    return platform::formatDateTime(receipt.date, platform::DateStyle::medium, platform::DateStyle::shortStyle,
                                    timeZone, locale);
}

std::string batchResultTitle(const ReclaimReceipt& receipt, int64_t batches) {
    // A receipt without a number is titled as batch 1.
    return "Batch " + to_string(receipt.batchNumber.value_or(1)) + " of " + to_string(batches) + " finished";
}

std::string nextLine(const std::vector<reclaim::ReclaimBatch>& remaining) {
    if (remaining.empty()) return {};
    std::string line = "Next: " + batchLine(remaining.front());
    // The first remaining batch is already described, so it is not counted again: three remaining
    // read "(and 2 more)".
    if (remaining.size() >= 2) line += " (and " + to_string(remaining.size() - 1) + " more)";
    return line;
}

std::string continueHint(int64_t nextBatchIndex, int64_t batches) {
    return "Runs batch " + to_string(nextBatchIndex + 1) + " of " + to_string(batches) + " after checking it again";
}

std::string finishedTitle(int64_t ran, int64_t planned) {
    return "Stopped after " + to_string(ran) + " of " + plural(planned, "batch", "es");
}

std::string waitingLine(int64_t moved) {
    if (moved < 1) return "Nothing from this clean-up is waiting in the Trash.";
    return bytes(moved) +
           " is in the Trash because of this clean-up. It is recoverable and has not freed any space yet.";
}

std::optional<std::string> emptyTrashLabel(const std::optional<reclaim::TrashSizeResult>& trash) {
    // An unknown size still offers the action, only without an amount. A size known to be zero
    // returns none, as there is nothing to empty.
    if (!trash || !trash->bytes) return "Empty Trash\u2026";
    if (*trash->bytes <= 0) return std::nullopt;
    return "Empty Trash to free " + bytes(*trash->bytes) + "\u2026";
}

// One deleted step is enough, even if others failed or were skipped; a receipt without results
// counts as not emptied.
bool trashWasEmptied(const ReclaimReceipt& receipt) {
    for (const auto& result : receipt.results)
        if (result.outcome.kind() == reclaim::StepOutcome::Kind::deleted) return true;
    return false;
}

std::string emptiedTitle(const ReclaimReceipt& receipt) {
    return trashWasEmptied(receipt) ? "The Trash was emptied" : "The Trash was not emptied";
}

std::string emptiedSentence(const ReclaimReceipt& receipt) {
    if (!trashWasEmptied(receipt)) return "Nothing was removed.";
    // The estimate is quoted only when the measured free space grew. An equal or lower reading
    // gets the explanation instead, though steps were deleted.
    if (receipt.freeAfter > receipt.freeBefore)
        return "About " + bytes(receipt.bytesFreedEstimate) + " was permanently removed.";
    return "Free space did not grow in this reading. The system can take a moment to update it; check again shortly.";
}

// Returns the first note holding this exact, case-sensitive phrase. The match depends on the
// note's wording, so changing that text where notes are written would make this return none.
std::optional<std::string> permissionNote(const ReclaimReceipt& receipt) {
    for (const auto& note : receipt.notes)
        if (note.find("your user may not") != std::string::npos) return note;
    return std::nullopt;
}

} // namespace orvel::app::BatchText
