#pragma once
// Undoes one journalled copy run: copies go to the Trash, trashed originals come
// back. Never deletes, and never touches a copy that changed since it was made.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/system_trash.h"
#include "core/transfer_journal.h"

namespace orvel::core {

struct RevertSkip {
    enum class Case { modified, originalMissing, unsafe, alreadyReverted, alreadyGone, outsideVault, placeTaken };

    Case kind = Case::alreadyReverted;
    std::string text; // the reason of modified and originalMissing, the message of unsafe

    static RevertSkip modified(std::string reason) { return {Case::modified, std::move(reason)}; }
    static RevertSkip originalMissing(std::string reason) { return {Case::originalMissing, std::move(reason)}; }
    static RevertSkip unsafe(std::string message) { return {Case::unsafe, std::move(message)}; }
    static RevertSkip alreadyReverted() { return {Case::alreadyReverted, {}}; }
    static RevertSkip alreadyGone() { return {Case::alreadyGone, {}}; }
    static RevertSkip outsideVault() { return {Case::outsideVault, {}}; }
    // The copy moved the original to the Trash and something else now sits at its place.
    static RevertSkip placeTaken() { return {Case::placeTaken, {}}; }

    std::string message() const;
    bool operator==(const RevertSkip&) const = default;
};

struct RevertPlanItem {
    struct Action {
        enum class Case { trashCopy, skip };
        Case kind = Case::skip;
        bool restoreOriginal = false; // trashCopy
        RevertSkip skip;              // skip

        static Action trashCopy(bool restoreOriginal) { return {Case::trashCopy, restoreOriginal, {}}; }
        static Action skipped(RevertSkip skip) { return {Case::skip, false, std::move(skip)}; }
        bool operator==(const Action&) const = default;
    };

    TransferJournalItem item;
    Action action;
    bool operator==(const RevertPlanItem&) const = default;
};

struct RevertPlan {
    std::string entryID;
    std::vector<RevertPlanItem> items;

    std::vector<RevertPlanItem> toTrash() const;
    std::vector<RevertPlanItem> toRestore() const;
    std::vector<RevertPlanItem> skipped() const;
    int64_t bytesToTrash() const;
    bool operator==(const RevertPlan&) const = default;
};

struct RevertItemResult {
    struct Outcome {
        enum class Case { removed, skipped, failed };
        Case kind = Case::failed;
        std::optional<std::string> trashedTo; // removed
        bool originalRestored = false;        // removed
        RevertSkip skip;                      // skipped
        std::string message;                  // failed

        static Outcome removed(std::optional<std::string> trashedTo, bool originalRestored) {
            return {Case::removed, std::move(trashedTo), originalRestored, {}, {}};
        }
        static Outcome skipped(RevertSkip skip) { return {Case::skipped, std::nullopt, false, std::move(skip), {}}; }
        static Outcome failed(std::string message) {
            return {Case::failed, std::nullopt, false, {}, std::move(message)};
        }
        bool operator==(const Outcome&) const = default;
    };

    TransferJournalItem item;
    Outcome outcome;
    bool operator==(const RevertItemResult&) const = default;
};

struct RevertReport {
    std::string entryID;
    std::vector<RevertItemResult> results;

    int removed() const;
    int originalsRestored() const;
    int skipped() const;
    int failed() const;
    int64_t bytesRemoved() const;
    std::string summary() const;
    bool operator==(const RevertReport&) const = default;
};

class CopyReverter {
public:
    // protectedPaths: an original is never put back inside one of them.
    CopyReverter(std::string vaultPath, TrashMove trash, std::vector<std::string> protectedPaths = {});

    RevertPlan plan(const TransferJournalEntry& entry) const;
    // Decides every item again at the moment of acting; writes the stamped entry
    // back to the journal when one is given.
    RevertReport revert(const TransferJournalEntry& entry, TransferJournal* journal) const;

    const std::string& vaultPath() const { return vaultPath_; }

private:
    struct Decision {
        RevertPlanItem::Action action;
        std::optional<std::string> trashedOriginal; // where to restore from
        std::optional<platform::JudgedItem> copy;   // the copy to move, as judged
    };

    Decision decide(const TransferJournalItem& item) const;
    bool vaultIsSane() const;

    std::string vaultPath_;
    TrashMove trash_;
    std::vector<std::string> protectedPaths_;
};

} // namespace orvel::core
