#pragma once
// The Apps screen: the installed apps in a sortable table with version, size,
// last use and leftovers, a search and an unused filter, the inspector of the
// selected app beside the table, and the outcome of the last removal. The
// page owns its store through shared_ptr; work still running when the page
// closes keeps the store until its result is stored.
#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/pages/apps/apps_store.h"

class QLabel;
class QMenu;
class QSortFilterProxyModel;
class QStackedWidget;
class QLayout;
class QTableView;

namespace orvel::design {
class BusyIndicator;
class EmptyState;
class Notice;
class OrvelButton;
class OrvelToggle;
class SearchField;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class AppContext;
class AppInspector;
class Workspace;
class AppIconCache;

// The rows of the table; each column's sort key under Qt::UserRole.
class AppRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, version, size, lastUsed, leftovers, kColumns };
    static constexpr int sortRole = Qt::UserRole;
    static constexpr int idRole = Qt::UserRole + 1;

    explicit AppRowsModel(const AppsStore& store, QObject* parent = nullptr);
    // Takes the store's rows; resets only when they changed.
    void sync();
    const AppRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const AppsStore& store_;
    std::vector<AppRow> rows_;
};

class AppsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int tableHeight = 560;

    AppsPage(std::shared_ptr<AppsStore> store, Workspace& workspace, AppIconCache& icons, QWidget* parent = nullptr);

    AppsStore& store() const { return *store_; }
    QTableView* table() const { return table_; }
    QSortFilterProxyModel* sorted() const { return sorted_; }
    design::OrvelButton* rescanButton() const { return rescan_; }
    design::SearchField* search() const { return search_; }
    design::OrvelToggle* unusedSwitch() const { return unused_; }
    design::Notice* outcomeNotice() const { return outcome_; }
    AppInspector* inspector() const { return inspector_; }
    // Which of the card's three faces shows: 0 placeholder, 1 table, 2 empty state.
    int cardFace() const;
    QString emptyText() const;
    QString summaryText() const;
    // The table's context menu at a viewport point (built, not shown), for tests too.
    QMenu* menuFor(const QPoint& at);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLayout* buildControls();
    QTableView* buildTable();
    QWidget* buildEmpty();
    void addShortcuts();
    void sync();
    void showMenu(const QPoint& at);
    std::vector<std::string> selectedTargets(const QModelIndex& at) const;

    std::shared_ptr<AppsStore> store_;
    Workspace& workspace_;
    AppIconCache& icons_;
    design::OrvelButton* rescan_;
    design::Notice* outcome_;
    design::SearchField* search_;
    design::OrvelToggle* unused_;
    design::TextLabel* summary_;
    QWidget* measuring_;
    QStackedWidget* faces_;
    QTableView* table_;
    AppRowsModel* rows_;
    QSortFilterProxyModel* sorted_;
    design::EmptyState* noApps_;
    design::EmptyState* noMatch_;
    AppInspector* inspector_;
    bool syncingSelection_ = false;
};

QWidget* makeAppsPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
