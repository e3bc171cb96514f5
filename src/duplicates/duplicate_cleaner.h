#pragma once
// Carries out a confirmed TrashPlan: every file is checked again just before
// it moves to the Trash; the journal batch names the files about to move
// before the first one does and is brought up to date as they move, so a
// clean-up killed half-way leaves a batch undo understands. Puts a batch's
// files back too, only onto nothing and only the file that moved. Nothing is
// ever deleted.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duplicates/duplicate_journal.h"
#include "duplicates/trash_plan.h"

namespace orvel::activity {
class ActivityStore;
}
namespace orvel::reclaim {
class ReclaimTrasher;
}

namespace orvel::duplicates {

struct CleanupResult {
    std::optional<std::string> batchID;
    std::vector<JournalEntry> trashed; // in plan order
    std::vector<SkippedEntry> failures;
    int64_t bytes() const;
    bool operator==(const CleanupResult&) const = default;
};

struct RestoreResult {
    std::vector<std::string> restored;
    std::vector<SkippedEntry> failures;
    bool operator==(const RestoreResult&) const = default;
};

namespace DuplicateCleaner {

// How a failure entry for the journal's file begins when a clean-up or an
// undo stood but its record could not be written.
inline constexpr std::string_view undoRecordNotSaved = "undo record not saved: ";

// Throws DuplicateCleanupError::journalWriteFailed when the batch naming the files
// could not be written (nothing moved then); every other problem is a failure
// entry. trasher null: the system Trash.
CleanupResult execute(const TrashPlan& plan, DuplicateJournal& journal, activity::ActivityStore* activity,
                      const std::vector<std::string>& protectedPaths,
                      std::shared_ptr<reclaim::ReclaimTrasher> trasher = nullptr);

// Never throws. Only entries not yet put back are tried; an entry goes back
// only to an absolute path outside the always-protected folders, only when
// nothing is there, and only when the item in the Trash is the file that moved.
// A journal that cannot be brought up to date is a failure entry for its file.
RestoreResult restore(JournalBatch batch, DuplicateJournal& journal, activity::ActivityStore* activity,
                      std::shared_ptr<reclaim::ReclaimTrasher> trasher = nullptr);

} // namespace DuplicateCleaner

} // namespace orvel::duplicates
