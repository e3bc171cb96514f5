#pragma once
// The model of the Free up space page's Trash card and its empty-the-Trash
// sheet: it lists the top-level items of the home Trash and deletes for good
// exactly the items the user reviewed. Independent of the clean-up flow's own
// Trash step. Shared by the page and its running work, so a listing or an
// emptying that ends after the page closed is still stored.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/background.h"

namespace orvel::app {

struct ReclaimTrashItem {
    std::string path;
    int64_t bytes = 0;
    bool isDirectory = false;
    // The item's identity at listing: the emptying deletes only that very item.
    std::string identity;
    std::string volume; // top folder of the volume whose Trash holds it; empty for the home Trash
    bool operator==(const ReclaimTrashItem&) const = default;
};

struct ReclaimTrashState {
    std::vector<ReclaimTrashItem> items; // by file name
    bool needsFullDiskAccess = false;
    int64_t totalBytes() const;
    bool operator==(const ReclaimTrashState&) const = default;
};

struct ReclaimTrashOutcome {
    struct Failure {
        std::string path;
        std::string reason;
        bool operator==(const Failure&) const = default;
    };
    int64_t requested = 0;
    int64_t deleted = 0;
    int64_t bytesFreed = 0;
    std::vector<Failure> failures;
    bool operator==(const ReclaimTrashOutcome&) const = default;
};

// How the model reaches the Trash; both may block and run on a worker.
struct ReclaimTrashAccess {
    std::function<ReclaimTrashState()> list;
    std::function<ReclaimTrashOutcome(const std::vector<ReclaimTrashItem>& items)> empty;

    // The home folder's freedesktop Trash, through a fresh emptier per call.
    static ReclaimTrashAccess system();
};

class ReclaimTrashModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { review, emptying, done };

    static std::shared_ptr<ReclaimTrashModel> make(ReclaimTrashAccess access);

    const std::optional<ReclaimTrashState>& state() const { return state_; }
    bool loading() const { return loading_; }
    bool showSheet() const { return showSheet_; }
    Phase phase() const { return phase_; }
    const std::vector<ReclaimTrashItem>& pending() const { return pending_; }
    const std::optional<ReclaimTrashOutcome>& outcome() const { return outcome_; }
    // Run once after each emptying.
    void setOnEmptied(std::function<void()> action) { onEmptied_ = std::move(action); }

    // Lists the Trash unless a listing is under way.
    void refresh();
    bool canOpen() const;
    // The review of the current items, largest first (ties by name).
    void openEmpty();
    int64_t pendingBytes() const;
    // Deletes the review list; a second call while one runs does nothing.
    void confirmEmpty();
    void finish();
    // Closes the sheet unless deletion is under way.
    void cancel();

signals:
    void changed();

private:
    explicit ReclaimTrashModel(ReclaimTrashAccess access);
    void stored(ReclaimTrashState state);

    ReclaimTrashAccess access_;
    std::optional<ReclaimTrashState> state_;
    bool loading_ = false;
    bool showSheet_ = false;
    Phase phase_ = Phase::review;
    std::vector<ReclaimTrashItem> pending_;
    std::optional<ReclaimTrashOutcome> outcome_;
    std::function<void()> onEmptied_ = [] {};
    // A listing that began before the emptying ended shows deleted items: list once more after it.
    bool relist_ = false;
    WorkPin<ReclaimTrashModel> pin_;
};

// "1 item · 12 KB", "Deleted 2 of 3 items · about 12 KB freed", and the like.
namespace ReclaimTrashText {
std::string reviewSubtitle(int64_t items, int64_t bytes);
std::string doneSubtitle(const ReclaimTrashOutcome& outcome);
std::string deleteButton(int64_t items);
} // namespace ReclaimTrashText

} // namespace orvel::app
