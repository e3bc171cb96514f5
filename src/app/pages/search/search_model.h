#pragma once
// The Search page's model: the typed query with its filters, the results page
// by page with the selection, the index statistics and a running indexing of
// the vault. It lives on the main thread; every call of the index and the
// indexer runs on a worker. The typing delay and the hand-back of progress
// hold the model weakly; filter-change searches and submits keep it alive
// until they end; an indexing run holds its indexer and index itself, so it
// finishes after the page is gone.
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/services/background.h"
#include "core/catalog.h"
#include "core/organizer_settings.h"
#include "platform/calendar.h"
#include "platform/cancel_flag.h"
#include "platform/enum_text.h"
#include "search/natural_query.h"
#include "search/search_index.h"
#include "search/vault_indexer.h"

namespace orvel::platform {
class UserDefaults;
}

namespace orvel::app {

class Workspace;

enum class SearchDateFilter { any, week, month, year, older };
std::span<const platform::EnumName<SearchDateFilter>> enumNames(SearchDateFilter);

// Narrows the query's date bounds, never widens them: week, month and year
// raise the lower bound to 7 days, 30 days or one year before now; older
// lowers the upper bound to one year before now.
void applyDateFilter(SearchDateFilter filter, search::SearchQuery& query, search::TimePoint now,
                     const platform::LocalCalendar& calendar);

// What the model asks of the index (tests pass fakes). Both block; a search
// throws platform::Cancelled soon after its flag fires.
class SearchStore {
public:
    virtual ~SearchStore() = default;
    virtual search::IndexStats stats() = 0;
    virtual search::SearchResults search(const search::SearchQuery& query, platform::CancelFlag cancel) = 0;
};

// One indexing run over the vault: blocks, throws what VaultIndexer::run throws.
using IndexRun = std::function<search::IndexSummary(const search::VaultIndexer::Progress&, platform::CancelFlag)>;

struct SearchModelDeps {
    // Opens the index; throws with the text the page shows. Called on a worker.
    std::function<std::shared_ptr<SearchStore>()> openIndex;
    // The indexing run for the vault of the settings, none when no vault
    // folder is set. Called on a worker with the store openIndex gave.
    std::function<std::optional<IndexRun>(const std::shared_ptr<SearchStore>&, const search::ExtractionOptions&)>
        indexer;
    std::function<core::OrganizerSettings()> settings;
    platform::UserDefaults* defaults = nullptr;
    Workspace* workspace = nullptr;
    std::function<search::TimePoint()> now;
    std::function<platform::LocalCalendar()> calendar;

    // The index at SearchIndex::defaultURL(), the vault indexer, the settings file.
    static SearchModelDeps system(Workspace& workspace, platform::UserDefaults& defaults);
};

class SearchModel : public QObject {
    Q_OBJECT
public:
    static constexpr auto kTypingDelay = std::chrono::milliseconds(220);
    static constexpr int kPageSize = 50;
    static constexpr const char* kOcrKey = "orvel.search.ocr";

    static std::shared_ptr<SearchModel> make(SearchModelDeps deps);

    const std::string& text() const { return text_; }
    const std::set<core::CatalogKind>& manualKinds() const { return manualKinds_; }
    SearchDateFilter dateFilter() const { return dateFilter_; }
    const std::vector<search::SearchResult>& results() const { return results_; }
    int total() const { return total_; }
    bool hasMore() const { return hasMore_; }
    const std::vector<search::RecognizedFilter>& recognized() const { return recognized_; }
    const std::optional<std::string>& selectedPath() const { return selectedPath_; }
    bool searching() const { return searching_; }
    // A search the typing delay has yet to start.
    bool searchPending() const { return typing_.isActive(); }
    const std::optional<std::string>& error() const { return error_; }
    const search::IndexStats& stats() const { return stats_; }
    bool indexing() const { return indexing_; }
    const std::optional<search::IndexProgress>& progress() const { return progress_; }
    const std::optional<search::IndexSummary>& lastSummary() const { return lastSummary_; }
    bool needsIndexPrompt() const { return needsIndexPrompt_; }
    bool hasSearched() const { return hasSearched_; }
    bool ocrEnabled() const { return ocrEnabled_; }
    bool hasFilters() const { return !manualKinds_.empty() || dateFilter_ != SearchDateFilter::any; }
    // The words searched as text by the last search when it found nothing
    // although filters were understood ("from" in a query the parser did not
    // read whole); empty otherwise.
    const std::string& unmatchedText() const { return unmatchedText_; }
    // The result the user asked to open that no application on this computer
    // opens; the page offers to show it in its folder instead.
    const std::optional<search::SearchResult>& unopened() const { return unopened_; }
    void dismissUnopened();

    // A real change of the text starts the typing delay.
    void setText(std::string text);
    void setManualKinds(std::set<core::CatalogKind> kinds);
    void setNeedsIndexPrompt(bool value);
    void setSelectedPath(std::optional<std::string> path);
    void setOcrEnabled(bool value); // stored in the user defaults

    void load();
    void textChanged();
    // Reset searches start over; others append the next page.
    void search(bool reset);
    void submit();
    void moveSelection(int delta);
    void toggle(core::CatalogKind kind);
    void setDate(SearchDateFilter filter);
    void clearFilters();
    void remove(const search::RecognizedFilter& filter);
    void open(const search::SearchResult& result);
    void reveal(const search::SearchResult& result);
    std::string folderOf(const search::SearchResult& result) const;
    void startIndexing();
    void cancelIndexing();

signals:
    void changed();

private:
    explicit SearchModel(SearchModelDeps deps);

    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        emit changed();
    }
    // typing: cancelled by the next change; weak: dropped with the model; pinned: keeps the model alive.
    enum class Origin { typing, weak, pinned };
    // `after` runs on the main thread once this search has ended (whatever came of it).
    void runSearch(bool reset, Origin origin, std::function<void(SearchModel&)> after = {});
    void searchSoon(); // a filter change: the typing delay cancelled, a pinned search started
    bool allowed(const search::SearchResult& result);
    std::optional<std::string> vaultRoot() const;
    void finishIndexing(std::optional<std::string> failure);

    SearchModelDeps deps_;
    std::weak_ptr<SearchModel> self_;
    WorkPin<SearchModel> pin_;
    std::shared_ptr<struct IndexSlot> slot_; // the index, opened on a worker and kept

    std::string text_;
    std::set<core::CatalogKind> manualKinds_;
    SearchDateFilter dateFilter_ = SearchDateFilter::any;
    std::vector<search::SearchResult> results_;
    int total_ = 0;
    bool hasMore_ = false;
    std::vector<search::RecognizedFilter> recognized_;
    std::optional<std::string> selectedPath_;
    bool searching_ = false;
    int searchesInFlight_ = 0;
    std::optional<std::string> error_;
    std::string unmatchedText_;
    std::optional<search::SearchResult> unopened_;
    search::IndexStats stats_;
    bool indexing_ = false;
    bool indexStarting_ = false; // between startIndexing() and the run's start
    std::optional<search::IndexProgress> progress_;
    std::optional<search::IndexSummary> lastSummary_;
    bool needsIndexPrompt_ = false;
    bool hasSearched_ = false;
    bool ocrEnabled_ = false;

    QTimer typing_;
    uint64_t typingToken_ = 0; // raised whenever the typing search is cancelled
    uint64_t resets_ = 0;      // reset searches started
    platform::CancelFlag indexCancel_;
    platform::CancelFlag searchCancel_; // the searches in flight; a newer reset search stops them
};

} // namespace orvel::app
