/*
 * Declares the page and its filter bar, two widgets over one ActivityModel that the page creates
 * and lends to the bar by reference. Both read the model again on its changed signal and keep no
 * copy of the filter or the records. The page observes the store from its constructor to its
 * destructor.
 */
#pragma once
// The Activity screen: the activity journal as a filterable list with a receipt
// beside it, refresh, copy as text and CSV export.
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "activity/activity_store.h"
#include "app/pages/activity/undo_sheet.h"
#include "core/transfer_journal.h"

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace orvel::design {
class OrvelButton;
class OrvelSegmented;
class SearchField;
}

namespace orvel::app {

class ActivityList;
class ActivityModel;
class DetailPanel;
class Workspace;
struct FilePanels;

// The row above the list: kind group, outcome menu and search.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(ActivityModel& model, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QToolButton* resultMenu() const { return result_; }
    void focusSearch();

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    ActivityModel& model_;
    design::OrvelSegmented* groups_;
    QToolButton* result_;
    design::SearchField* searchBox_;
    QLineEdit* search_;
};

class ActivityPage : public QWidget {
    Q_OBJECT
public:
    ActivityPage(activity::ActivityStore& store, core::TransferJournal& journal, Workspace& workspace,
                 FilePanels& panels, QWidget* parent = nullptr);
    ~ActivityPage() override;

    ActivityModel& model() const { return *model_; }
    FilterBar* filterBar() const { return filterBar_; }
    // Null while no undo sheet exists.
    UndoSheet* undoSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void refreshNotice();
    void tintMore();

    activity::ActivityStore& store_;
    ActivityModel* model_;
    // The id from addObserver(), handed back to the store in the destructor.
    int observer_ = 0;
    bool loadedOnce_ = false;
    FilterBar* filterBar_;
    QVBoxLayout* noticeHolder_;
    QWidget* notice_ = nullptr;
    // The outcome notice_ was built for, with its "error:" or "message:" prefix; empty when there
    // is no notice.
    std::optional<std::string> noticeKey_;
    design::OrvelButton* export_;
    QToolButton* more_;
    // A QPointer because the sheet deletes itself on close.
    QPointer<UndoSheet> sheet_;
};

} // namespace orvel::app
