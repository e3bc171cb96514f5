#pragma once
// The Large files tab: the scan's filters, the receipt of the last move to
// the Trash, and the biggest or longest-unopened files of the chosen folder
// with open, preview, reveal, copy and move-to-Trash actions.
#include <QIcon>
#include <QWidget>

#include <set>
#include <vector>

#include "app/pages/devices/devices_tables.h"
#include "vault/large_file_finder.h"
#include "vault/vault_actions.h"

class QComboBox;
class QMenu;
class QSpinBox;

namespace orvel::design {
class EmptyState;
class Notice;
class OrvelButton;
class OrvelSegmented;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class VaultModel;
class Workspace;

// The table's file icons: by the type the file's name suggests (no content is
// read), through the app's shared FileIcons cache, which has a stand-in for
// types the icon theme lacks.
namespace FileIconCache {
QIcon icon(const QString& path);
} // namespace FileIconCache

class LargeFilesModel : public SortedRowsModel<vault::LargeFileItem> {
    Q_OBJECT
public:
    enum Column { name, kind, size, modified, lastOpened, folder, columnCount_ };
    explicit LargeFilesModel(const VaultModel& vault);
    void setItems(const std::vector<vault::LargeFileItem>& items);
    QVariant data(const QModelIndex& index, int role) const override;
    static bool before(const vault::LargeFileItem& a, const vault::LargeFileItem& b, int column, Qt::SortOrder order);
    const vault::LargeFileItem& itemAt(int row) const { return rows()[static_cast<size_t>(row)]; }

private:
    const VaultModel& vault_;
};

class LargeFilesTable : public ShortTable {
    Q_OBJECT
public:
    LargeFilesTable(VaultModel& model, Workspace& workspace, QWidget* parent = nullptr);
    LargeFilesModel* filesModel() const { return model_; }
    void setItems(const std::vector<vault::LargeFileItem>& items);
    // Selects exactly the model's selected paths that are listed.
    void showSelection();
    std::vector<std::string> pathsOf(const std::vector<int>& rows) const;
    QMenu* menuFor(const std::vector<std::string>& paths);
    void openEach(const std::vector<std::string>& paths);

private:
    VaultModel& vault_;
    Workspace& workspace_;
    LargeFilesModel* model_;
    bool syncing_ = false;
};

class LargeTab : public QWidget {
    Q_OBJECT
public:
    LargeTab(VaultModel& model, Workspace& workspace, QWidget* parent = nullptr);
    void sync();

    design::TextLabel* folderLabel() const { return folder_; }
    QComboBox* kindPicker() const { return kindPicker_; }
    QSpinBox* minSize() const { return minSize_; }
    QSpinBox* age() const { return age_; }
    QSpinBox* top() const { return top_; }
    design::Notice* receipt() const { return receipt_; }
    QWidget* loading() const { return loading_; }
    QWidget* tableCard() const { return tableCard_; }
    LargeFilesTable* table() const { return table_; }
    design::TextLabel* summary() const { return summary_; }
    design::TextLabel* selectionText() const { return selectionText_; }
    design::OrvelButton* revealButton() const { return reveal_; }
    design::OrvelButton* trashButton() const { return trash_; }
    // Nothing matches, Ready to look, Choose a folder.
    design::EmptyState* empty(int index) const { return empties_[index]; }
    QWidget* actionBar() const { return actionBar_; }

private:
    QWidget* buildControls();
    QWidget* buildLoading();
    QWidget* buildActionBar();

    VaultModel& model_;
    Workspace& workspace_;
    design::TextLabel* folder_;
    design::OrvelSegmented* mode_;
    QComboBox* kindPicker_;
    QSpinBox* minSize_;
    QWidget* ageBox_;
    QSpinBox* age_;
    QSpinBox* top_;
    design::Notice* receipt_;
    QWidget* loading_;
    QWidget* tableCard_;
    design::TextLabel* summary_;
    LargeFilesTable* table_;
    QWidget* actionBar_;
    design::TextLabel* selectionText_;
    design::OrvelButton* reveal_;
    design::OrvelButton* trash_;
    design::EmptyState* empties_[3];
    std::optional<std::vector<vault::LargeFileItem>> shownItems_;
    std::vector<vault::TrashOutcome> shownReceipt_;
};

} // namespace orvel::app
