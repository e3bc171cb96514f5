#pragma once
// The Devices page's tables: the backups on this Mac and the backups Orvel
// made. Both are short tables inside a card (at most eight rows show, the rest
// scroll), sorted by their comparators, with a menu and a primary action over
// the chosen rows. Cells are painted by one delegate from a few roles.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "device/backup_history.h"
#include "iosbackup/discovery.h"

class QMenu;

namespace orvel::app {

class Workspace;

// What the cell delegate reads besides the display text (and a DecorationRole
// icon, drawn 16 px before it).
namespace CellRole {
inline constexpr int secondLine = Qt::UserRole + 10;  // QString under the text, 11 pt muted
inline constexpr int symbol = Qt::UserRole + 11;      // symbol name before the text
inline constexpr int symbolColor = Qt::UserRole + 12; // design::ColorRole as int
inline constexpr int textColor = Qt::UserRole + 13;   // design::ColorRole as int
inline constexpr int badgeTone = Qt::UserRole + 14;   // design::OrvelTone as int: the text as a badge
inline constexpr int link = Qt::UserRole + 15;        // bool: drawn as a link button
inline constexpr int enabled = Qt::UserRole + 16;     // bool, for links
inline constexpr int sentence = Qt::UserRole + 17;    // bool: prose, shortened at its end after a whole word
} // namespace CellRole

class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A table inside a card: no frame, no grid, transparent, 12.5 pt cells.
class ShortTable : public QTableView {
    Q_OBJECT
public:
    explicit ShortTable(QWidget* parent = nullptr);
    // Rows a context click or a primary action covers, in the table's order:
    // the selection when the row under the pointer is in it, else that row.
    std::vector<int> chosenRows(const QModelIndex& clicked) const;
    std::vector<int> selectedRowsInOrder() const;
};

// The order a sorted model keeps, as properties a ShortTable reads back.
inline constexpr const char* sortColumnProperty = "sortColumn";
inline constexpr const char* sortOrderProperty = "sortOrder";

// Rows kept in the order of the sortable column the user picked last.
template <class Row>
class SortedRowsModel : public QAbstractTableModel {
public:
    using Before = bool (*)(const Row&, const Row&, int column, Qt::SortOrder order);
    SortedRowsModel(std::vector<const char*> titles, std::vector<int> sortable, int sortColumn, Before before)
        : titles_(std::move(titles)), sortable_(std::move(sortable)), sortColumn_(sortColumn), before_(before) {
        setProperty(sortColumnProperty, sortColumn_);
        setProperty(sortOrderProperty, int(sortOrder_));
    }
    const std::vector<Row>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(titles_.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
            return {};
        return QString::fromUtf8(titles_[static_cast<size_t>(section)]);
    }
    void sort(int column, Qt::SortOrder order) override {
        if (std::find(sortable_.begin(), sortable_.end(), column) == sortable_.end()) return;
        layoutAboutToBeChanged();
        sortColumn_ = column;
        sortOrder_ = order;
        setProperty(sortColumnProperty, sortColumn_);
        setProperty(sortOrderProperty, int(sortOrder_));
        applySort();
        layoutChanged();
    }

protected:
    void replaceRows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        applySort();
        endResetModel();
    }
    const Row& rowAt(const QModelIndex& index) const { return rows_[static_cast<size_t>(index.row())]; }

private:
    void applySort() {
        std::stable_sort(rows_.begin(), rows_.end(),
                         [this](const Row& a, const Row& b) { return before_(a, b, sortColumn_, sortOrder_); });
    }
    std::vector<const char*> titles_;
    std::vector<int> sortable_;
    std::vector<Row> rows_;
    int sortColumn_;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    Before before_;
};

struct BackupRow {
    iosbackup::BackupInfo info;
    int64_t size = -1; // -1 until measured
};

class BackupsTableModel : public SortedRowsModel<BackupRow> {
    Q_OBJECT
public:
    enum Column { device, date, size, status, encrypted, action, columnCount_ };
    using Row = BackupRow;
    BackupsTableModel();

    void setRows(const std::vector<iosbackup::BackupInfo>& backups, const std::map<std::string, int64_t>& sizes);
    QVariant data(const QModelIndex& index, int role) const override;
    // The Size column says which measure it shows (Free up space shows another).
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The comparators: names in code-point order, dates with none as the distant past, sizes with -1 unmeasured.
    static bool before(const Row& a, const Row& b, int column, Qt::SortOrder order);
};

class BackupsTable : public ShortTable {
    Q_OBJECT
public:
    BackupsTable(Workspace& workspace, std::function<void(const iosbackup::BackupInfo&)> open,
                 QWidget* parent = nullptr);
    void setBackups(const std::vector<iosbackup::BackupInfo>& backups, const std::map<std::string, int64_t>& sizes);
    BackupsTableModel* backupsModel() const { return model_; }
    // The primary action: one selected row of a format that opens.
    void openSelection();
    // The menu for the chosen rows (built, not shown), for tests too.
    QMenu* menuFor(const std::vector<int>& rows);
    // Offered on a backup from a folder the user chose.
    void setRemoveFromList(std::function<void(const iosbackup::BackupInfo&)> remove) { remove_ = std::move(remove); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Workspace& workspace_;
    std::function<void(const iosbackup::BackupInfo&)> open_;
    std::function<void(const iosbackup::BackupInfo&)> remove_;
    BackupsTableModel* model_;
    std::optional<std::pair<std::vector<iosbackup::BackupInfo>, std::map<std::string, int64_t>>> shown_;
};

struct HistoryRow {
    device::BackupRecord record;
    std::chrono::system_clock::time_point date; // the distant past when unreadable
};

class HistoryTableModel : public SortedRowsModel<HistoryRow> {
    Q_OBJECT
public:
    enum Column { date, device, size, status, encrypted, reveal, columnCount_ };
    using Row = HistoryRow;
    HistoryTableModel();
    void setRecords(const std::vector<device::BackupRecord>& records);
    QVariant data(const QModelIndex& index, int role) const override;
    static bool before(const Row& a, const Row& b, int column, Qt::SortOrder order);
};

class DeviceHistoryTable : public ShortTable {
    Q_OBJECT
public:
    explicit DeviceHistoryTable(Workspace& workspace, QWidget* parent = nullptr);
    void setRecords(const std::vector<device::BackupRecord>& records);
    HistoryTableModel* historyModel() const { return model_; }
    QMenu* menuFor(const std::vector<int>& rows);
    // A double-click: one request per chosen row.
    void revealEach(const std::vector<int>& rows);

private:
    Workspace& workspace_;
    HistoryTableModel* model_;
    std::optional<std::vector<device::BackupRecord>> shown_;
};

// "Copy Path" text: one path a line, no final line feed.
QString joinedLines(const std::vector<std::string>& lines);
// "Show in Folder" (one request for all) and "Copy Path" over these paths.
void addRevealAndCopy(QMenu* menu, Workspace& workspace, const std::vector<std::string>& paths);

} // namespace orvel::app
