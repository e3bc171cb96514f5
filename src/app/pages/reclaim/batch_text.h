#pragma once
// The sentences of the clean-up flow, joined from fixed pieces. Counts and
// batch numbers are plain digits whatever the locale; only the review title's
// count is grouped. Every sentence that reports bytes moved to the Trash says
// that nothing is freed until the Trash is emptied.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/execution/reclaim_records.h"

namespace orvel::app::BatchText {

// "Safe", "Review", "Careful".
std::string riskName(reclaim::ReclaimRisk risk);

// "Batch 2: 14 items, 2.5 GB · Review"
std::string batchLine(const reclaim::ReclaimBatch& batch);
// What the Trash holds now; "Checking the Trash…" before the first measurement.
std::string trashLine(const std::optional<reclaim::TrashSizeResult>& trash);
// "Free space: 10 GB → 12 GB (+2 GB)"
std::string freeSpaceLine(const reclaim::ReclaimReceipt& receipt);
// What the work really did to the disk.
std::string truthLine(const reclaim::ReclaimReceipt& receipt);

// The review.
std::string reviewTitle(int64_t candidates);
std::string refusedLine(int64_t refused);
std::string totalLine(reclaim::ReclaimMode mode, int64_t bytes);
std::string batchCountLine(int64_t batches);
std::string startButtonTitle(const std::vector<reclaim::ReclaimBatch>& batches);
std::string runningTitle(int64_t nextBatchIndex, int64_t batches);

// One executed step's outcome in words.
std::string outcomeText(const reclaim::StepOutcome& outcome);

// The history card.
std::string historyCount(int64_t receipts);
std::string receiptSummary(const reclaim::ReclaimReceipt& receipt);
// Abbreviated date and short time in the user's locale.
std::string receiptDate(const reclaim::ReclaimReceipt& receipt, const std::string& timeZone = "",
                        const std::string& locale = "");

// The batch result.
std::string batchResultTitle(const reclaim::ReclaimReceipt& receipt, int64_t batches);
// "Next: …", with " (and N more)" when more than one batch remains; empty when none does.
std::string nextLine(const std::vector<reclaim::ReclaimBatch>& remaining);
std::string continueHint(int64_t nextBatchIndex, int64_t batches);

// The finished view.
std::string finishedTitle(int64_t ran, int64_t planned);
std::string waitingLine(int64_t movedToTrash);
// The empty-the-Trash button's label; none when the Trash was measured empty.
std::optional<std::string> emptyTrashLabel(const std::optional<reclaim::TrashSizeResult>& trash);

// The empty-the-Trash step's outcome.
bool trashWasEmptied(const reclaim::ReclaimReceipt& receipt);
std::string emptiedTitle(const reclaim::ReclaimReceipt& receipt);
std::string emptiedSentence(const reclaim::ReclaimReceipt& receipt);
// The first note that says the user may not read or remove something.
std::optional<std::string> permissionNote(const reclaim::ReclaimReceipt& receipt);

} // namespace orvel::app::BatchText
