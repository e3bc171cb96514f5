/*
 * Drives the apps store without a page, over fakes for the scan, the leftover search and the
 * removal. A test starts work with reload, select or remove and then polls the store's state,
 * because results arrive later from workers. Gates keep a scan or one app's leftover search
 * waiting, so that a test can act while that work is surely under way. The cases cover overlapping
 * work, answers that come too late, the ways a removal can end, and how long the store lives.
 */
#include <gtest/gtest.h>

#include "app/pages/apps/apps_store.h"
#include "apps_fakes.h"

namespace orvel::app {
namespace {

using orvel::test::qt::waitUntil;
using namespace std::chrono_literals;

TEST(AppsStore, ReloadRunsOneScanAndMeasuresEachAppOnce) {
    Fakes fakes;
    // The closed gate keeps the first scan running, so the second reload surely meets a store that
    // is loading.
    fakes.scanGate = std::make_shared<orvel::test::Gate>("the scan");
    auto store = AppsStore::make(fakes.deps());
    store->reload();
    store->reload(); // ignored while loading
    EXPECT_TRUE(store->loading());
    fakes.scanGate->open();
    ASSERT_TRUE(waitUntil([&] { return !store->loading() && !store->measuring(); }));
    EXPECT_EQ(fakes.scans, 1);
    EXPECT_EQ(store->leftoverBytes().size(), 3u);
    ASSERT_EQ(store->rows().size(), 3u);
    EXPECT_EQ(store->rows()[0].leftoverBytes, 10);

    // Measured sizes stay across reloads: only a new app is measured.
    fakes.scanGate.reset();
    fakes.installed.push_back(fakeApp("Delta", 50));
    // Cleared so that the list holds only what the second reload measures.
    fakes.leftoverCalls.clear();
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return !store->loading() && !store->measuring(); }));
    EXPECT_EQ(fakes.leftoverCalls, std::vector<std::string>{"/Applications/Delta.app"});
}

// A reload while a measurement runs cancels it: the app in flight still
// stores its total, the next one is left to the new measurement.
TEST(AppsStore, ReloadCancelsTheRunningMeasurement) {
    Fakes fakes;
    auto gate = fakes.hold("Alpha");
    auto store = AppsStore::make(fakes.deps());
    store->reload();
    // One recorded call while measuring means the job is waiting inside Alpha and has not reached
    // Beta or Gamma.
    ASSERT_TRUE(waitUntil([&] { return store->measuring() && fakes.leftoverCalls.size() == 1; }));
    {
        // Workers read the holds too, hence the lock. Clearing them lets the new measurement pass
        // Alpha freely, while the old job goes on waiting at the gate it already took.
        std::lock_guard hold(fakes.lock);
        fakes.holds.clear();
    }
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return !store->loading(); }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !store->measuring() && store->leftoverBytes().size() == 3; }));
    // Alpha once by the old job and once by the new (its entry was not there yet); the others once.
    std::map<std::string, int> calls;
    for (const auto& path : fakes.leftoverCalls) ++calls[path];
    // A second call for Beta or Gamma would mean that the cancelled job had gone on past Alpha.
    EXPECT_EQ(calls["/Applications/Beta.app"], 1);
    EXPECT_EQ(calls["/Applications/Gamma.app"], 1);
}

// Alpha's leftovers are held back until Beta is selected and has its own; when they come at last
// they must not replace Beta's.
TEST(AppsStore, SelectionDropsStaleLeftovers) {
    Fakes fakes;
    auto store = loaded(fakes);
    auto gate = fakes.hold("Alpha");
    store->select("/Applications/Alpha.app");
    store->select("/Applications/Beta.app");
    ASSERT_TRUE(waitUntil([&] { return store->receipt().has_value(); }));
    gate->open();
    QCoreApplication::processEvents();
    // Three apps measured once and two selections make five calls.
    ASSERT_TRUE(waitUntil([&] { return fakes.leftoverCalls.size() >= 5; }));
    // That nothing happens cannot be waited for, so a few event turns give Alpha's late answer its
    // chance to do harm.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(store->selectedID(), "/Applications/Beta.app");
    ASSERT_EQ(store->lines().size(), 2u);
    EXPECT_EQ(store->lines()[0].path, "/Applications/Beta.app");
    EXPECT_EQ(store->checked().size(), 2u);

    // Selecting it again changes nothing; a tick ends the confirmation.
    store->setConfirming(true);
    store->select("/Applications/Beta.app");
    EXPECT_TRUE(store->confirming());
    store->toggle("/Applications/Beta.app");
    EXPECT_FALSE(store->confirming());
    // With the app's own line unticked, only its cache is left to remove.
    EXPECT_EQ(store->pathsToRemove(), std::vector<std::string>{"/home/u/Library/Caches/com.example.Beta"});

    // A rescan without the app clears the selection.
    fakes.installed.erase(fakes.installed.begin() + 1);
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return !store->loading(); }));
    EXPECT_FALSE(store->selectedID());
    EXPECT_TRUE(store->lines().empty());
    EXPECT_FALSE(store->receipt());
}

TEST(AppsStore, RemovalEndings) {
    const std::string appPath = "/Applications/Beta.app";
    const std::string cache = "/home/u/Library/Caches/com.example.Beta";
    // Three endings: everything removed, only the cache removed, and nothing removed. The two
    // flags say whether the app is still listed and still selected afterwards.
    const struct {
        apps::RemovalResult result;
        apps::AppsLogic::Tone tone;
        bool rowStays, selectionStays;
    } cases[] = {
        {{{appPath, cache}, {}, {}}, apps::AppsLogic::Tone::success, false, false},
        {{{cache}, {appPath}, {}}, apps::AppsLogic::Tone::warning, true, false},
        {{{}, {appPath, cache}, {{cache, "It is no longer the item that was checked."}}},
         apps::AppsLogic::Tone::danger,
         true,
         true},
    };
    for (const auto& c : cases) {
        Fakes fakes;
        fakes.result = c.result;
        auto store = loaded(fakes);
        store->select(appPath);
        ASSERT_TRUE(waitUntil([&] { return store->receipt().has_value(); }));
        // Only the first case removes both paths. The fake scan reads this list, so Beta, at index
        // 1, has to leave it for the rescan to miss the app.
        if (c.result.removed.size() == 2) fakes.installed.erase(fakes.installed.begin() + 1);
        const int scansBefore = fakes.scans;
        store->remove();
        EXPECT_TRUE(store->removing());
        store->remove(); // refused while one runs
        ASSERT_TRUE(waitUntil([&] { return !store->removing() && !store->loading(); }));
        EXPECT_EQ(fakes.asked, (std::vector<std::string>{appPath, cache}));
        ASSERT_TRUE(store->outcome());
        EXPECT_EQ(store->outcome()->tone, c.tone) << store->outcome()->message;
        // The Trash's reason for the first failure it explained is kept for the page.
        EXPECT_EQ(store->outcome()->reason, c.result.reasons.empty() ? "" : c.result.reasons.begin()->second);
        const bool listed =
            std::any_of(store->apps().begin(), store->apps().end(), [&](const auto& a) { return a.path == appPath; });
        EXPECT_EQ(listed, c.rowStays);
        EXPECT_EQ(store->selectedID().has_value(), c.selectionStays);
        // A rescan runs exactly in the cases that drop the selection. When nothing was removed,
        // the scan count stays as it was.
        EXPECT_EQ(fakes.scans > scansBefore, !c.selectionStays);
        if (c.selectionStays) {
            // Even without a rescan the app's measured total is forgotten, so an old figure is not
            // kept after a failed removal.
            EXPECT_FALSE(store->leftoverBytes().contains(appPath));
        }
    }
}

TEST(AppsStore, LockedOrUntickedAppIsNotRemoved) {
    Fakes fakes;
    // Set before loaded(), since the scan is what brings these flags into the store.
    fakes.installed[0].running = true;
    fakes.installed[1].system = true;
    auto store = loaded(fakes);
    for (const char* path : {"/Applications/Alpha.app", "/Applications/Beta.app"}) {
        store->select(path);
        ASSERT_TRUE(waitUntil([&] { return store->receipt().has_value(); }));
        store->remove();
        // Checked without waiting: an accepted removal raises this flag within remove() itself.
        EXPECT_FALSE(store->removing()) << path;
    }
    EXPECT_EQ(store->lock(), apps::AppLock::system);
    EXPECT_TRUE(store->checked().empty());
    store->select("/Applications/Gamma.app");
    ASSERT_TRUE(waitUntil([&] { return store->receipt().has_value(); }));
    // Loops over a copy, because toggle() changes the checked list. Gamma is not locked, so the
    // refusal below comes only from having nothing ticked.
    for (const auto& path : std::vector<std::string>(store->checked())) store->toggle(path);
    store->remove();
    EXPECT_FALSE(store->removing());
}

// A store the page let go of stays alive until its work has stored its result.
TEST(AppsStore, ResultsLandAfterThePageDroppedTheStore) {
    Fakes fakes;
    fakes.scanGate = std::make_shared<orvel::test::Gate>("the scan");
    auto store = AppsStore::make(fakes.deps());
    std::weak_ptr<AppsStore> weak = store;
    store->reload();
    // The test gives up its only reference while the scan waits at the gate, so what keeps the
    // store alive now is the running job.
    store.reset();
    EXPECT_FALSE(weak.expired());
    fakes.scanGate->open();
    // Waiting for the end also keeps the fakes in place until the job has finished with them.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

} // namespace
} // namespace orvel::app
