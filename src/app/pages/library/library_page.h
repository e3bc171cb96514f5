#pragma once
// The Library screen: the Library page (header with counts, filter, size and
// reload; the import cards; the settings import; the month grid of the
// library folder) above the faces section, in one scrolling column.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/pages/library/library_model.h"

class QSlider;
class QVBoxLayout;

namespace orvel::design {
class EmptyState;
class Notice;
class OrvelButton;
class OrvelSegmented;
class PageHeader;
class Skeleton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class AppContext;
class BackupCard;
class FoldersCard;
class LibraryGrid;
class MigrationCard;
class ProgressCard;
class QuickLookWindow;
class ThumbnailService;
class Workspace;

class LibraryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kThumbSizeKey = "orvel.library.thumbSize";
    enum class Browse { chooseFolder, loading, unreadable, empty, grid, noMatch };

    LibraryPage(std::shared_ptr<LibraryEngine> engine, FilePanels& panels, Workspace& workspace,
                ThumbnailService& thumbnails, QWidget* parent = nullptr);
    ~LibraryPage() override;

    LibraryModel& model() const { return *model_; }
    design::PageHeader* header() const { return header_; }
    design::OrvelSegmented* filterControl() const { return filterControl_; }
    QWidget* sizeControl() const { return sizeRow_; }
    QSlider* sizeSlider() const { return slider_; }
    design::OrvelButton* reloadButton() const { return reload_; }
    design::OrvelButton* importToggle() const { return toggle_; }
    QWidget* importSection() const { return import_; }
    FoldersCard* foldersCard() const { return folders_; }
    ProgressCard* progressCard() const { return progress_; }
    design::Notice* errorNotice() const { return error_; }
    QWidget* resultsCard() const { return results_; }
    QWidget* duplicatesCard() const { return duplicates_; }
    BackupCard* backupCard() const { return backup_; }
    MigrationCard* migrationCard() const { return migration_; }
    LibraryGrid* grid() const { return grid_; }
    Browse browse() const { return browse_; }
    // The empty-state card shown now, if any.
    design::EmptyState* emptyState() const;
    design::Notice* libraryNotice() const { return libraryNotice_; }
    design::TextLabel* noMatchLine() const { return noMatch_; }
    QuickLookWindow* quickLookWindow() const;

    LibraryFilter filter() const { return filter_; }
    void setFilter(LibraryFilter filter);
    double thumbSize() const { return thumbSize_; }
    void setThumbSize(double size);
    bool importVisible() const;
    void setShowImport(bool show);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildImport();
    void buildBrowse(QVBoxLayout& column, ThumbnailService& thumbnails);
    void connectModel();
    void syncHeader();
    void syncImport();
    void syncResults();
    void syncBrowse();
    void syncQuickLook();
    void addPhotos();
    void followModel();

    LibraryModel* model_;
    Workspace& workspace_;
    LibraryFilter filter_ = LibraryFilter::all;
    double thumbSize_ = 120;
    bool showImport_ = false;
    // At the last look: the model was busy, held results or had finished; it was busy.
    bool modelWanted_ = false;
    bool modelBusy_ = false;
    bool showAllGroups_ = false;
    Browse browse_ = Browse::chooseFolder;

    design::PageHeader* header_;
    design::OrvelSegmented* filterControl_;
    QWidget* sizeRow_;
    QSlider* slider_;
    design::OrvelButton* reload_;
    design::OrvelButton* toggle_;
    QWidget* import_;
    FoldersCard* folders_;
    ProgressCard* progress_;
    design::Notice* error_;
    QVBoxLayout* resultsSlot_;
    QPointer<QWidget> results_;
    QPointer<QWidget> duplicates_;
    BackupCard* backup_;
    MigrationCard* migration_;
    design::EmptyState* chooseEmpty_;
    design::EmptyState* libraryEmpty_;
    design::Notice* libraryNotice_;
    QWidget* placeholder_;
    std::vector<design::Skeleton*> placeholderTiles_;
    LibraryGrid* grid_;
    design::TextLabel* noMatch_;
    QPointer<QuickLookWindow> quickLook_;
};

// The section under the Library page on its screen: the faces page.
QWidget* makeFacesSection(AppContext& context, QWidget* parent);

// The whole Library screen for the page switch.
QWidget* makeLibraryScreen(AppContext& context, QWidget* parent);

} // namespace orvel::app
