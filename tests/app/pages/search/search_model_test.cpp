/*
 * Checks how the search model turns typed text, filters and selection into searches, and how it
 * starts, stops and reports indexing. FakeStore takes the place of the index and records what it
 * is asked, and the SearchModelTest fixture builds models whose dependencies reach back into it,
 * so a test steers them by changing settings, the store or run. Searches and index runs happen off
 * the test's thread, so a test waits for a condition or calls settle before it checks results.
 * Fields of the store are changed while no search is running, except through release.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/app_fixture.h"
#include "app/pages/search/search_model.h"
#include "platform/calendar.h"
#include "platform/iso_time.h"
#include "search/search_index.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

using platform::TimePoint;
using search::IndexProgress;
using search::IndexStats;
using search::IndexSummary;
using search::SearchQuery;
using search::SearchResult;
using search::SearchResults;
using test::qt::waitUntil;

// An index in memory: `total` numbered hits for any query with something to
// find; calls are recorded, and an answer can be held back until released.
class FakeStore : public SearchStore {
public:
    // Taken by stats, search, release and searches, because the model calls the store from a
    // worker while the test is looking at it.
    std::mutex lock;
    std::condition_variable wake;
    // The file count must not be zero, or the model asks for an index to be built and does not
    // search.
    IndexStats statistics{3, 3, std::nullopt, std::nullopt};
    // Gives pages of 50, 50 and 20, so both a full and a cut page can be tested.
    int total = 120;
    std::string folder = "/vault";
    std::vector<SearchQuery> asked;
    std::vector<std::chrono::steady_clock::time_point> askedAt;
    std::atomic<int> statsReads{0};
    std::optional<std::string> failure;
    // Holds back only searches with an offset above 0; a search from the start still gets through.
    bool holdAppends = false;
    bool holdFirst = false; // the first search runs until its flag fires
    // One flag per search, in step with asked, so a test can tell which search was cancelled.
    std::vector<platform::CancelFlag> flags;

    IndexStats stats() override {
        ++statsReads;
        std::lock_guard guard(lock);
        return statistics;
    }
    // The call is recorded before it can fail or be held, so a test can see a search that is still
    // running. The lock is released while waiting, which lets a newer search in.
    SearchResults search(const SearchQuery& query, platform::CancelFlag cancel) override {
        std::unique_lock guard(lock);
        asked.push_back(query);
        askedAt.push_back(std::chrono::steady_clock::now());
        flags.push_back(cancel);
        if (failure) throw search::SearchIndexError(*failure);
        // "First" goes by the recorded calls, so clearing asked makes the next search the held one
        // again. Cancelling does not notify the condition variable, hence the short timed waits
        // that look at the flag.
        if (holdFirst && asked.size() == 1) {
            while (!cancel.isCancelled()) wake.wait_for(guard, std::chrono::milliseconds(5));
            throw platform::Cancelled();
        }
        wake.wait(guard, [&] { return !(holdAppends && query.offset > 0); });
        SearchResults page{{}, total, query.offset};
        // The total cuts the last page: offset 100 with a limit of 50 out of 120 gives items 100
        // to 119. An offset at or past the total gives an empty page.
        for (int i = query.offset; i < std::min(total, query.offset + query.limit); ++i)
            page.items.push_back(hit(folder + "/" + query.text + std::to_string(i) + ".txt"));
        return page;
    }
    void release() {
        {
            // The flag changes under the lock, so a search about to wait cannot miss it; the
            // wake-up follows once the lock is free.
            std::lock_guard guard(lock);
            holdAppends = false;
        }
        wake.notify_all();
    }
    // Counts since asked was last cleared, not since the store was made.
    size_t searches() {
        std::lock_guard guard(lock);
        return asked.size();
    }
    static SearchResult hit(const std::string& path) {
        SearchResult r;
        r.path = path;
        r.name = platform::lastComponent(path);
        return r;
    }
};

// The model's dependencies capture the fixture, so a model must not outlive it. A test that sets a
// vault and starts indexing has to set run first, since calling an empty std::function throws.
class SearchModelTest : public ::testing::Test {
protected:
    test::TempHome home;
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    // Shared so that a second model in the same test gets the same store.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    core::OrganizerSettings settings;
    std::function<IndexSummary(const search::VaultIndexer::Progress&, platform::CancelFlag)> run;
    std::vector<search::ExtractionOptions> indexerOptions;
    std::atomic<int> runs{0};

    // Each call makes a fresh model over the same store, settings and user defaults, so a second
    // one shows what was kept outside the first.
    std::shared_ptr<SearchModel> model() {
        SearchModelDeps deps;
        deps.openIndex = [this] { return store; };
        deps.indexer = [this](const std::shared_ptr<SearchStore>&,
                              const search::ExtractionOptions& options) -> std::optional<IndexRun> {
            // Recorded before the vault check: indexerOptions counts requests for an indexer,
            // while runs counts only runs that began.
            indexerOptions.push_back(options);
            if (!settings.vaultPath) return std::nullopt;
            // Reads run when the indexing starts, so a test can replace it between two runs of one
            // model.
            return IndexRun([this](const search::VaultIndexer::Progress& progress, platform::CancelFlag cancel) {
                ++runs;
                return run(progress, cancel);
            });
        };
        deps.settings = [this] { return settings; };
        deps.defaults = &platform::UserDefaults::standard();
        deps.workspace = &workspace;
        deps.now = [] { return std::chrono::system_clock::now(); };
        deps.calendar = [] { return platform::LocalCalendar{"Europe/Berlin", 2}; };
        return SearchModel::make(std::move(deps));
    }
    // Lets the workers finish, then waits for the model to take in their results. It does not look
    // at searchPending, so a test that counts on a delayed search waits for that first. An
    // assertion that fails here leaves only this helper, not the test.
    static void settle(SearchModel& m) {
        ASSERT_TRUE(test::qt::drainWorkers());
        ASSERT_TRUE(waitUntil([&] { return !m.searching() && !m.indexing(); }));
    }
};

TEST_F(SearchModelTest, ABurstOfKeystrokesSearchesOnceAfterTheDelay) {
    auto m = model();
    const auto first = std::chrono::steady_clock::now();
    m->setText("i");
    QTest::qWait(100);
    const auto middle = std::chrono::steady_clock::now();
    m->setText("in");
    QTest::qWait(100);
    const auto last = std::chrono::steady_clock::now();
    m->setText("inv");
    // The size is tested first because back() on an empty list is undefined.
    ASSERT_TRUE(waitUntil([&] { return store->searches() >= 1 && store->asked.back().text == "inv"; }));
    settle(*m);
    EXPECT_FALSE(m->searchPending());
    // The time was taken just before the keystroke, so the measured gap can be longer than the
    // real one but not shorter.
    EXPECT_GE(store->askedAt.back() - last, SearchModel::kTypingDelay);
    // A machine too busy to keep the keystrokes under the delay apart may search in between.
    if (middle - first < SearchModel::kTypingDelay && last - middle < SearchModel::kTypingDelay) {
        ASSERT_EQ(store->searches(), 1u);
    }
    settle(*m);
    // Only the first page of the 120 hits is loaded, and its first result is selected without
    // being asked for.
    EXPECT_EQ(m->results().size(), 50u);
    EXPECT_EQ(m->selectedPath(), "/vault/inv0.txt");
    EXPECT_TRUE(m->hasMore());
}

TEST_F(SearchModelTest, ANewerSearchStopsTheOneInFlight) {
    store->holdFirst = true;
    auto m = model();
    m->setText("old");
    // Searches at once, without the typing delay, and from the first result.
    m->search(true);
    ASSERT_TRUE(waitUntil([&] { return store->searches() == 1; }));
    EXPECT_TRUE(m->searching());
    m->setText("new"); // the keystroke stops it, before the typing delay is over
    ASSERT_TRUE(waitUntil([&] { return !m->searching(); }));
    ASSERT_TRUE(waitUntil([&] { return store->searches() == 2; }));
    settle(*m);
    EXPECT_FALSE(m->error());
    ASSERT_FALSE(m->results().empty());
    EXPECT_EQ(m->results().front().path, "/vault/new0.txt");
    // Tells the two apart: the old search ended because its flag fired, the new one ran to its
    // end.
    EXPECT_TRUE(store->flags[0].isCancelled());
    EXPECT_FALSE(store->flags[1].isCancelled());

    // A filter change replaces a search too.
    store->asked.clear();
    // Emptied together with asked so that index 0 means the next search in both. holdFirst is
    // still on, so that search is held until the filter change cancels it.
    store->flags.clear();
    m->setText("again");
    m->search(true);
    ASSERT_TRUE(waitUntil([&] { return store->searches() == 1; }));
    m->toggle(core::CatalogKind::photo);
    settle(*m);
    EXPECT_TRUE(store->flags[0].isCancelled());
    EXPECT_EQ(store->asked.back().kinds, std::set{core::CatalogKind::photo});
}

TEST_F(SearchModelTest, SaysWhichWordsWereSearchedAsTextWhenTheyFoundNothing) {
    store->total = 0;
    auto m = model();
    const struct {
        std::string typed;
        std::string unmatched;
    } cases[] = {
        {"photos letters last year", "letters"}, // filters understood, the rest found nothing
        {"letters", ""},                         // no filter understood
        {"photos last year", ""},                // no words left over
    };
    for (const auto& c : cases) {
        m->setText(c.typed);
        m->search(true);
        settle(*m);
        EXPECT_EQ(m->unmatchedText(), c.unmatched) << c.typed;
    }
    // The same leftover word is reported only when nothing is found; with three hits it is not
    // mentioned.
    store->total = 3;
    m->setText("photos letters");
    m->search(true);
    settle(*m);
    EXPECT_EQ(m->unmatchedText(), "");
}

TEST_F(SearchModelTest, AResultNoApplicationOpensIsOfferedInItsFolder) {
    const std::string vault = home.path("Vault");
    const std::string file = vault + "/notes.xyz";
    test::writeFile(file, "x");
    settings.vaultPath = vault;
    // The workspace now refuses to open files. The model keeps the result as unopened and sets no
    // error, so that its folder can be offered.
    workspace.opens = false;
    auto m = model();
    m->open(FakeStore::hit(file));
    ASSERT_TRUE(m->unopened());
    EXPECT_EQ(m->unopened()->path, file);
    EXPECT_FALSE(m->error());
    m->reveal(*m->unopened());
    EXPECT_FALSE(m->unopened());
    // The refused open is recorded too. Opening passes a file URL, revealing a plain path.
    EXPECT_EQ(recorder.workspace, (std::vector<std::string>{"open file://" + file, "reveal " + file}));

    workspace.opens = true;
    m->open(FakeStore::hit(file));
    EXPECT_FALSE(m->unopened());
}

TEST_F(SearchModelTest, NothingToSearchAndAnEmptyIndex) {
    auto m = model();
    m->setText("   ");
    m->search(true);
    settle(*m);
    // Blanks alone stop the search before the statistics are read, so neither a search nor the
    // prompt for an index follows.
    EXPECT_EQ(store->statsReads, 0);
    EXPECT_FALSE(m->hasSearched());
    EXPECT_FALSE(m->needsIndexPrompt());
    EXPECT_EQ(store->searches(), 0u);

    // Only a kind chosen: the search runs with that kind.
    m->toggle(core::CatalogKind::document);
    settle(*m);
    ASSERT_EQ(store->searches(), 1u);
    EXPECT_EQ(store->asked[0].kinds, std::set{core::CatalogKind::document});

    store->statistics.fileCount = 0;
    bool everSearching = false;
    // Watches every change signal, since a short spell of searching would be over by the time the
    // test looks.
    QObject::connect(m.get(), &SearchModel::changed, [&] { everSearching |= m->searching(); });
    m->setText("invoice");
    m->search(true);
    settle(*m);
    EXPECT_TRUE(m->needsIndexPrompt());
    EXPECT_TRUE(m->hasSearched());
    EXPECT_TRUE(m->results().empty());
    EXPECT_FALSE(everSearching);
}

TEST_F(SearchModelTest, ShowMoreAppendsAndAStalePageIsDropped) {
    auto m = model();
    m->setText("a");
    m->search(true);
    settle(*m);
    // Moves off the result selected by default, so that the checks below can show an added page
    // leaves the selection alone.
    m->setSelectedPath("/vault/a3.txt");
    // False asks for the next page: its offset is the number of results already listed, 50 here.
    // The one after it brings the last 20.
    m->search(false);
    settle(*m);
    EXPECT_EQ(store->asked.back().offset, 50);
    EXPECT_EQ(m->results().size(), 100u);
    EXPECT_EQ(m->selectedPath(), "/vault/a3.txt");
    m->search(false);
    settle(*m);
    EXPECT_EQ(m->results().size(), 120u);
    EXPECT_FALSE(m->hasMore());

    // A page asked for before a newer query's reset search never joins its list.
    store->holdAppends = true;
    m->search(false);
    // The fourth search, after one reset and two further pages, is now waiting in the store.
    ASSERT_TRUE(waitUntil([&] { return store->searches() == 4; }));
    m->setText("b");
    m->search(true);
    // The search for "b" starts at offset 0, so it passes the hold and its page arrives while the
    // older one is still waiting.
    ASSERT_TRUE(waitUntil([&] { return m->results().size() == 50 && m->results()[0].path == "/vault/b0.txt"; }));
    store->release();
    settle(*m);
    EXPECT_EQ(m->results().size(), 50u);

    // A failed search keeps what is shown.
    store->failure = "disk I/O error";
    m->search(true);
    settle(*m);
    EXPECT_EQ(m->error(), "Search failed: disk I/O error");
    // The list still holds the 50 hits from before the failure; only the error is new.
    EXPECT_EQ(m->results().size(), 50u);
}

TEST_F(SearchModelTest, SelectionSubmitAndRemovingARecognisedFilter) {
    const std::string vault = home.path("Vault");
    // Only x0.txt exists on disk. The store also lists x1.txt and x2.txt, which can be selected
    // but not opened.
    test::writeFile(vault + "/x0.txt", "x");
    store->folder = vault;
    store->total = 3;
    settings.vaultPath = vault;
    auto m = model();
    m->moveSelection(1); // nothing listed: nothing happens
    EXPECT_FALSE(m->selectedPath());

    m->setText("x");
    m->submit(); // the pending delayed search is dropped; this one opens the first result
    // The result is opened once the search has come back, so the recorded open is what to wait
    // for.
    ASSERT_TRUE(waitUntil([&] { return !recorder.workspace.empty(); }));
    EXPECT_FALSE(m->searchPending());
    settle(*m);
    // A second search here would mean that the delayed one from typing had run as well.
    EXPECT_EQ(store->searches(), 1u);
    EXPECT_EQ(recorder.workspace, std::vector<std::string>{"open file://" + vault + "/x0.txt"});
    EXPECT_FALSE(m->hasMore()) << "one page holds all three";

    struct Move {
        std::optional<std::string> from;
        int delta;
        std::string to;
    };
    // With nothing selected, down goes to the first result and up to the last. At the last result,
    // down stays there. A selected path that is not listed counts as no selection, so up from
    // "gone" lands on x2.
    for (const Move& move : {Move{std::nullopt, 1, "x0"}, Move{std::nullopt, -1, "x2"}, Move{"x2", 1, "x2"},
                             Move{"x1", -1, "x0"}, Move{"gone", -1, "x2"}}) {
        m->setSelectedPath(move.from ? std::optional(vault + "/" + *move.from + ".txt") : std::nullopt);
        m->moveSelection(move.delta);
        EXPECT_EQ(m->selectedPath(), vault + "/" + move.to + ".txt") << move.delta;
    }

    // A deleted file is not opened.
    m->open(FakeStore::hit(vault + "/x1.txt"));
    EXPECT_EQ(m->error(), "x1.txt is no longer in the vault. Update the index.");
    // Still the single open from submit: the missing file did not reach the workspace.
    EXPECT_EQ(recorder.workspace.size(), 1u);

    m->setText("Invoice PDF  from 2024");
    // Takes the word out and closes the gap, including the double blank that followed it. A second
    // removal finds nothing and leaves the text as it is.
    m->remove({"pdf", "PDF"});
    EXPECT_EQ(m->text(), "Invoice from 2024");
    m->remove({"pdf", "PDF"});
    EXPECT_EQ(m->text(), "Invoice from 2024");
}

TEST_F(SearchModelTest, TheVaultRootDecidesFoldersAndWhatMayOpen) {
    store->statistics.vaultRoot = "/Users/a/Vault/";
    auto m = model();
    m->load();
    ASSERT_TRUE(waitUntil([&] { return m->stats().vaultRoot.has_value(); }));
    struct Case {
        std::string path, folder;
    };
    // Below the root the folder is given relative to it, directly in the root it is the root's own
    // name, and elsewhere it is the full path. "Vaulty" shows that the comparison ends at a path
    // separator: a shared beginning of the name is not enough.
    for (const auto& c : {Case{"/Users/a/Vault/Docs/2024/x.pdf", "Docs/2024"}, Case{"/Users/a/Vault/x.pdf", "Vault"},
                          Case{"/Other/x.pdf", "/Other"}, Case{"/Users/a/Vaulty/x.pdf", "/Users/a/Vaulty"}})
        EXPECT_EQ(m->folderOf(FakeStore::hit(c.path)), c.folder) << c.path;

    // Without a recorded root the settings decide; without either nothing opens.
    const std::string inside = home.path("Vault/a.txt"), outside = home.path("Elsewhere/b.txt");
    test::writeFile(inside, "a");
    test::writeFile(outside, "b");
    store->statistics.vaultRoot.reset();
    // A new model, because the first has already read the recorded root.
    auto fresh = model();
    fresh->open(FakeStore::hit(inside));
    EXPECT_EQ(fresh->error(), "a.txt is no longer in the vault. Update the index.");
    settings.vaultPath = home.path("Vault");
    // This file exists, so it is refused only because it lies outside the vault from the settings.
    fresh->reveal(FakeStore::hit(outside));
    EXPECT_EQ(fresh->error(), "b.txt is no longer in the vault. Update the index.");
    fresh->reveal(FakeStore::hit(inside));
    EXPECT_EQ(recorder.workspace, std::vector<std::string>{"reveal " + inside});
    EXPECT_EQ(fresh->folderOf(FakeStore::hit(inside)), "Vault");
}

TEST(SearchDateFilterTest, NarrowsNeverWidens) {
    const platform::LocalCalendar berlin{"Europe/Berlin", 2};
    // Dereferences the parsed value unchecked, so it takes only valid ISO times.
    const auto at = [](const char* iso) { return *platform::parseIso(iso); };
    const auto now = at("2025-06-30T10:00:00Z");
    struct Case {
        SearchDateFilter filter;
        std::optional<TimePoint> after, before;
        std::optional<TimePoint> expectAfter, expectBefore;
    };
    // The later "after" and the earlier "before" win. The month filter reaches back 30 days from
    // 30 June to 31 May, later than the query's 2023 bound, so it replaces it. The year filter
    // would reach back to June 2024, so the query's own bound of May 2025 stays. For older, a
    // bound at the end of 2024 moves back to June 2024, while the 2019 one stays.
    const Case cases[] = {
        {SearchDateFilter::any, at("2023-12-31T23:00:00Z"), {}, at("2023-12-31T23:00:00Z"), {}},
        {SearchDateFilter::month, at("2023-12-31T23:00:00Z"), {}, at("2025-05-31T10:00:00Z"), {}},
        {SearchDateFilter::week, {}, {}, at("2025-06-23T10:00:00Z"), {}},
        {SearchDateFilter::year, at("2025-05-31T22:00:00Z"), {}, at("2025-05-31T22:00:00Z"), {}},
        {SearchDateFilter::older, {}, at("2019-12-31T23:00:00Z"), {}, at("2019-12-31T23:00:00Z")},
        {SearchDateFilter::older, {}, at("2024-12-31T23:00:00Z"), {}, at("2024-06-30T10:00:00Z")},
    };
    for (const Case& c : cases) {
        SearchQuery query;
        query.modifiedAfter = c.after;
        query.modifiedBefore = c.before;
        applyDateFilter(c.filter, query, now, berlin);
        EXPECT_EQ(query.modifiedAfter, c.expectAfter) << platform::rawValue(c.filter);
        EXPECT_EQ(query.modifiedBefore, c.expectBefore) << platform::rawValue(c.filter);
    }
    EXPECT_EQ(platform::fromRaw<SearchDateFilter>("older"), SearchDateFilter::older);
    // Raw values are matched with their case, and an unknown one gives no filter rather than a
    // default.
    EXPECT_EQ(platform::fromRaw<SearchDateFilter>("Older"), std::nullopt);
}

TEST_F(SearchModelTest, IndexingStartsOnceReportsStopsAndKeepsARealFailure) {
    auto m = model();
    m->startIndexing();
    settle(*m);
    EXPECT_EQ(m->error(), "No vault folder is set. Choose one in Settings first.");
    // Without a vault path the indexer is not made at all, so no run begins.
    EXPECT_EQ(runs, 0);

    settings.vaultPath = home.path("Vault");
    std::atomic<bool> reported{false};
    // Reports one step and then goes on until cancelled, so the test can look at the model in the
    // middle of a run.
    run = [&](const search::VaultIndexer::Progress& progress, platform::CancelFlag cancel) {
        progress({IndexProgress::Phase::scanning, 4, 2, 1, "a.txt"});
        reported = true;
        while (!cancel.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw platform::Cancelled();
        // Not reached, but the lambda's return type is deduced from it; without it the type would
        // be void and the lambda would not fit run.
        return IndexSummary{};
    };
    m->setText("a");
    m->search(true);
    settle(*m);
    // Taken after the search has settled, so that any later read comes from the indexing and what
    // follows it.
    const int readsBefore = store->statsReads;
    m->startIndexing();
    // A start during a run is ignored, here and once more below, which is why runs is still 1 at
    // the end.
    m->startIndexing();
    ASSERT_TRUE(waitUntil([&] { return m->progress() && m->progress()->currentName == "a.txt"; }));
    EXPECT_TRUE(m->indexing());
    EXPECT_FALSE(m->error());
    m->startIndexing();
    // The error as the run ended, before the re-search that follows can clear it.
    std::optional<std::optional<std::string>> errorAtStop;
    QObject::connect(m.get(), &SearchModel::changed, m.get(), [&] {
        if (!m->indexing() && !errorAtStop) errorAtStop = m->error();
    });
    m->cancelIndexing();
    ASSERT_TRUE(waitUntil([&] { return !m->indexing(); }));
    ASSERT_TRUE(errorAtStop);
    EXPECT_EQ(*errorAtStop, "Indexing stopped. What was indexed so far is kept.");
    EXPECT_FALSE(m->progress());
    settle(*m);
    EXPECT_EQ(runs, 1);
    EXPECT_GT(store->statsReads, readsBefore);
    EXPECT_FALSE(m->error()) << "the re-search clears the stop message";
    EXPECT_FALSE(m->lastSummary());

    // A failure outlives the re-search that follows it.
    run = [](const search::VaultIndexer::Progress&, platform::CancelFlag) -> IndexSummary {
        throw search::SearchIndexError("The vault folder does not exist: /gone");
    };
    m->startIndexing();
    // The run count is part of the condition because "not indexing" alone could also be true
    // before the new run has begun.
    ASSERT_TRUE(waitUntil([&] { return runs == 2 && !m->indexing(); }));
    settle(*m);
    EXPECT_EQ(m->error(), "The vault folder does not exist: /gone");

    run = [](const search::VaultIndexer::Progress&, platform::CancelFlag) { return IndexSummary{5, 5, 0, 0, 0, 1, 0}; };
    m->startIndexing();
    // Neither the stopped nor the failed run left a summary, so its appearance marks the end of
    // this one.
    ASSERT_TRUE(waitUntil([&] { return m->lastSummary().has_value(); }));
    settle(*m);
    EXPECT_EQ(m->lastSummary(), (IndexSummary{5, 5, 0, 0, 0, 1, 0}));
    // A run that succeeds clears the failure which the re-search had left standing.
    EXPECT_FALSE(m->error());
}

TEST_F(SearchModelTest, TheRecognitionSwitchOutlivesTheModel) {
    settings.vaultPath = home.path("Vault");
    run = [](const search::VaultIndexer::Progress&, platform::CancelFlag) { return IndexSummary{}; };
    // This model is gone at the end of the statement, so the next one can learn of the switch only
    // through the user defaults both are given.
    model()->setOcrEnabled(true);
    auto next = model();
    EXPECT_TRUE(next->ocrEnabled());
    next->startIndexing();
    ASSERT_TRUE(waitUntil([&] { return next->lastSummary().has_value(); }));
    ASSERT_EQ(indexerOptions.size(), 1u);
    // The first field carries the switch; the test also fixes the limits that the model passes
    // along with it.
    EXPECT_EQ(indexerOptions[0], (search::ExtractionOptions{true, 204800, 52428800, 26214400, 300}));
}

} // namespace
} // namespace orvel::app
