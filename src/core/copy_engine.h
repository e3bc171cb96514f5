#pragma once
// The copy engine: carries out a copy plan into the vault, journals it and moves
// originals to the Trash. Its safe-destination rule is shared with the planner,
// the review store and the rules' destination templates.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/activity_stamp.h"
#include "core/copy_planner.h"
#include "core/file_copier.h"
#include "core/organizer_settings.h"
#include "core/system_trash.h"
#include "core/transfer_journal.h"
#include "platform/cancel_flag.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/trash.h"

namespace orvel::core {

struct CopyItemState {
    enum class Case { copying, copied, failed, waiting, cancelled };

    Case kind = Case::waiting;
    int64_t bytes = 0;   // copying
    bool cloned = false; // copied
    std::string reason;  // failed

    static CopyItemState copying(int64_t bytes) { return make(Case::copying, bytes, false, {}); }
    static CopyItemState copied(bool cloned) { return make(Case::copied, 0, cloned, {}); }
    static CopyItemState failed(std::string reason) { return make(Case::failed, 0, false, std::move(reason)); }
    static CopyItemState waiting() { return make(Case::waiting, 0, false, {}); }
    static CopyItemState cancelled() { return make(Case::cancelled, 0, false, {}); }
    bool operator==(const CopyItemState&) const = default;

private:
    static CopyItemState make(Case kind, int64_t bytes, bool cloned, std::string reason) {
        CopyItemState state;
        state.kind = kind;
        state.bytes = bytes;
        state.cloned = cloned;
        state.reason = std::move(reason);
        return state;
    }
};

struct CopyEvent {
    std::string path;
    CopyItemState state;
    bool operator==(const CopyEvent&) const = default;
};

struct CopySummary {
    int copied = 0;
    int failed = 0;
    int cancelled = 0;
    int64_t bytesCopied = 0;
    double seconds = 0;
    std::vector<std::string> vaultFolders;
    std::vector<TransferJournalItem> journaledItems;
    std::optional<std::string> journalID;
    // Originals that were to go to the Trash but stayed in place: no journal
    // entry could record how to bring them back, they changed after their copy
    // was made, or their move was refused or failed.
    int originalsKept = 0;
    bool operator==(const CopySummary&) const = default;
};

// Lets at most one progress event through per 0.1 seconds. The clock is the
// steady clock unless a test passes its own.
class TickBox {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TickBox(Clock now = &std::chrono::steady_clock::now) : now_(std::move(now)) {}
    bool allow();

private:
    std::mutex lock_;
    Clock now_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

class CopyEngine {
public:
    using Copier = std::function<bool(const std::string& from, const CopyTarget& to, bool isDirectory,
                                      int64_t expectedSize, CopyProbe& probe)>;
    using EventHandler = std::function<void(const CopyEvent&)>;

    // A non-empty relative folder path: no leading "/" or "~", no NUL, and no
    // empty, "." or ".." piece between the "/" separators.
    static bool isSafeRelative(std::string_view destination) { return platform::isSafeRelative(destination); }
    // True when every item shares the vault's known volume.
    static bool allOnVaultVolume(const std::vector<ReviewItem>& items, const std::string& vaultPath);

    // The copier and the Trash default to the real ones; tests pass their own.
    CopyEngine(OrganizerSettings settings, TransferJournal* journal, Copier copier = {}, TrashMove trash = {});
    CopyEngine(const CopyEngine&) = delete;
    CopyEngine& operator=(const CopyEngine&) = delete;

    // Blocks until every started copy finished. Throws the plan's CopyPreflightError.
    // onEvent is called from worker threads, several at once.
    CopySummary run(const CopyPlan& plan, const EventHandler& onEvent);
    CopySummary run(const std::vector<ReviewItem>& items, const EventHandler& onEvent);
    std::string preflight(const std::vector<ReviewItem>& items) const;
    // Callable from any thread, any number of times.
    void cancel();

private:
    struct Outcome {
        CopyItemState state;
        // Where the copy's journal item stands in the run's entry (runEntry_.items).
        std::optional<size_t> landed;
        // The original as it was when its copy began: it is trashed only while it still matches.
        std::optional<Fingerprint> original;
        // The original as its copy read it: its path through the folders that
        // were real when the copy began, and who the copy read. Only that file
        // moves, reached without following a link.
        std::optional<platform::JudgedItem> read = std::nullopt;
    };

    // vaultFd: the vault opened once for the run (-1 if it could not be), so each
    // copy walks only the folders below it.
    std::set<std::string> syncLandedCopies(const CopyPlan& plan, const std::vector<Outcome>& outcomes,
                                           const std::vector<TransferJournalItem>& landed,
                                           const std::string& vaultPath, int vaultFd);
    Outcome copyOne(const PlannedCopy& planned, const std::string& vaultPath, int vaultFd, const EventHandler& onEvent);
    // Opens the item's target folder into `folderFd`, creating it the first
    // time the run meets it; the reason when nothing may be copied there.
    std::optional<std::string> prepareFolder(const PlannedCopy& planned, const std::string& vaultPath, int vaultFd,
                                             platform::UniqueFd& folderFd);
    std::string claimTarget(const std::string& folder, const std::string& name, const std::string& taken);
    // The source folder through its real folders, resolved once a run.
    std::optional<std::string> realFolder(const std::string& folder);
    // encoded: entry's items as encodeItem gave them, in the same order. The
    // entry's items come back with what happened to each original.
    void trashOriginals(CopySummary& summary, const CopyPlan& plan, TransferJournalEntry& entry,
                        std::vector<std::optional<std::string>>& encoded,
                        const std::unordered_map<std::string_view, const Outcome*>& originals,
                        const std::set<std::string>& unsyncedFolders);
    bool cancelRequested();
    // The run's journal entry is written before its first copy starts and
    // rewritten as copies land (at most every two seconds), so a run killed
    // half-way leaves an entry that check and undo understand.
    void journalBeforeCopying();
    // Returns the item's place in the run's entry.
    size_t journalLanded(TransferJournalItem item, std::optional<std::string> encoded);
    // The run's items with their texts, or the items alone when one could not be encoded.
    platform::StoreStatus updateJournal(const TransferJournalEntry& entry,
                                        const std::vector<std::optional<std::string>>& encoded);

    OrganizerSettings settings_;
    TransferJournal* journal_;
    Copier copier_;
    // Empty: originals go to the system's Trash (Trash::moveJudged), a folder's together.
    TrashMove trash_;

    std::mutex lock_;
    // Every copy of the run polls it.
    platform::CancelFlag cancelFlag_ = platform::CancelFlag::make();
    // Lower-cased targets taken by this run, so concurrent copies never pick the same name.
    std::unordered_set<std::string> claimed_;
    // Target folders already checked and created during this run.
    std::set<std::string> readyFolders_;
    // Source folders of originals to move, as they resolved when the run met them.
    std::map<std::string, std::optional<std::string>> realFolders_;

    std::mutex journalLock_;
    TransferJournalEntry runEntry_;
    std::vector<std::optional<std::string>> runEncoded_;
    bool journalStarted_ = false;
    bool journalWritten_ = false;
    std::chrono::steady_clock::time_point lastJournalWrite_;
};

} // namespace orvel::core
