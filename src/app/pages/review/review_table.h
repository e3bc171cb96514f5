#pragma once
// The review table: one row per visible inbox item with its include box, name,
// kind, destination (with the destination editor), size and date; and the
// skeleton shown while the first scan has nothing to list.
#include <set>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "core/review_item.h"
#include "design/theme_environment.h"

namespace orvel::app {

class ReviewStore;
class Workspace;
class QuickLookWindow;

namespace FileIcons {
// One icon per lower-cased extension (and one for all folders), kept for the
// run, chosen from the name alone (no content is read).
QIcon icon(const std::string& name, bool isDirectory);
QIcon icon(const core::ReviewItem& item);
// The cache key: "/folder" for folders, else the lower-cased extension.
std::string key(const core::ReviewItem& item);
} // namespace FileIcons

class ReviewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { include, name, kind, destination, size, modified, columnCount_ };
    static constexpr int itemRole = Qt::UserRole + 1;

    explicit ReviewTableModel(ReviewStore& store, QObject* parent = nullptr);
    void setRows(std::vector<core::ReviewItem> rows);
    const std::vector<core::ReviewItem>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    ReviewStore& store_;
    std::vector<core::ReviewItem> rows_;
};

class ReviewTable : public QTableView {
    Q_OBJECT
public:
    ReviewTable(ReviewStore& store, Workspace& workspace, QWidget* parent = nullptr);
    ReviewTableModel* reviewModel() const { return model_; }
    // Takes the store's visible rows, highlight and sort.
    void refresh();

    void open(const std::set<std::string>& paths);
    void quickLook(const std::set<std::string>& paths);
    // The menu the table shows for a click on `row`.
    std::set<std::string> menuTargets(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void showMenu(const QPoint& pos);
    void pushHighlight();

    ReviewStore& store_;
    Workspace& workspace_;
    ReviewTableModel* model_;
    QPointer<QuickLookWindow> quickLook_;
    bool syncing_ = false;
};

class ReviewSkeletonTable : public design::ThemedWidget {
    Q_OBJECT
public:
    explicit ReviewSkeletonTable(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    std::vector<double> widths_{220, 160, 260, 190, 240, 150, 210, 180};
    double phase_ = 0;
};

} // namespace orvel::app
