#pragma once
// The Search screen: the header's index controls, the query field, the filter
// row with the status line, the error notice, the index prompt card and the
// results area (skeleton, first-search prompt, no results, or the table with
// its footer). The page owns its model through shared_ptr.
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/pages/search/search_model.h"

class QFileSystemWatcher;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace orvel::design {
class BusyIndicator;
class Card;
class EmptyState;
class Notice;
class OrvelButton;
class PageHeader;
class SearchField;
class Skeleton;
class StatusDot;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class AppContext;
class QuickLookWindow;
class ResultsModel;
class Workspace;

// The icon of a file name extension, asked of the desktop once per extension; main thread only.
namespace IconCache {
QIcon icon(const std::string& ext, const std::string& path);
}

class SearchPage : public QWidget {
    Q_OBJECT
public:
    SearchPage(std::shared_ptr<SearchModel> model, Workspace& workspace, QWidget* parent = nullptr);

    // "Kind: Any ⌄" as the filter menus show it (the chevron is drawn as a symbol).
    static QString filterLabel(const QString& title, const QString& value);
    // The kind menu's value: "Any", one kind's title, or "3 kinds".
    static QString kindLabel(const std::set<core::CatalogKind>& kinds);
    static QString dateMenuText(SearchDateFilter filter);
    static QString dateLabelText(SearchDateFilter filter);
    static QString statusText(const search::IndexStats& stats, bool hasVault, search::TimePoint now);
    // Put before the status text when words searched as text found nothing.
    static QString unmatchedNote(const std::string& words);
    static QString statusHelp(const SearchModel& model);
    static QString footerText(int loaded, int total);
    static int tableHeight(int rows);
    // The kinds the kind menu offers, in order.
    static const std::vector<core::CatalogKind>& menuKinds();

    SearchModel& model() const { return *model_; }
    design::SearchField* field() const { return field_; }
    design::OrvelButton* buildButton() const { return build_; }
    design::OrvelButton* stopButton() const { return stop_; }
    QToolButton* kindMenu() const { return kind_; }
    QToolButton* dateMenu() const { return date_; }
    design::TextLabel* statusLabel() const { return status_; }
    QWidget* statusLine() const { return statusLine_; }
    design::Notice* errorNotice() const { return error_; }
    design::Notice* unopenedNotice() const { return unopened_; }
    design::Card* promptCard() const { return prompt_; }
    design::OrvelButton* promptBuild() const { return promptBuild_; }
    QWidget* skeleton() const { return skeleton_; }
    design::EmptyState* firstPrompt() const { return first_; }
    QWidget* samples() const { return samples_; }
    design::EmptyState* noResults() const { return none_; }
    design::OrvelButton* clearFiltersButton() const { return clearNone_; }
    QTableView* table() const { return table_; }
    design::TextLabel* footerLabel() const { return footer_; }
    design::OrvelButton* showMoreButton() const { return more_; }
    QWidget* resultsBox() const { return results_; }

    void startIndexingIfAllowed();
    // The Quick Look preview is open (Space opens and closes it).
    bool previewOpen() const;
    QuickLookWindow* preview() const;
    // Reads the organizer settings again (shown, window activated, file changed).
    void reloadSettings();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's parts, built once in order down its column.
    void buildHeader(QVBoxLayout* column);
    void buildSearchField(QVBoxLayout* column);
    void buildFilterRow(QVBoxLayout* column);
    void buildNotices(QVBoxLayout* column);
    void buildPlaceholders(QVBoxLayout* column);
    void buildResults(QVBoxLayout* column);
    void sync();
    void syncFilters();
    void syncResults();
    void prepareRows();
    // Narrows the name and folder columns so the match column keeps a readable width.
    void fitColumns();
    void frameResults();
    void swapRowsIn();
    void showResults();
    void quickLook(const search::SearchResult& result);
    void previewFollows();
    std::vector<std::string> loadedPaths() const;
    std::optional<search::SearchResult> selected() const;
    bool hasVault() const { return vaultPath_.has_value(); }
    void watchSettings();

    std::shared_ptr<SearchModel> model_;
    Workspace& workspace_;
    design::PageHeader* header_;
    QToolButton* options_;
    QAction* ocr_;
    design::OrvelButton* stop_;
    design::OrvelButton* build_;
    design::SearchField* field_;
    design::BusyIndicator* busy_;
    QToolButton* kind_;
    QMenu* kindMenu_;
    QToolButton* date_;
    QMenu* dateMenu_;
    QHBoxLayout* chips_;
    QWidget* chipBox_;
    QToolButton* clearFilters_;
    QWidget* statusLine_;
    design::StatusDot* dot_;
    design::BusyIndicator* statusBusy_;
    design::TextLabel* status_;
    design::Skeleton* statusWait_;
    design::Notice* error_;
    design::Notice* unopened_;
    design::Card* prompt_;
    design::TextLabel* promptText_;
    design::OrvelButton* promptBuild_;
    QWidget* skeleton_;
    design::EmptyState* first_;
    QWidget* samples_;
    design::EmptyState* none_;
    design::OrvelButton* clearNone_;
    QWidget* results_;
    QTableView* table_;
    ResultsModel* rows_;
    design::TextLabel* footer_;
    design::OrvelButton* more_;
    design::OrvelButton* look_;
    design::OrvelButton* reveal_;
    design::OrvelButton* open_;
    QPointer<QuickLookWindow> preview_;
    // The vault folder as the settings file last said; read on the occasions
    // reloadSettings names, never while drawing.
    std::optional<std::string> vaultPath_;
    QFileSystemWatcher* settingsWatch_;
    bool syncing_ = false;
    // A turn of preparing the staged rows, or of swapping them in, is queued.
    bool prepareQueued_ = false;
    // What the filter row was last built from.
    bool menusBuilt_ = false;
    std::set<core::CatalogKind> builtKinds_;
    SearchDateFilter builtDate_ = SearchDateFilter::any;
    bool chipsBuilt_ = false;
    std::vector<search::RecognizedFilter> builtChips_;
    QColor clearFiltersInk_;
};

QWidget* makeSearchPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
