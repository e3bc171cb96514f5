/*
 * Tests ExplorerModel without widgets: its scan, its folder trail and its cache file, then the
 * text helpers beside it. A test usually prepares the cache and the fake explorer, calls make(),
 * starts a scan or a drill, and waits until that work stands at its gate before it cancels or
 * opens it. Answers reach the model asynchronously, so checks on them follow waitUntil or
 * settle(), while checks right after a call look at what the model changes at once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>

#include "app/pages/reclaim/explorer_fixture.h"
#include "app/pages/reclaim/explorer_model.h"
#include "design/orvel_text.h"
#include "platform/task_pool.h"
#include "support/locale_guard.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

using namespace orvel;
using app::ExplorerModel;
using test::bucket;
using test::explorerResult;
using test::FakeExplorer;
using test::qt::waitUntil;

namespace {

// The model is created by make() and not in a constructor, so a test can first save a cache file
// and script the explorer. The explorer is declared before the model and outlives the fixture's
// hold on it.
struct ExplorerFixture {
    test::TempHome home;
    std::string cachePath = home.supportFolder() + "/explorer.json";
    FakeExplorer explorer;
    std::shared_ptr<ExplorerModel> model;

    ExplorerModel& make() {
        model = ExplorerModel::make(explorer.access(), reclaim::ExplorerCache(cachePath));
        EXPECT_TRUE(waitUntil([&] { return model->cacheRead(); })) << "the cache to be read";
        return *model;
    }
    // The order matters: the pool finishes first, then the events it posted are handled. Use it to
    // show that a late answer changed nothing, where there is no new state to wait for.
    void settle() {
        orvel::platform::WorkerPool::shared().waitForIdle(std::chrono::milliseconds(5000));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    ~ExplorerFixture() {
        // Gates open first, or a load still waiting would hold settle() for its full five seconds.
        explorer.releaseAll();
        settle();
    }
};

} // namespace

TEST(ExplorerModel, ACachedResultShowsAtCreationAndNothingRuns) {
    ExplorerFixture f;
    const auto cached = explorerResult({bucket("apps", 5, "/Applications")});
    ASSERT_TRUE(reclaim::ExplorerCache(f.cachePath).save(cached));
    auto& m = f.make();
    EXPECT_EQ(m.result(), reclaim::ExplorerCache(f.cachePath).load());
    EXPECT_FALSE(m.scanning());
    EXPECT_EQ(f.explorer.scans, 0);

    ExplorerFixture empty;
    EXPECT_FALSE(empty.make().result()) << "no cache file, no result";
}

TEST(ExplorerModel, DeepScanRunsOnceAndSavesItsResult) {
    ExplorerFixture f;
    auto& m = f.make();
    m.deepScan();
    EXPECT_TRUE(m.scanning());
    // Set by deepScan() itself; the fake's own progress lines arrive only once events are handled.
    EXPECT_EQ(m.progress(), "Starting\u2026");
    ASSERT_TRUE(waitUntil([&] { return m.progress() == "Measured 1 of 1: Home"; }));
    // The gate is still shut, so this call certainly meets a running scan.
    m.deepScan();
    f.explorer.scanGate->open();
    ASSERT_TRUE(waitUntil([&] { return !m.scanning(); }));
    EXPECT_EQ(f.explorer.scans, 1) << "a second deepScan while one runs starts nothing";
    EXPECT_EQ(m.progress(), "");
    EXPECT_EQ(m.result(), f.explorer.scanAnswer);
    EXPECT_EQ(reclaim::ExplorerCache(f.cachePath).load(), f.explorer.scanAnswer);
}

// A cancelled scan that measured at least one area replaces both the shown result and the cache
// file. One with no areas leaves the previous result in both places.
TEST(ExplorerModel, CancellingKeepsAPartialResultButNotAnEmptyOne) {
    struct Case {
        const char* name;
        std::vector<reclaim::ExplorerBucket> measured;
        bool replaced;
    };
    const auto previous = explorerResult({bucket("old", 7, "/old")});
    for (const Case& c : {Case{"one area measured", {bucket("home", 3, "/home/u", false)}, true},
                          Case{"nothing measured", {}, false}}) {
        SCOPED_TRACE(c.name);
        ExplorerFixture f;
        ASSERT_TRUE(reclaim::ExplorerCache(f.cachePath).save(previous));
        f.explorer.cancelledAnswer = explorerResult(c.measured);
        f.explorer.cancelledAnswer.notes = {"Cancelled: results so far are shown, sizes are minimums."};
        auto& m = f.make();
        m.deepScan();
        // Waits until the scan stands at the gate, so the cancellation reaches a running scan and
        // not one that has yet to start.
        ASSERT_TRUE(waitUntil([&] { return f.explorer.scanGate->waiting() == 1; }));
        m.cancel();
        ASSERT_TRUE(waitUntil([&] { return !m.scanning(); }));
        EXPECT_EQ(m.progress(), "");
        const auto expected = c.replaced ? f.explorer.cancelledAnswer : previous;
        EXPECT_EQ(m.result()->buckets, expected.buckets);
        EXPECT_EQ(reclaim::ExplorerCache(f.cachePath).load()->buckets, expected.buckets);
    }
}

TEST(ExplorerModel, OnlyTheLastFolderAsked) {
    // Drill A then B, A answering after B; then home before an answer.
    ExplorerFixture f;
    // A deaf folder ignores its cancellation, so the answer for /a can still arrive after the one
    // for /a/b. Otherwise the load would leave its gate as soon as it was cancelled.
    f.explorer.deafen("/a");
    auto& m = f.make();
    m.drill("A", "/a");
    ASSERT_TRUE(waitUntil([&] { return f.explorer.folderGate("/a")->waiting() == 1; }));
    m.drill("B", "/a/b");
    EXPECT_TRUE(m.loadingChildren());
    EXPECT_EQ(m.crumbs(), (std::vector<ExplorerModel::Crumb>{{"A", "/a"}, {"B", "/a/b"}}));
    f.explorer.folderGate("/a/b")->open();
    ASSERT_TRUE(waitUntil([&] { return !m.loadingChildren(); }));
    f.explorer.folderGate("/a")->open(); // late, after B's answer
    f.settle();
    // The late answer for /a was dropped, as it no longer belongs to the last crumb.
    EXPECT_EQ(m.children()->path, "/a/b");

    f.explorer.deafen("/a/b/c");
    m.drill("C", "/a/b/c");
    ASSERT_TRUE(waitUntil([&] { return f.explorer.folderGate("/a/b/c")->waiting() == 1; }));
    // Going home also gives up the pending load: its answer must not bring the folder back.
    m.goHome();
    f.explorer.folderGate("/a/b/c")->open();
    f.settle();
    EXPECT_TRUE(m.crumbs().empty());
    EXPECT_FALSE(m.children());
    EXPECT_FALSE(m.loadingChildren());
}

TEST(ExplorerModel, GoToCrumbPositions) {
    ExplorerFixture f;
    // Opened in advance, so each load finishes on its own and only the trail is under test.
    for (const char* path : {"/a", "/a/b", "/a/b/c"}) f.explorer.folderGate(path)->open();
    auto& m = f.make();
    m.drill("A", "/a");
    m.drill("B", "/a/b");
    m.drill("C", "/a/b/c");
    ASSERT_TRUE(waitUntil([&] { return m.children() && m.children()->path == "/a/b/c"; }));
    m.goToCrumb(3);
    EXPECT_EQ(m.crumbs().size(), 3u) << "one past the trail changes nothing";
    EXPECT_FALSE(m.loadingChildren());
    m.goToCrumb(2);
    EXPECT_TRUE(m.loadingChildren()) << "the last crumb measures its folder again";
    ASSERT_TRUE(waitUntil([&] { return !m.loadingChildren(); }));
    // One load from the drill and one from goToCrumb(2). Position 3 was outside the trail and
    // added none.
    EXPECT_EQ(f.explorer.childCalls("/a/b/c"), 2);
    m.goToCrumb(0);
    EXPECT_EQ(m.crumbs(), (std::vector<ExplorerModel::Crumb>{{"A", "/a"}}));
    ASSERT_TRUE(waitUntil([&] { return m.children() && m.children()->path == "/a"; }));
    // Position -1 stands for the overview, so the trail and the folder's entries are both cleared.
    m.goToCrumb(-1);
    EXPECT_TRUE(m.crumbs().empty());
    EXPECT_FALSE(m.children());
}

TEST(ExplorerModel, StoppingTheDeepScanWhileDrilledInStoresThePartialFolder) {
    // Drilled into the old overview during a deep scan, the user stops: the
    // folder shows what was measured instead of measuring forever.
    ExplorerFixture f;
    ASSERT_TRUE(reclaim::ExplorerCache(f.cachePath).save(explorerResult({bucket("home", 9, "/home/u")})));
    auto& m = f.make();
    m.deepScan();
    m.drill("Home", "/home/u");
    ASSERT_TRUE(waitUntil([&] { return f.explorer.folderGate("/home/u")->waiting() == 1; }));
    // One cancel() ends both jobs. The scan answers with no areas, so the old overview stays,
    // while the folder load answers with its entries marked incomplete.
    m.cancel();
    ASSERT_TRUE(waitUntil([&] { return !m.scanning() && !m.loadingChildren(); }));
    ASSERT_TRUE(m.children());
    EXPECT_FALSE(m.children()->complete) << "read as minimums";
    EXPECT_EQ(m.crumbs().size(), 1u);
}

TEST(ExplorerModel, ADeepScanWhileDrilledInReturnsToTheOverview) {
    ExplorerFixture f;
    const auto old = explorerResult({bucket("home", 9, "/home/u")});
    ASSERT_TRUE(reclaim::ExplorerCache(f.cachePath).save(old));
    auto& m = f.make();
    m.drill("Home", "/home/u");
    // The reverse order of the test above: a drill during a scan keeps the scan, but a scan
    // started while drilled in clears the trail and drops the folder load.
    m.deepScan();
    EXPECT_TRUE(m.crumbs().empty());
    EXPECT_FALSE(m.loadingChildren());
    EXPECT_EQ(m.result()->buckets, old.buckets) << "the old overview stays until the new result";
    EXPECT_EQ(m.progress(), "Starting\u2026");
}

TEST(ExplorerModel, AScanOutlivesTheModelsLastViewAndStillSaves) {
    ExplorerFixture f;
    f.make().deepScan();
    ASSERT_TRUE(waitUntil([&] { return f.explorer.scanGate->waiting() == 1; }));
    std::weak_ptr<ExplorerModel> weak = f.model;
    f.model.reset(); // the page closed
    EXPECT_FALSE(weak.expired()) << "the running scan holds the model";
    f.explorer.scanGate->open();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); })) << "released once the scan ended";
    // The fixture's model is gone, so the file is the only place left to look. The save must be
    // complete by the time the model is released.
    EXPECT_EQ(reclaim::ExplorerCache(f.cachePath).load(), f.explorer.scanAnswer);
}

TEST(ExplorerTexts, SharesSecondsAndCountsWhateverTheLocale) {
    struct Grouped {
        const char* locale;
        const char* count;
    };
    for (const Grouped& g : {Grouped{"en_US", "12,345 items"}, Grouped{"de_DE", "12.345 items"}}) {
        SCOPED_TRACE(g.locale);
        test::LocaleGuard guard(g.locale);
        // Sets the C library's number format as well. With a German decimal comma, a printf-style
        // share would read "12,3%", and the checks below demand a point. If the locale is not
        // installed, setlocale changes nothing.
        std::setlocale(LC_NUMERIC, std::string(g.locale).append(".UTF-8").c_str());
        EXPECT_EQ(app::shareText(0), "<0.1%");
        EXPECT_EQ(app::shareText(0.05), "<0.1%");
        // NaN is what 0 / 0 gives, and it must read like any share below 0.1.
        EXPECT_EQ(app::shareText(std::nan("")), "<0.1%");
        EXPECT_EQ(app::shareText(0.1), "0.1%");
        EXPECT_EQ(app::shareText(12.345), "12.3%");
        EXPECT_EQ(app::shareText(104.2), "104.2%");
        EXPECT_EQ(app::deniedLocationsText(1), "1 location could not be read");
        EXPECT_EQ(app::deniedLocationsText(12345), "12345 locations could not be read");
        EXPECT_EQ(design::OrvelText::count(12345, "item"), g.count);
        // The setting belongs to the whole process, so it is put back before later tests run.
        std::setlocale(LC_NUMERIC, "C");
    }
    auto result = explorerResult({});
    // Derived from the scan time and not from the clock, so the age is exactly three hours.
    const auto now = result.scannedAt + std::chrono::hours(3);
    // Halves round up: 2.5 gives 3, where rounding to even would give 2. 3600.5 gives 3601 without
    // a separator, and NaN gives 0.
    for (const auto& [seconds, shown] : std::vector<std::pair<double, std::string>>{
             {2.5, "3"}, {2.4, "2"}, {0.5, "1"}, {3600.5, "3601"}, {std::nan(""), "0"}}) {
        result.seconds = seconds;
        EXPECT_EQ(app::lastScannedText(result, now), "Last scanned 3 hours ago \u00B7 took " + shown + " s");
    }
}
