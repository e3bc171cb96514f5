#pragma once
// The Trash card of the Free up space page and its empty-the-Trash sheet, over
// one model that lists the top-level items of the home Trash and deletes for
// good exactly the items the user reviewed. Independent of the clean-up
// flow's own Trash step. The model is shared by the page and its running
// work, so a listing or an emptying that ends after the page closed is still
// stored.
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/background.h"
#include "design/card.h"
#include "design/sheet.h"

namespace orvel::design {
class Notice;
class Skeleton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class ReclaimSheetHeader;
class Workspace;

struct ReclaimTrashItem {
    std::string path;
    int64_t bytes = 0;
    bool isDirectory = false;
    // "device:inode" from the listing: the emptying deletes only that very item.
    std::string identity;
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

class ReclaimTrashCard : public design::Card {
    Q_OBJECT
public:
    ReclaimTrashCard(std::shared_ptr<ReclaimTrashModel> model, Workspace& workspace, QWidget* parent = nullptr);

    QPushButton* showButton() const { return show_; }
    QPushButton* emptyButton() const { return empty_; }

private:
    void sync();

    std::shared_ptr<ReclaimTrashModel> model_;
    Workspace& workspace_;
    QWidget* content_ = nullptr;
    QPushButton* show_;
    QPushButton* empty_;
    std::optional<ReclaimTrashState> shown_;
    bool shownOnce_ = false;
};

class ReclaimEmptyTrashSheet : public design::Sheet {
    Q_OBJECT
public:
    ReclaimEmptyTrashSheet(std::shared_ptr<ReclaimTrashModel> model, Workspace& workspace, QWidget* parent = nullptr);

    ReclaimSheetHeader* header() const { return header_; }
    // The buttons of the phase shown (none while emptying).
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* doneButton() const { return done_; }
    QListView* pendingList() const { return pendingList_; }
    QListView* failureList() const { return failureList_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void rebuild();

    std::shared_ptr<ReclaimTrashModel> model_;
    Workspace& workspace_;
    ReclaimSheetHeader* header_;
    QWidget* content_ = nullptr;
    QPointer<QPushButton> cancel_, delete_, done_;
    QPointer<QListView> pendingList_, failureList_;
    std::optional<ReclaimTrashModel::Phase> built_;
    bool builtWithOutcome_ = false;
};

} // namespace orvel::app
