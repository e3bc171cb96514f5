/*
 * Runs searches over a file index, and the indexing that fills it, keeping the state a search page
 * shows. Typing, filter changes and submit() all lead to runSearch(), which parses the text on the
 * calling thread, opens the index on a worker and then queries it on a worker. Counters and a
 * cancel flag decide whether an answer still applies when it comes back. startIndexing() is a
 * second chain that shares the same opened index; it ends in finishIndexing(), which refreshes the
 * stats and may search again. Objects are created through make(), which completes the set-up the
 * constructor cannot do.
 */
#include "app/pages/search/search_model.h"

#include <sys/stat.h>

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <mutex>

#include "app/shell/workspace.h"
#include "core/path_safety.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using search::IndexProgress;
using search::IndexStats;
using search::SearchQuery;
using search::SearchResult;
using search::SearchResults;
using search::TimePoint;

namespace {

// Backs enumNames() below. The size must match the rows: too large a number would leave zeroed
// entries at the end.
constexpr std::array<platform::EnumName<SearchDateFilter>, 5> dateFilterNames{{
    {SearchDateFilter::any, "any"},
    {SearchDateFilter::week, "week"},
    {SearchDateFilter::month, "month"},
    {SearchDateFilter::year, "year"},
    {SearchDateFilter::older, "older"},
}};

// Lets the model work against the SearchStore interface. The index member is public because the
// indexer made in SearchModelDeps::system() needs the real index behind it.
class IndexStore : public SearchStore {
public:
    // The parameter has the member's name: the outer index is the member, the one inside std::move
    // the parameter.
    explicit IndexStore(std::shared_ptr<search::SearchIndex> index) : index(std::move(index)) {}
    IndexStats stats() override { return index->stats(); }
    SearchResults search(const SearchQuery& query, platform::CancelFlag cancel) override {
        return index->search(query, std::move(cancel));
    }
    std::shared_ptr<search::SearchIndex> index;
};

// Goes through QString so that whitespace is judged by character, not by byte; spaces and tabs
// alone count as blank.
bool isBlank(const std::string& text) {
    return QString::fromStdString(text).trimmed().isEmpty();
}

} // namespace

// The index, opened on a worker the first time it is needed; a failed open is tried again next time.
struct IndexSlot {
    std::mutex lock;
    std::shared_ptr<SearchStore> store;

    // The lock is held while the opener runs, so a second worker waits and gets the same store
    // instead of opening another. If the opener throws, the result is null, failure holds the text
    // and store stays empty for the next try.
    std::shared_ptr<SearchStore> open(const std::function<std::shared_ptr<SearchStore>()>& opener,
                                      std::optional<std::string>& failure) {
        std::lock_guard guard(lock);
        if (store) return store;
        try {
            store = opener();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        return store;
    }
    // Gives the store without opening it, and null if no open has succeeded. It takes the same
    // lock, so it can wait for an open in progress.
    std::shared_ptr<SearchStore> current() {
        std::lock_guard guard(lock);
        return store;
    }
};

// The unnamed argument carries no value; its type picks the overload.
std::span<const platform::EnumName<SearchDateFilter>> enumNames(SearchDateFilter) {
    return dateFilterNames;
}

// Narrows the query and never widens it. If the text already asks for files changed in the last 3
// days and the filter is week, the later of the two cutoffs wins and the 3 days stand. For older,
// the earlier of the two upper bounds wins in the same way.
void applyDateFilter(SearchDateFilter filter, SearchQuery& query, TimePoint now,
                     const platform::LocalCalendar& calendar) {
    if (filter == SearchDateFilter::any) return;
    const auto back = [&](platform::CalendarUnit unit, int amount) {
        // If the calendar cannot work out the date, now itself becomes the cutoff.
        return platform::addingUnits(now, unit, -amount, calendar.timeZone).value_or(now);
    };
    switch (filter) {
    case SearchDateFilter::week:
    case SearchDateFilter::month:
    case SearchDateFilter::year: {
        // Week and month are fixed spans of 7 and 30 days, while year steps back one calendar
        // year.
        const TimePoint cutoff = filter == SearchDateFilter::week    ? back(platform::CalendarUnit::day, 7)
                                 : filter == SearchDateFilter::month ? back(platform::CalendarUnit::day, 30)
                                                                     : back(platform::CalendarUnit::year, 1);
        query.modifiedAfter = query.modifiedAfter ? std::max(*query.modifiedAfter, cutoff) : cutoff;
        break;
    }
    case SearchDateFilter::older: {
        const TimePoint cutoff = back(platform::CalendarUnit::year, 1);
        query.modifiedBefore = query.modifiedBefore ? std::min(*query.modifiedBefore, cutoff) : cutoff;
        break;
    }
    case SearchDateFilter::any: break;
    }
}

// Wires the model to the real index, settings, clock and calendar. The slow parts are functions,
// so nothing is opened or read until the model calls them.
SearchModelDeps SearchModelDeps::system(Workspace& workspace, platform::UserDefaults& defaults) {
    SearchModelDeps deps;
    deps.openIndex = [] {
        return std::make_shared<IndexStore>(std::make_shared<search::SearchIndex>(search::SearchIndex::defaultURL()));
    };
    deps.indexer = [](const std::shared_ptr<SearchStore>& store,
                      const search::ExtractionOptions& options) -> std::optional<IndexRun> {
        // Indexing needs the concrete index, so a store of another type gives no run, which
        // startIndexing() treats like a missing vault folder.
        const auto* own = dynamic_cast<const IndexStore*>(store.get());
        if (!own) return std::nullopt;
        auto indexer = search::VaultIndexer::fromSettings(own->index, options);
        if (!indexer) return std::nullopt;
        return IndexRun([indexer = std::move(*indexer)](const search::VaultIndexer::Progress& progress,
                                                        platform::CancelFlag cancel) {
            return indexer.run(progress, std::move(cancel));
        });
    };
    deps.settings = [] { return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()); };
    // Passed by address: ownership of the defaults and the workspace stays with the caller.
    deps.defaults = &defaults;
    deps.workspace = &workspace;
    // Clock and calendar are asked for at each search, so a page left open past midnight still
    // computes its dates from the current time.
    deps.now = [] { return std::chrono::system_clock::now(); };
    deps.calendar = [] { return platform::LocalCalendar::forLocale(); };
    return deps;
}

// A constructor cannot hand out a shared_ptr to its own object, so self_ and pin_ are tied to the
// model here. Pinned searches depend on that binding.
std::shared_ptr<SearchModel> SearchModel::make(SearchModelDeps deps) {
    std::shared_ptr<SearchModel> model(new SearchModel(std::move(deps)));
    model->self_ = model;
    model->pin_.bind(model);
    return model;
}

SearchModel::SearchModel(SearchModelDeps deps) : deps_(std::move(deps)), slot_(std::make_shared<IndexSlot>()) {
    if (deps_.defaults) ocrEnabled_ = deps_.defaults->boolValue(kOcrKey).value_or(false);
    // Together with the restart in textChanged(), this gives one search after a pause in typing
    // instead of one for each keystroke.
    typing_.setSingleShot(true);
    // A coarse timer may fire up to 5% early, before the typing delay has passed.
    typing_.setTimerType(Qt::PreciseTimer);
    typing_.setInterval(kTypingDelay);
    connect(&typing_, &QTimer::timeout, this, [this] { runSearch(true, Origin::typing); });
}

// Unchanged text returns early, so it neither cancels the running search nor restarts the delay.
void SearchModel::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    emit changed();
    textChanged();
}

// Stores the kinds without searching; toggle() is the way to change a kind and search at once.
void SearchModel::setManualKinds(std::set<core::CatalogKind> kinds) {
    assign(manualKinds_, std::move(kinds));
}

void SearchModel::setNeedsIndexPrompt(bool value) {
    assign(needsIndexPrompt_, value);
}

void SearchModel::setSelectedPath(std::optional<std::string> path) {
    assign(selectedPath_, std::move(path));
}

// Takes effect at the next startIndexing(), since a run in progress works with options copied when
// it began.
void SearchModel::setOcrEnabled(bool value) {
    assign(ocrEnabled_, value);
    if (deps_.defaults) deps_.defaults->set(kOcrKey, value);
}

// Opens the index if needed and shows its stats, without running a search.
void SearchModel::load() {
    struct Loaded {
        std::optional<std::string> failure;
        std::optional<IndexStats> stats;
    };
    runInBackground(
        this,
        [slot = slot_, open = deps_.openIndex] {
            Loaded loaded;
            if (auto store = slot->open(open, loaded.failure)) loaded.stats = store->stats();
            return loaded;
        },
        [this](Loaded loaded) {
            if (loaded.failure) return assign(error_, loaded.failure);
            // The stats are set whenever no failure is, provided the opener throws on trouble
            // rather than returning null.
            assign(stats_, *loaded.stats);
        });
}

void SearchModel::textChanged() {
    // Makes the answer of an earlier typing search count as outdated even if it finished before
    // the cancel reached it.
    ++typingToken_;
    // The search in flight is for text that is no longer there.
    searchCancel_.cancel();
    typing_.start();
}

void SearchModel::search(bool reset) {
    runSearch(reset, Origin::pinned);
}

// Works in two background steps: the first opens the index and reads its stats, the second runs
// the query. With reset the results are replaced, otherwise the next page is appended. The after
// callback runs once the search ends, whether it succeeded, failed or was dropped.
void SearchModel::runSearch(bool reset, Origin origin, std::function<void(SearchModel&)> after) {
    const uint64_t token = typingToken_;
    // Remembers which result list this call belongs to. If a page is asked for at 4 and a new
    // search raises the counter to 5, the page is dropped instead of being appended to a different
    // list.
    const uint64_t resetsAtAsk = reset ? ++resets_ : resets_;
    const TimePoint now = deps_.now();
    const auto calendar = deps_.calendar();
    search::ParsedQuery parsed = search::NaturalQuery::parse(text_, now, calendar);
    SearchQuery query = parsed.query;
    // Kinds picked by hand are added to those found in the text, so the two sets are joined rather
    // than one replacing the other.
    query.kinds.insert(manualKinds_.begin(), manualKinds_.end());
    applyDateFilter(dateFilter_, query, now, calendar);
    const bool something = !isBlank(text_) || !manualKinds_.empty() || dateFilter_ != SearchDateFilter::any;
    // A new search replaces the ones in flight: they stop, freeing the index at once.
    if (reset) {
        searchCancel_.cancel();
        // A fresh flag is needed because the old one stays cancelled and would stop this search as
        // well.
        searchCancel_ = platform::CancelFlag::make();
    }
    // Each search keeps its own copy, as searchCancel_ may be replaced before the worker starts. A
    // next page shares the flag of the search it continues, so a new search stops both.
    const platform::CancelFlag cancel = searchCancel_;
    const bool understood = !parsed.recognized.empty();
    // From here each path must reach end(), or the pin would stay held.
    if (origin == Origin::pinned) pin_.hold();
    // The last step of every way a search ends; releasing the pin may drop the model.
    auto end = [origin, after](SearchModel& model) {
        if (after) after(model);
        if (origin == Origin::pinned) model.pin_.release();
    };

    struct Opened {
        std::optional<std::string> failure;
        std::shared_ptr<SearchStore> store;
        IndexStats stats;
    };
    runInBackground(
        this,
        [slot = slot_, open = deps_.openIndex, something] {
            Opened opened;
            opened.store = slot->open(open, opened.failure);
            // The stats decide whether the index is empty, which matters only when there is
            // something to look for.
            if (opened.store && something) opened.stats = opened.store->stats();
            return opened;
        },
        [this, reset, origin, token, resetsAtAsk, something, end, recognized = std::move(parsed.recognized), query,
         cancel, understood](Opened opened) mutable {
            if (opened.failure) {
                assign(error_, opened.failure);
                return end(*this);
            }
            // A successful open clears the previous error, including one left by indexing;
            // finishIndexing() relies on its callback to put such a failure back.
            assign(error_, std::optional<std::string>());
            assign(recognized_, std::move(recognized));
            // Handles two cases with the same cleared list. With no text or filters, hasSearched_
            // and needsIndexPrompt_ both become false; with a real query on an index of 0 files,
            // both become true and the page can offer to build the index.
            if (!something || opened.stats.fileCount == 0) {
                if (something) assign(stats_, opened.stats);
                if (reset) assign(unmatchedText_, std::string());
                assign(results_, {});
                assign(total_, 0);
                assign(hasMore_, false);
                assign(hasSearched_, something);
                assign(needsIndexPrompt_, something);
                return end(*this);
            }
            assign(stats_, opened.stats);
            assign(needsIndexPrompt_, false);
            query.limit = kPageSize;
            // A next page starts after the rows already held: with 40 results in the list, the
            // offset is 40.
            query.offset = reset ? 0 : int(results_.size());
            // A counter rather than a flag, because a replaced search and its successor can
            // overlap: when the old one ends the count goes from 2 to 1 and searching_ stays true.
            ++searchesInFlight_;
            assign(searching_, true);
            struct Answer {
                std::optional<SearchResults> page;
                std::string failure;
                bool stopped = false;
            };
            runInBackground(
                this,
                [store = opened.store, query, cancel] {
                    try {
                        // Cancellation is kept apart from failure, so a stopped search ends
                        // without an error message.
                        return Answer{store->search(query, cancel), {}, false};
                    } catch (const platform::Cancelled&) {
                        return Answer{std::nullopt, {}, true};
                    } catch (const std::exception& error) {
                        return Answer{std::nullopt, error.what(), false};
                    }
                },
                [this, reset, origin, token, resetsAtAsk, end, understood, freeText = query.text](Answer answer) {
                    // A search a newer one replaced, a typing search cancelled meanwhile, or a page asked
                    // for before a newer reset search, is dropped.
                    const bool dropped = answer.stopped || (origin == Origin::typing && token != typingToken_) ||
                                         (!reset && resetsAtAsk != resets_);
                    // The error of a dropped search is not shown, as it concerns a query that no
                    // longer counts.
                    if (!dropped && !answer.page) assign(error_, std::optional("Search failed: " + answer.failure));
                    if (!dropped && answer.page) {
                        // Asked while the page still owns its items, which are moved out just
                        // below. These fields are set directly so that one changed() covers them
                        // together.
                        hasMore_ = answer.page->hasMore();
                        if (reset)
                            results_ = std::move(answer.page->items);
                        else
                            std::move(answer.page->items.begin(), answer.page->items.end(),
                                      std::back_inserter(results_));
                        total_ = answer.page->total;
                        hasSearched_ = true;
                        // The filters were read but the words left over found nothing: say which they were.
                        if (reset)
                            unmatchedText_ = total_ == 0 && understood && !isBlank(freeText) ? freeText : std::string();
                        // A new search selects its first result; loading a further page leaves the
                        // selection where it is.
                        if (reset)
                            selectedPath_ =
                                results_.empty() ? std::nullopt : std::optional<std::string>(results_.front().path);
                        emit changed();
                    }
                    // A replaced search ends while its successor still runs.
                    --searchesInFlight_;
                    assign(searching_, searchesInFlight_ > 0);
                    // Stays last: it may release the pin, after which the model may no longer
                    // exist.
                    end(*this);
                });
        });
}

// Searches at once. The new token makes a typing answer still under way outdated, and stopping the
// timer prevents a second search for the same text.
void SearchModel::searchSoon() {
    ++typingToken_;
    typing_.stop();
    runSearch(true, Origin::pinned);
}

// Searches again before opening, so the text typed last is used even if its delay had not run out.
// Origin::weak takes no pin.
void SearchModel::submit() {
    ++typingToken_;
    typing_.stop();
    runSearch(true, Origin::weak, [](SearchModel& model) {
        if (model.results_.empty()) return;
        // The search has normally selected its first result by now; if the selected path is not in
        // the list, the first result is opened.
        auto chosen = std::find_if(model.results_.begin(), model.results_.end(),
                                   [&](const SearchResult& r) { return r.path == model.selectedPath_; });
        model.open(chosen != model.results_.end() ? *chosen : model.results_.front());
    });
}

// With nothing selected, the start lies just outside the list: among 5 results, down goes from -1
// to 0 and up from 5 to 4. The clamp keeps the selection at either end instead of wrapping round.
void SearchModel::moveSelection(int delta) {
    if (results_.empty()) return;
    const int count = int(results_.size());
    int current = delta > 0 ? -1 : count;
    for (int i = 0; i < count; ++i)
        if (results_[size_t(i)].path == selectedPath_) {
            current = i;
            break;
        }
    const int next = std::max(std::min(current + delta, count - 1), 0);
    assign(selectedPath_, std::optional<std::string>(results_[size_t(next)].path));
}

void SearchModel::toggle(core::CatalogKind kind) {
    auto kinds = manualKinds_;
    // erase() returns 0 when the kind was not in the set, which is the case where it has to be
    // added.
    if (!kinds.erase(kind)) kinds.insert(kind);
    assign(manualKinds_, std::move(kinds));
    searchSoon();
}

void SearchModel::setDate(SearchDateFilter filter) {
    assign(dateFilter_, filter);
    searchSoon();
}

// Resets both filters before one search. The text stays, so filters written in it still apply.
void SearchModel::clearFilters() {
    assign(manualKinds_, {});
    assign(dateFilter_, SearchDateFilter::any);
    searchSoon();
}

// Takes a recognized phrase out of the text: removing "last week" from "invoices last week paid"
// leaves "invoices paid". The first occurrence goes, whatever its case, and runs of whitespace
// become one space. The new search follows through setText() after the typing delay.
void SearchModel::remove(const search::RecognizedFilter& filter) {
    QString text = QString::fromStdString(text_);
    const QString phrase = QString::fromStdString(filter.phrase);
    // An empty phrase would be found at position 0, so it is treated as not found.
    if (const qsizetype at = phrase.isEmpty() ? -1 : text.indexOf(phrase, 0, Qt::CaseInsensitive); at >= 0)
        text.remove(at, phrase.size());
    static const QRegularExpression space(QStringLiteral("\\s+"));
    setText(text.split(space, Qt::SkipEmptyParts).join(QLatin1Char(' ')).toStdString());
}

// Prefers the root recorded with the index, since result paths come from there; the settings are a
// file and are read only when the stats name no root.
std::optional<std::string> SearchModel::vaultRoot() const {
    if (stats_.vaultRoot) return stats_.vaultRoot;
    if (deps_.settings) return deps_.settings().vaultPath;
    return std::nullopt;
}

// Checked at the moment of use, because a result can outlive its file. The path must lie inside
// the vault and stat() must succeed; as stat() follows links, a link with a missing target fails.
bool SearchModel::allowed(const SearchResult& result) {
    const auto root = vaultRoot();
    if (!root || !core::PathSafety::isInside(result.path, *root)) return false;
    struct stat info {};
    return ::stat(result.path.c_str(), &info) == 0;
}

// Leaves a notice in unopened_ when the workspace refuses a file that is not a program, and clears
// it otherwise. Whether the file is a program is asked after a refusal, because of the
// short-circuit.
void SearchModel::open(const SearchResult& result) {
    if (!allowed(result))
        return assign(error_, std::optional(result.name + " is no longer in the vault. Update the index."));
    if (!deps_.workspace) return;
    const QString path = QString::fromStdString(result.path);
    // A program is shown in its folder rather than run; for anything else a
    // refusal means this computer has no application for the kind of file.
    if (!deps_.workspace->open(QUrl::fromLocalFile(path)) && !Workspace::runsAsProgram(path))
        assign(unopened_, std::optional(result));
    else
        assign(unopened_, std::optional<SearchResult>());
}

void SearchModel::dismissUnopened() {
    assign(unopened_, std::optional<SearchResult>());
}

void SearchModel::reveal(const SearchResult& result) {
    // Showing the file no application opened answers its notice.
    const bool answers = unopened_ && unopened_->path == result.path;
    // The notice is answered even when the file turns out to be gone and an error is shown
    // instead.
    if (!allowed(result))
        assign(error_, std::optional(result.name + " is no longer in the vault. Update the index."));
    else if (deps_.workspace)
        deps_.workspace->revealInFileManager(QString::fromStdString(result.path));
    if (answers) dismissUnopened(); // last: `result` may be the notice's own
}

// Gives the folder as shown beside a result. With the root /data/Vault, a file in
// /data/Vault/Tax/Home gives "Tax/Home", one directly in the root gives "Vault", and one elsewhere
// keeps its full folder path.
std::string SearchModel::folderOf(const SearchResult& result) const {
    const std::string folder = platform::parentPath(result.path);
    auto root = vaultRoot();
    if (!root) return folder;
    // Without this, a root ending in a slash would not equal the folder, and the cut below would
    // be off by one.
    if (root->ends_with('/')) root->pop_back();
    if (folder == *root) return platform::lastComponent(*root);
    // The added slash keeps /data/Vault2 from passing as a folder inside /data/Vault.
    if (folder.starts_with(*root + "/")) return folder.substr(root->size() + 1);
    return folder;
}

// Prepares on a worker, then starts the run from the callback. indexStarting_ covers the gap until
// indexing_ is set, so a second click in between does not start another run.
void SearchModel::startIndexing() {
    if (indexing_ || indexStarting_) return;
    indexStarting_ = true;
    const search::ExtractionOptions options{ocrEnabled_, 204800, 52428800, 26214400, 300};
    struct Prepared {
        std::optional<std::string> failure;
        std::optional<IndexRun> run;
    };
    runInBackground(
        this,
        [slot = slot_, open = deps_.openIndex, indexer = deps_.indexer, options] {
            Prepared prepared;
            if (auto store = slot->open(open, prepared.failure)) prepared.run = indexer(store, options);
            return prepared;
        },
        [this](Prepared prepared) {
            // Cleared before the checks, so a failed start can be tried again.
            indexStarting_ = false;
            if (prepared.failure) return assign(error_, prepared.failure);
            if (!prepared.run)
                return assign(error_,
                              std::optional<std::string>("No vault folder is set. Choose one in Settings first."));
            // Set before the run starts, because progress values are accepted only while it is
            // true.
            assign(indexing_, true);
            assign(error_, std::optional<std::string>());
            assign(needsIndexPrompt_, false);
            assign(lastSummary_, std::optional<search::IndexSummary>());
            assign(progress_, std::optional(IndexProgress{IndexProgress::Phase::scanning, 0, 0, 0, ""}));
            // Each run gets its own flag, so stopping an earlier run does not stop this one.
            indexCancel_ = platform::CancelFlag::make();
            // Progress reaches the model only while it lives, and only during its run.
            LatestProgress<IndexProgress> handBack(this, [](SearchModel& model, IndexProgress value) {
                if (model.indexing_) model.assign(model.progress_, std::optional(std::move(value)));
            });
            struct Outcome {
                std::optional<search::IndexSummary> summary;
                std::string failure;
                bool stopped = false;
            };
            runInBackground(
                this,
                [run = std::move(*prepared.run), cancel = indexCancel_, handBack] {
                    try {
                        return Outcome{
                            run([handBack](const IndexProgress& p) { handBack.publish(p); }, cancel), {}, false};
                    } catch (const platform::Cancelled&) {
                        return Outcome{std::nullopt, {}, true};
                    } catch (const std::exception& error) {
                        return Outcome{std::nullopt, error.what(), false};
                    }
                },
                [this](Outcome outcome) {
                    if (outcome.summary) {
                        assign(lastSummary_, outcome.summary);
                        return finishIndexing(std::nullopt);
                    }
                    // The stop is shown as a notice but not passed on as a failure, so
                    // finishIndexing() does not restore it after its search.
                    if (outcome.stopped) {
                        assign(error_,
                               std::optional<std::string>("Indexing stopped. What was indexed so far is kept."));
                        return finishIndexing(std::nullopt);
                    }
                    assign(error_, std::optional(outcome.failure));
                    finishIndexing(outcome.failure);
                });
        });
}

// The common end of a run. With indexing_ false, a progress value that arrives late is ignored and
// progress_ stays empty.
void SearchModel::finishIndexing(std::optional<std::string> failure) {
    assign(indexing_, false);
    assign(progress_, std::optional<IndexProgress>());
    auto store = slot_->current();
    if (!store) return;
    runInBackground(
        this, [store] { return store->stats(); },
        [this, failure](IndexStats stats) {
            assign(stats_, stats);
            // Without an earlier search or any text there is no result list to bring up to date,
            // so refreshed stats are enough.
            if (!hasSearched_ && text_.empty()) return;
            // A real failure outlives the re-search, unless that search failed in its own way.
            runSearch(true, Origin::weak, [failure](SearchModel& model) {
                // The search clears error_ once the index opens, so the indexing failure is put
                // back when error_ is empty; a message from the search itself takes precedence.
                if (failure && !model.error_) model.assign(model.error_, failure);
            });
        });
}

// Just raises the flag. The state changes when the run notices it and its outcome comes back as
// stopped, so indexing_ stays true until then.
void SearchModel::cancelIndexing() {
    indexCancel_.cancel();
}

} // namespace orvel::app
