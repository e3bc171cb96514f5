#pragma once
// One opened backup: its header with Verify and Close, the verification
// notices, the categories, and the file card where files are searched, chosen
// across pages, exported and paged through. Everything it shows is the
// store's; the only state of its own is whether the export sheet is up.
#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/pages/devices/devices_tables.h"
#include "app/services/file_panels.h"
#include "iosbackup/session.h"

class QLineEdit;
class QVBoxLayout;

namespace orvel::design {
class Notice;
class OrvelButton;
class SearchField;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class DevicesStore;
class Workspace;
class BackupExportSheet;

class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, domain, size, columnCount_ };
    void setRows(std::vector<iosbackup::ManifestEntry> rows);
    const std::vector<iosbackup::ManifestEntry>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<iosbackup::ManifestEntry> rows_;
};

class BackupBrowser : public QWidget {
    Q_OBJECT
public:
    BackupBrowser(DevicesStore& store, std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                  Workspace& workspace, QWidget* parent = nullptr);

    QTableView* fileTable() const { return table_; }
    FileTableModel* fileModel() const { return files_; }
    design::SearchField* searchField() const { return search_; }
    BackupExportSheet* exportSheet() const;
    // The table menu for the clicked rows (built, not shown), for tests too.
    QMenu* menuFor(const std::vector<int>& rows);
    void showExportSheet();

private:
    QWidget* buildHeader();
    QWidget* buildCategories();
    QWidget* buildFiles();
    void refresh();
    void refreshRows();
    void refreshCategories();
    void pushTableSelection();
    void chooseCategory(std::optional<iosbackup::BackupCategoryID> category);
    void submitSearch();

    DevicesStore& store_;
    std::shared_ptr<iosbackup::BackupSession> session_;
    FilePanels panels_;
    Workspace& workspace_;
    bool syncing_ = false;

    design::OrvelButton* verify_ = nullptr;
    QVBoxLayout* notices_ = nullptr;
    QVBoxLayout* categoryRows_ = nullptr;
    design::TextLabel* categoryNote_ = nullptr;
    design::SearchField* search_ = nullptr;
    design::TextLabel* count_ = nullptr;
    design::OrvelButton* exportSelected_ = nullptr;
    design::OrvelButton* exportAll_ = nullptr;
    design::OrvelButton* clear_ = nullptr;
    design::Notice* exportNotice_ = nullptr;
    ShortTable* table_ = nullptr;
    FileTableModel* files_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* skeletons_ = nullptr;
    design::TextLabel* noMatch_ = nullptr;
    design::OrvelButton* previous_ = nullptr;
    design::OrvelButton* next_ = nullptr;
    design::TextLabel* paging_ = nullptr;
    QPointer<BackupExportSheet> sheet_;
};

} // namespace orvel::app
