#pragma once
// The left column of the Activity page: the loaded records as a sortable table,
// with a footer that counts them and loads more, or an empty state.
#include <QAbstractTableModel>
#include <QWidget>

#include "activity/activity_record.h"

class QStackedLayout;
class QTableView;

namespace orvel::design {
class EmptyState;
class OrvelButton;
class TextLabel;
}

namespace orvel::app {

class ActivityModel;

// The table's rows: the page model's records in its sort order.
class ActivityTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { when, action, items, size, result, columnCount_ };
    explicit ActivityTableModel(ActivityModel& model, QObject* parent = nullptr);

    // Rebuilds the rows when the loaded records or their order changed; true when it did.
    bool refresh();
    const activity::ActivityRecord* recordAt(int row) const;
    int rowOf(const std::string& id) const;
    // The view whose palette in force colours the cells.
    void setView(const QWidget* view) { view_ = view; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    ActivityModel& model_;
    const QWidget* view_ = nullptr;
    std::vector<size_t> rows_; // positions in the model's records, in sort order
    int revision_ = -1;
};

class ActivityList : public QWidget {
    Q_OBJECT
public:
    explicit ActivityList(ActivityModel& model, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    // The rows' height in the table's formula.
    static int tableHeight(int loaded);

private:
    void refresh();
    void showMenu(const QPoint& position);
    void buildEmptyState();

    ActivityModel& model_;
    ActivityTableModel* rows_;
    QStackedLayout* stack_;
    QWidget* listPane_;
    QWidget* emptyPane_;
    QTableView* table_;
    design::TextLabel* summary_;
    design::OrvelButton* loadMore_;
    design::EmptyState* empty_;
    design::OrvelButton* clearFilters_;
    bool syncing_ = false;
};

} // namespace orvel::app
