#pragma once
// The Activity screen: the activity journal as a filterable list with a receipt
// beside it, refresh, copy as text and CSV export.
#include <memory>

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
}

namespace orvel::app {

class ActivityList;
class FramedBox;
class ActivityModel;
class DetailPanel;
class Workspace;

// The row above the list: kind group, outcome menu and search.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(ActivityModel& model, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QToolButton* resultMenu() const { return result_; }
    void focusSearch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    ActivityModel& model_;
    design::OrvelSegmented* groups_;
    QToolButton* result_;
    FramedBox* searchBox_;
    QLineEdit* search_;
    QToolButton* clear_;
};

class ActivityPage : public QWidget {
    Q_OBJECT
public:
    ActivityPage(activity::ActivityStore& store, core::TransferJournal& journal, Workspace& workspace,
                 QWidget* parent = nullptr);
    // The shared journals of the program.
    explicit ActivityPage(Workspace& workspace, QWidget* parent = nullptr);
    ~ActivityPage() override;

    ActivityModel& model() const { return *model_; }
    FilterBar* filterBar() const { return filterBar_; }
    UndoSheet* undoSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshNotice();

    activity::ActivityStore& store_;
    ActivityModel* model_;
    int observer_ = 0;
    bool loadedOnce_ = false;
    FilterBar* filterBar_;
    QVBoxLayout* noticeHolder_;
    QWidget* notice_ = nullptr;
    design::OrvelButton* export_;
    QToolButton* more_;
    QPointer<UndoSheet> sheet_;
};

} // namespace orvel::app
