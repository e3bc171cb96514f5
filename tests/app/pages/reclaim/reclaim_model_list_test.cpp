/*
 * Exercises the model behind the page without any widgets: a report and sometimes a journal are
 * placed in the fixture, a model is made from them, and its lists, totals, selection and signals
 * are read back. The report must be written before the model is made, because these tests never
 * deliver a later one. Search text and enabled risks decide what the sections show, and bulk
 * selection works on those shown rows, while the totals and the stored selection ignore them. Path
 * sizes come through an injected measuring function, which lets the last but one test count the
 * paths asked for and cancel in the middle.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/app_fixture.h"
#include "app/pages/reclaim/reclaim_fixture.h"
#include "app/pages/reclaim/reclaim_model.h"

using namespace orvel;
using app::ReclaimModel;
using reclaim::ReclaimAction;
using reclaim::ReclaimRisk;
using test::candidate;
using test::ReclaimFixture;

namespace {

// Keeps the order of the list, so a comparison with its result checks the sorting as well as the
// members.
std::vector<std::string> ids(const std::vector<reclaim::ReclaimCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
}

// a, b: safe removable; r: review; k: careful; cmd and info: information only.
std::vector<reclaim::ReclaimCandidate> mixedReport() {
    // Titles and summaries that are not replaced here keep what candidate() gives them. The filter
    // test leans on that: "title" finds b but not a, whose title is replaced below, and "summary
    // of r" finds r.
    auto a = candidate("a", 100);
    a.title = "Xcode Derived data";
    auto b = candidate("b", 300);
    b.consequence = "Rebuilds the index when you open it";
    auto r = candidate("r", 100, ReclaimRisk::review);
    auto k = candidate("k", 50, ReclaimRisk::careful, ReclaimAction::moveToTrash, {"/home/u/Projects/Old Thing"});
    auto cmd = candidate("cmd", 900, ReclaimRisk::review, ReclaimAction::systemCommand);
    auto info = candidate("info-7f3", 10, ReclaimRisk::safe, ReclaimAction::reportOnly);
    info.title = "Mail attachments";
    info.summary = "Old mail";
    info.paths = {"/home/u/Library/Mail Downloads"};
    return {a, b, r, k, cmd, info};
}

} // namespace

// The dates differ only in the minute: 9:09 for new, 9:05 for both ties and 9:01 for old.
TEST(ReclaimModelList, StartsEmptyAndReadsTheJournalNewestFirstWithTiesInJournalOrder) {
    ReclaimFixture f;
    auto receipt = [](std::string id, int minute) {
        reclaim::ReclaimReceipt r;
        r.id = std::move(id);
        r.date = platform::fromLocal(2026, 5, 1, 9, minute, 0);
        return r;
    };
    // receipts() answers newest first, but dates may disagree with that order.
    f.executor->journal = {receipt("tie-2", 5), receipt("old", 1), receipt("tie-1", 5), receipt("new", 9)};
    f.writeReport(mixedReport());
    auto model = f.makeModel();

    std::vector<std::string> history;
    for (const auto& r : model->history()) history.push_back(r.id);
    // Sorting by date gives new, the two ties, then old. The executor's list is newest first, so
    // of two equal dates the one further down was journalled earlier: tie-2 stands before tie-1 in
    // the input, and the history turns them round.
    EXPECT_EQ(history, (std::vector<std::string>{"new", "tie-1", "tie-2", "old"}));
    EXPECT_TRUE(model->selected().empty()) << "a report never arrives with anything selected";
    EXPECT_EQ(model->enabledRisks().size(), 3u);
    EXPECT_EQ(model->phase(), ReclaimModel::Phase::review);
    EXPECT_EQ(model->mode(), reclaim::ReclaimMode::recoverable);
    EXPECT_EQ(model->batchMaxBytes(), 10'000'000'000);
    EXPECT_FALSE(model->trashInfo());
    EXPECT_EQ(f.executor->plans, 0);
    EXPECT_EQ(f.executor->trashSizes, 0) << "nothing is measured at creation";
}

TEST(ReclaimModelList, WithoutAReportEverythingIsEmpty) {
    ReclaimFixture f;
    auto model = f.makeModel();
    EXPECT_TRUE(model->candidates().empty());
    EXPECT_TRUE(model->filtered().empty());
    EXPECT_TRUE(model->informational().empty());
    EXPECT_EQ(model->reclaimableTotal(), 0);
    EXPECT_EQ(model->selectedBytes(), 0);
    for (auto risk : {ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful}) {
        EXPECT_TRUE(model->removable(risk).empty());
        // An empty section does not count as fully selected, although no row in it is unselected.
        EXPECT_FALSE(model->allSelected(risk));
    }
}

TEST(ReclaimModelList, FilterMatchesTitleSummaryAndPathsOnly) {
    ReclaimFixture f;
    f.writeReport(mixedReport());
    auto model = f.makeModel();
    // The set is passed whenever a case is about the search text alone, so that the risk filter
    // hides nothing.
    const std::set<ReclaimRisk> all{ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful};
    // Both filters must let a candidate through. "mail" with only safe enabled finds info-7f3, and
    // an empty search with only review enabled leaves r and cmd, which shows that the risk filter
    // covers information-only findings as well.
    struct Case {
        QString search;
        std::set<ReclaimRisk> risks;
        std::vector<std::string> expected;
    } cases[] = {
        {"", all, {"a", "b", "r", "k", "cmd", "info-7f3"}},
        {"   \t ", all, {"a", "b", "r", "k", "cmd", "info-7f3"}}, // blanks only: no search
        {"  DERIVED ", all, {"a"}},                               // trimmed, capitals
        {"summary of r", all, {"r"}},
        {"old thing", all, {"k"}},       // a path
        {"rebuilds the index", all, {}}, // only in a consequence
        {"7f3", all, {}},                // only in the id
        {"\n", all, {}},                 // a line break is text
        {"", {ReclaimRisk::review}, {"r", "cmd"}},
        {"title", {ReclaimRisk::safe}, {"b"}},
        {"mail", {ReclaimRisk::safe}, {"info-7f3"}},
    };
    for (const auto& c : cases) {
        // One model serves all the cases, so both filters are set each time; otherwise the risks
        // of one case would leak into the next.
        model->setSearch(c.search);
        model->setEnabledRisks(c.risks);
        EXPECT_EQ(ids(model->filtered()), c.expected) << "search \"" << c.search.toStdString() << "\"";
    }
}

TEST(ReclaimModelList, SectionsSortBySizeKeepReportOrderOnTiesAndTotalsIgnoreTheFilter) {
    ReclaimFixture f;
    auto tieFirst = candidate("tie-first", 100);
    auto tieSecond = candidate("tie-second", 100);
    // The two candidates of 100 bytes are kept apart by a smaller one, so they come out side by
    // side only through sorting, and in report order only if the sort is stable.
    f.writeReport({tieFirst, candidate("small", 5), tieSecond, candidate("big", 500),
                   candidate("cmd", 900, ReclaimRisk::careful, ReclaimAction::systemCommand),
                   candidate("info", 20, ReclaimRisk::safe, ReclaimAction::reportOnly),
                   candidate("r", 7, ReclaimRisk::review)});
    auto model = f.makeModel();
    EXPECT_EQ(ids(model->removable(ReclaimRisk::safe)),
              (std::vector<std::string>{"big", "tie-first", "tie-second", "small"}));
    EXPECT_EQ(ids(model->informational()), (std::vector<std::string>{"cmd", "info"}));
    // 500 + 100 + 100 + 5 = 705. The 20 bytes of info are safe too but cannot be removed here, so
    // they are left out.
    EXPECT_EQ(model->bytesFor(ReclaimRisk::safe), 705);
    EXPECT_EQ(model->bytesFor(ReclaimRisk::careful), 0) << "information only never counts";
    // 705 safe plus 7 review. The 900 bytes of cmd and the 20 of info are not part of it.
    EXPECT_EQ(model->reclaimableTotal(), 712);

    model->setEnabledRisks({ReclaimRisk::review});
    EXPECT_TRUE(model->removable(ReclaimRisk::safe).empty());
    EXPECT_TRUE(model->informational().empty()) << "the risk filter hides information-only findings too";
    EXPECT_EQ(model->reclaimableTotal(), 712) << "the totals are not filtered";
}

TEST(ReclaimModelList, SelectionActsOnWhatTheSectionShowsAndCountsWhatIsHidden) {
    ReclaimFixture f;
    f.writeReport(mixedReport());
    auto model = f.makeModel();
    // Attached after the model is made, so only changes made by the calls below are counted.
    QSignalSpy changes(model.get(), &ReclaimModel::selectedChanged);

    const auto all = model->candidates();
    // The result of the search is dereferenced unchecked, so the id must be one from
    // mixedReport().
    auto byId = [&](const std::string& id) {
        return *std::find_if(all.begin(), all.end(), [&](auto& c) { return c.id == id; });
    };
    model->toggle(byId("cmd"));
    model->toggle(byId("info-7f3"));
    EXPECT_TRUE(model->selected().empty()) << "information only is never selected";
    EXPECT_EQ(changes.count(), 0);

    model->setSearch("derived");
    // Only a matches "derived", so b is not selected although it is safe as well. allSelected()
    // looks at the same shown rows and therefore answers true with b left out.
    model->selectAll(ReclaimRisk::safe);
    EXPECT_EQ(model->selected(), (std::set<std::string>{"a"}));
    EXPECT_TRUE(model->allSelected(ReclaimRisk::safe));
    model->selectAll(ReclaimRisk::safe);
    EXPECT_EQ(changes.count(), 1) << "selecting what is selected changes nothing";

    model->setSearch("");
    EXPECT_FALSE(model->allSelected(ReclaimRisk::safe)) << "b shows again, unselected";
    model->toggle(byId("r"));
    model->setSearch("summary of r");
    // a and r have 100 bytes each. The sum runs over the selection, not over the one row that the
    // search still shows.
    EXPECT_EQ(model->selectedBytes(), 200) << "a stays selected and counted while the search hides it";
    // With "summary of r" in force the safe section is empty, so there is nothing to deselect and
    // a survives. The same call after the search is cleared reaches a.
    model->deselectAll(ReclaimRisk::safe);
    EXPECT_EQ(model->selected(), (std::set<std::string>{"a", "r"})) << "no safe candidate is shown";
    model->setSearch("");
    model->deselectAll(ReclaimRisk::safe);
    EXPECT_EQ(model->selected(), (std::set<std::string>{"r"}));
    EXPECT_EQ(ids(model->selectedCandidates()), (std::vector<std::string>{"r"}));
}

TEST(ReclaimModelList, SignalsOnlyOnRealChange) {
    ReclaimFixture f;
    f.writeReport(mixedReport());
    auto model = f.makeModel();
    QSignalSpy search(model.get(), &ReclaimModel::searchChanged);
    QSignalSpy risks(model.get(), &ReclaimModel::enabledRisksChanged);
    QSignalSpy sections(model.get(), &ReclaimModel::collapsedRisksChanged);
    QSignalSpy expanded(model.get(), &ReclaimModel::expandedChanged);
    model->setSearch("x");
    model->setSearch("x");
    // Setting the value the model already holds must stay silent, hence the count of 0 below.
    model->setEnabledRisks(model->enabledRisks());
    // Folding and unfolding are two real changes, so two signals are expected although the set
    // ends up empty again.
    model->toggleSection(ReclaimRisk::review);
    model->toggleSection(ReclaimRisk::review);
    model->setExpanded("a", true);
    model->setExpanded("a", true);
    // Closing a row that was never open is no change, even for an id the report does not contain.
    // Only the first of the three calls signals.
    model->setExpanded("zzz", false);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(risks.count(), 0);
    EXPECT_EQ(sections.count(), 2);
    EXPECT_TRUE(model->collapsedRisks().empty());
    EXPECT_EQ(expanded.count(), 1);
}

TEST(ReclaimModelList, MeasuresEachMissingPathOnceAndStopsOnTheRowsFlag) {
    ReclaimFixture f;
    auto one = candidate("one", 42);
    auto three =
        candidate("three", 900, ReclaimRisk::safe, ReclaimAction::moveToTrash, {"/p/first", "/p/gone", "/p/third"});
    f.writeReport({one, three});
    // The measuring function runs on another thread than the test, so the list of paths is guarded
    // and cancelOnFirst is atomic.
    std::mutex lock;
    std::vector<std::string> asked;
    auto cancelAfterFirst = platform::CancelFlag::make();
    std::atomic<bool> cancelOnFirst{false};
    // The flag handed in is ignored and the path's length is returned as its size, so "/p/first"
    // measures 8. Any stop between paths is therefore the work of the model.
    auto model = f.makeModel([&](const std::string& path, platform::CancelFlag) -> std::optional<int64_t> {
        {
            std::lock_guard guard(lock);
            asked.push_back(path);
        }
        if (cancelOnFirst) cancelAfterFirst.cancel(); // the row closes while the walk runs
        if (path == "/p/gone") return std::nullopt;
        return static_cast<int64_t>(path.size());
    });

    EXPECT_EQ(model->size("/home/u/one", one), 42) << "a single path shows the finding's size at once";
    bool done = false;
    // With one path there is nothing to walk: done is called before measure() returns, so no wait
    // is needed, and the function is never asked.
    model->measure(one, {}, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(asked.empty());

    EXPECT_FALSE(model->size("/p/first", three));
    cancelOnFirst = true;
    done = false;
    // The flag is cancelled while "/p/first" is being measured. Its result is dropped, and the
    // other two paths are not asked for.
    model->measure(three, cancelAfterFirst, [&] { done = true; });
    ASSERT_TRUE(test::qt::waitUntil([&] { return done; }));
    EXPECT_TRUE(model->pathSizes().empty()) << "a size that arrives after the row closed is dropped";
    EXPECT_EQ(asked, (std::vector<std::string>{"/p/first"}));

    cancelOnFirst = false;
    done = false;
    // A fresh flag is needed, since the earlier one stays cancelled. Nothing was stored in the
    // first round, so all three paths are asked for now.
    model->measure(three, platform::CancelFlag::make(), [&] { done = true; });
    ASSERT_TRUE(test::qt::waitUntil([&] { return done; }));
    EXPECT_EQ(model->size("/p/first", three), 8);
    EXPECT_FALSE(model->size("/p/gone", three)) << "a missing path is not stored";
    EXPECT_EQ(model->size("/p/third", three), 8);

    // Cleared so that the list holds this round alone. The two stored sizes are reused, and the
    // path without one is asked for again.
    asked.clear();
    done = false;
    model->measure(three, platform::CancelFlag::make(), [&] { done = true; });
    ASSERT_TRUE(test::qt::waitUntil([&] { return done; }));
    EXPECT_EQ(asked, (std::vector<std::string>{"/p/gone"})) << "only the path still missing is tried again";
}

TEST(ReclaimModelList, RevealsAPathOrTheFolderItWasIn) {
    ReclaimFixture f;
    test::Recorder recorder;
    test::RecordingWorkspace workspace(recorder);
    // The temporary home exists and can be revealed itself. The second path does not exist in it,
    // so its parent folder is opened instead, as a file URL.
    const std::string here = f.home.home();
    ReclaimModel::showInFinder(workspace, here);
    ReclaimModel::showInFinder(workspace, here + "/moved away");
    EXPECT_EQ(recorder.workspace, (std::vector<std::string>{"reveal " + here, "open file://" + here}));
}
