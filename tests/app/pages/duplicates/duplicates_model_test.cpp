/*
 * Drives DuplicatesModel through its whole cycle: load the default folder, scan, choose groups and
 * keepers, put up a plan, confirm it and undo it. Loading, scanning, cleaning up and undoing
 * finish later than the call that starts them, so the tests wait on loaded, scanning or busy
 * before they check results. Most tests script a FakeEngine, whose answers must be in place before
 * the step that asks for them. One test uses the standard engine on real files in a temporary
 * home.
 */
#include "app/pages/duplicates/duplicates_model.h"

#include <gtest/gtest.h>

#include "activity/activity_store.h"
#include "app/pages/duplicates/duplicates_fixture.h"
#include "platform/fs_ops.h"
#include "platform/task_pool.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app::duplicates {
namespace {

using test::dupFile;
using test::exactGroup;
using test::similarGroup;
using test::qt::waitUntil;

// The model is declared last and so is destroyed first, while the answers its panels point to
// still exist. The engine is shared, so a test can go on scripting it after the model is built.
struct ModelFixture {
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
    std::vector<QStringList> answers;
    FilePanels panels = test::scriptedPanels(&answers);
    std::unique_ptr<DuplicatesModel> model;

    // Loading finishes after the constructor returns. Anything the model should find at startup,
    // such as a restorable batch, has to be set on the engine before this call.
    DuplicatesModel& open() {
        model = std::make_unique<DuplicatesModel>(engine, panels);
        EXPECT_TRUE(waitUntil([&] { return model->loaded(); })) << "the default folder";
        return *model;
    }
    // Needs open() first, since the model is null until then. A failed ASSERT leaves only this
    // helper and the test carries on.
    void scanned() {
        model->scan();
        ASSERT_TRUE(waitUntil([&] { return !model->scanning(); })) << "the scan";
    }
};

TEST(DuplicatesModel, StartsWithTheDefaultFolderAndTheUndoJournal) {
    ModelFixture f;
    f.engine->restorable = engine::JournalBatch{"B1", {}, {{"/a", "/t/a", 1, false, ""}}, {}};
    auto& model = f.open();
    EXPECT_EQ(model.folders(), std::vector<std::string>{"/home/u/Pictures"});
    EXPECT_EQ(model.threshold(), 6);
    EXPECT_TRUE(model.findSimilar());
    EXPECT_EQ(model.undoBatch()->id, "B1");
    EXPECT_FALSE(model.report());

    // The panel's folders are added once each, in its order.
    f.answers = {{"/data/a", "/home/u/Pictures", "/data/b/"}, {"/data/a"}};
    // The first call takes three folders: the default one is already listed and is dropped, and
    // "/data/b/" loses its slash. The second call offers "/data/a" again and adds nothing.
    model.addFolder();
    model.addFolder();
    EXPECT_EQ(model.folders(), (std::vector<std::string>{"/home/u/Pictures", "/data/a", "/data/b"}));
    model.remove("/data/a");
    EXPECT_EQ(model.folders(), (std::vector<std::string>{"/home/u/Pictures", "/data/b"}));
}

TEST(DuplicatesModel, AScanTakesTheOptionsAndIncludesOnlyIdenticalGroups) {
    ModelFixture f;
    auto& model = f.open();
    // The sizes differ so that the choice of keeper can be checked: /p/b with 7 bytes is kept,
    // which leaves /p/a to be trashed.
    const auto exact = exactGroup({dupFile("/p/a", 5), dupFile("/p/b", 7)});
    const auto similar = similarGroup({dupFile("/p/c.jpg", 3, 9), dupFile("/p/d.jpg", 4, 8)});
    f.engine->report.exactGroups = {exact};
    f.engine->report.similarGroups = {similar};
    // The gate keeps the first scan running, so the second scan() is sure to meet one in progress.
    f.engine->hold = std::make_shared<test::Gate>("the scan to be let go");
    model.setThreshold(100);
    model.scan();
    EXPECT_TRUE(model.scanning());
    model.scan(); // ignored while one runs
    f.engine->hold->open();
    ASSERT_TRUE(waitUntil([&] { return !model.scanning(); }));
    EXPECT_EQ(f.engine->scans, 1);
    EXPECT_EQ(f.engine->lastOptions->hammingThreshold, 64) << "clamped in the options";
    EXPECT_EQ(model.threshold(), 100) << "the model keeps what it was given";
    EXPECT_EQ(f.engine->lastOptions->protectedPaths, std::vector<std::string>{"/home/u/.ssh"});
    // Similar files are not identical, so their group gets a suggested keeper but stays out of the
    // plan until the user includes it.
    EXPECT_EQ(model.included(), std::set<std::string>{exact.id});
    EXPECT_EQ(model.keepers().at(exact.id), "/p/b");
    EXPECT_EQ(model.keepers().at(similar.id), similar.suggestedKeeper());
    EXPECT_EQ(model.includedGroupCount(), 1);
    EXPECT_EQ(model.currentPlan()->trashPaths(), std::vector<std::string>{"/p/a"});

    // With no folder nothing starts.
    model.remove("/home/u/Pictures");
    model.scan();
    EXPECT_FALSE(model.scanning());
}

TEST(DuplicatesModel, ACancelledScanLeavesNoReport) {
    ModelFixture f;
    auto& model = f.open();
    f.engine->report.exactGroups = {exactGroup({dupFile("/p/a", 5), dupFile("/p/b", 5)})};
    f.engine->hold = std::make_shared<test::Gate>("the scan to be let go");
    model.scan();
    // The cancel must come before the gate opens, because the fake reads the flag only after its
    // wait. The report then comes back marked as cancelled but with its group filled in, and the
    // model has to drop it.
    model.cancelScan();
    f.engine->hold->open();
    ASSERT_TRUE(waitUntil([&] { return !model.scanning(); }));
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.progress());
    EXPECT_EQ(model.message(), QStringLiteral("Scan cancelled. Partial results are not shown."));
    // The plan exists but is empty, which is different from the missing plan that an invalid
    // keeper gives. requestTrash puts up neither.
    EXPECT_TRUE(model.currentPlan()->isEmpty());
    model.requestTrash();
    EXPECT_FALSE(model.pending());
}

TEST(DuplicatesModel, APlanIsPutUpOnlyWhenSomethingWouldMove) {
    ModelFixture f;
    auto& model = f.open();
    const auto a = exactGroup({dupFile("/p/a1", 5), dupFile("/p/a2", 5)});
    const auto b = exactGroup({dupFile("/p/a2", 5), dupFile("/p/a1", 5), dupFile("/q/x", 1)});
    f.engine->report.exactGroups = {a};
    f.scanned();
    model.setKeeper(a.id, "/p/a2");
    model.setIncluded(a, false);
    model.requestTrash();
    EXPECT_FALSE(model.pending()) << "nothing included";
    model.setIncluded(a, true);
    // A keeper from outside the group would leave every copy open to the Trash, so there is no
    // plan at all until a member is chosen again.
    model.setKeeper(a.id, "/not/in/group");
    EXPECT_FALSE(model.currentPlan());
    model.requestTrash();
    EXPECT_FALSE(model.pending());
    model.setKeeper(a.id, "/p/a1");
    model.requestTrash();
    ASSERT_TRUE(model.pending());
    EXPECT_EQ(model.pending()->plan.trashPaths(), std::vector<std::string>{"/p/a2"});
    EXPECT_FALSE(model.pending()->includesSimilar());
    (void)b;
}

TEST(DuplicatesModel, ACleanUpNarrowsTheReportAndSaysWhatItDid) {
    ModelFixture f;
    auto& model = f.open();
    const auto three = exactGroup({dupFile("/p/k", 12), dupFile("/p/x", 12), dupFile("/p/y", 12)});
    const auto two = exactGroup({dupFile("/q/k", 4), dupFile("/q/z", 4)});
    f.engine->report.exactGroups = {three, two};
    f.scanned();
    // Saved now because the group gets a new id once its files change, and the old id will no
    // longer find it.
    const std::string keeper = model.keepers().at(three.id);
    // The result is fixed whatever the plan says: one file moved from each group, 12 + 4 = 16
    // bytes, and three failures. The message counts all three but describes only the first two.
    f.engine->cleanup = [](const engine::TrashPlan& plan) {
        engine::CleanupResult result;
        result.batchID = "B";
        result.trashed.push_back({"/p/y", "/trash/y", 12, false, ""});
        result.trashed.push_back({"/q/z", "/trash/z", 4, false, ""});
        result.failures = {{"/p/x", "changed since the scan"}, {"/p/w", "protected path"}, {"/p/v", "is a keeper"}};
        (void)plan;
        return result;
    };
    // Set after loading, so batch B can reach the model only if it asks the engine again after the
    // cleanup.
    f.engine->restorable = engine::JournalBatch{"B", {}, {{"/p/y", "/trash/y", 12, false, ""}}, {}};
    model.requestTrash();
    ASSERT_TRUE(model.pending());
    model.confirm(*model.pending());
    // The plan is taken down as soon as it is confirmed, before the work ends, so it cannot be
    // confirmed twice.
    EXPECT_FALSE(model.pending());
    EXPECT_TRUE(model.busy());
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(model.message(), QStringLiteral("Moved 2 files to the Trash (16 bytes). 3 left alone: x: changed since "
                                              "the scan; w: protected path"));
    EXPECT_EQ(model.undoBatch()->id, "B");
    ASSERT_EQ(model.report()->exactGroups.size(), 1u) << "the group of two lost one and is gone";
    // The group of three lost /p/y and still has two files, so it stays under a new id. Its keeper
    // and its inclusion must carry over to that id.
    const auto& rebuilt = model.report()->exactGroups[0];
    EXPECT_NE(rebuilt.id, three.id);
    EXPECT_EQ(rebuilt.files.size(), 2u);
    EXPECT_EQ(model.keepers().at(rebuilt.id), keeper);
    EXPECT_TRUE(model.included().contains(rebuilt.id));
}

// As a user does it, on a real home: scan the Pictures folder, move the
// extra copies to the Trash, undo.
TEST(DuplicatesModel, ACleanUpOfARealFolderAndItsUndo) {
    orvel::test::TempHome home;
    // One copy lies in a subfolder, so finding a single group of three needs a scan that goes
    // below the top folder.
    const std::vector<std::string> copies = {home.path("Pictures/a.txt"), home.path("Pictures/b.txt"),
                                             home.path("Pictures/old/c.txt")};
    for (const auto& path : copies) orvel::test::writeFile(path, "the same bytes");
    activity::ActivityStore activity(home.path("activity.json"));
    std::vector<QStringList> answers;
    FilePanels panels = test::scriptedPanels(&answers);
    DuplicatesModel model(DuplicatesEngine::standard(activity), panels);
    ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
    model.scan();
    ASSERT_TRUE(waitUntil([&] { return !model.scanning(); }));
    ASSERT_TRUE(model.report());
    ASSERT_EQ(model.report()->exactGroups.size(), 1u);
    model.requestTrash();
    ASSERT_TRUE(model.pending());
    model.confirm(*model.pending());
    ASSERT_TRUE(waitUntil([&] { return !model.busy() && model.message(); }));
    int left = 0;
    for (const auto& path : copies) left += platform::lexists(path) ? 1 : 0;
    // Exactly one copy must survive. The test does not fix which one, as the choice belongs to the
    // engine.
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(model.message()->startsWith("Moved 2 files to the Trash")) << model.message()->toStdString();
    ASSERT_TRUE(model.undoBatch());

    model.undo();
    // Waiting for the batch to go as well makes sure that the undo has been fully taken in before
    // the files are read.
    ASSERT_TRUE(waitUntil([&] { return !model.busy() && !model.undoBatch(); }));
    for (const auto& path : copies) EXPECT_EQ(orvel::test::readFile(path), "the same bytes") << path;
    EXPECT_TRUE(model.message()->startsWith("Restored 2 files from the Trash.")) << model.message()->toStdString();
}

TEST(DuplicatesModel, AnUndoRecordNotSavedOffersNoOlderBatch) {
    ModelFixture f;
    auto& model = f.open();
    f.engine->report.exactGroups = {exactGroup({dupFile("/p/k", 1), dupFile("/p/x", 1)})};
    // This older batch is what the engine would offer after the cleanup. Showing it would let the
    // user undo a different cleanup from the one just made, so the model must offer nothing.
    f.engine->restorable = engine::JournalBatch{"OLDER", {}, {{"/o", "/t/o", 1, false, ""}}, {}};
    f.scanned();
    f.engine->cleanup = [](const engine::TrashPlan&) {
        engine::CleanupResult result;
        result.batchID = "NEW";
        result.trashed.push_back({"/p/x", "/trash/x", 1, false, ""});
        // The unsaved record arrives as an ordinary failure, so it is counted in "1 left alone"
        // although the one planned file was moved.
        result.failures = {{"/home/u/j.json", "undo record not saved: No space left on device"}};
        return result;
    };
    model.requestTrash();
    model.confirm(*model.pending());
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_FALSE(model.undoBatch());
    EXPECT_EQ(model.message(), QStringLiteral("Moved 1 file to the Trash (1 byte). 1 left alone: j.json: undo record "
                                              "not saved: No space left on device"));
}

TEST(DuplicatesModel, ARefusedCleanUpIsAnErrorAndTheReportStays) {
    ModelFixture f;
    auto& model = f.open();
    f.engine->report.exactGroups = {exactGroup({dupFile("/p/k", 1), dupFile("/p/x", 1)})};
    f.scanned();
    // The return type has to be written out: a lambda that only throws would be deduced as void
    // and would not fit the std::function.
    f.engine->cleanup = [](const engine::TrashPlan&) -> engine::CleanupResult {
        throw engine::DuplicateCleanupError::journalWriteFailed("Permission denied");
    };
    model.requestTrash();
    model.confirm(*model.pending());
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    // An exception means that nothing was moved, so the text goes to error() and the report keeps
    // its group.
    EXPECT_EQ(model.error(), QStringLiteral("Could not write the undo record (Permission denied); nothing was moved."));
    EXPECT_EQ(model.report()->exactGroups.size(), 1u);
}

TEST(DuplicatesModel, UndoSaysWhatCameBack) {
    ModelFixture f;
    f.engine->restorable = engine::JournalBatch{"B", {}, {{"/p/x", "/t/x", 1, false, ""}}, {}};
    auto& model = f.open();
    f.engine->restorer = [](const engine::JournalBatch&) {
        return engine::RestoreResult{{}, {{"/p/x", "something already exists at the original path"}}};
    };
    model.undo();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(model.message(), QStringLiteral("Restored 0 files from the Trash. 1 could not be restored: something "
                                              "already exists at the original path."));
    // The batch stayed on offer after the failed undo, so a second try is possible. Clearing
    // restorable stands for the engine having used it up, and the model then drops its undo.
    f.engine->restorer = [](const engine::JournalBatch&) { return engine::RestoreResult{{"/p/x"}, {}}; };
    f.engine->restorable.reset();
    model.undo();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(model.message(), QStringLiteral("Restored 1 file from the Trash. Scan again to refresh the list."));
    EXPECT_FALSE(model.undoBatch());
    model.undo(); // nothing to undo: nothing happens
    EXPECT_FALSE(model.busy());
}

TEST(DuplicatesModel, AnUndoWhoseRecordWasNotSavedSaysSoAndOffersNoUndo) {
    ModelFixture f;
    f.engine->restorable = engine::JournalBatch{"B", {}, {{"/p/x", "/t/x", 1, false, ""}}, {}};
    auto& model = f.open();
    ASSERT_TRUE(waitUntil([&] { return model.undoBatch().has_value(); }));
    f.engine->restorer = [](const engine::JournalBatch&) {
        // The engine still has batch B on offer here, so the model must withdraw the undo because
        // of this failure. The message reports it separately and not as a file that could not be
        // restored.
        return engine::RestoreResult{{"/p/x"}, {{"/home/u/j.json", "undo record not saved: No space left on device"}}};
    };
    model.undo();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(model.message(), QStringLiteral("Restored 1 file from the Trash. The undo record was not saved: No space "
                                              "left on device. Scan again to refresh the list."));
    EXPECT_FALSE(model.undoBatch()) << "the record still names the files as in the Trash";
}

// A burst of events reaches the page as a few, the newest last.
TEST(DuplicatesModel, ProgressShowsTheNewestAndALateResultFindsNoModel) {
    ModelFixture f;
    auto& model = f.open();
    // The events carry done values from 0 to 1999, so 1999 marks the last one. The gate holds the
    // scan after they are sent, while the progress is still on show.
    for (int i = 0; i < 2000; ++i) f.engine->events.push_back({engine::ScanPhase::hashing, i, 2000, "/p/f"});
    f.engine->hold = std::make_shared<test::Gate>("the scan to be let go");
    int shown = 0;
    // Counts only the signals that come with a progress value, so a signal for clearing it does
    // not add to the total.
    QObject::connect(&model, &DuplicatesModel::progressChanged, [&] { shown += model.progress() ? 1 : 0; });
    model.scan();
    ASSERT_TRUE(waitUntil([&] { return model.progress() && model.progress()->done == 1999; }));
    EXPECT_LT(shown, 2000) << "only the newest of those still waiting is shown";
    // The reference taken from open() is dangling from here on. The engine lives on through the
    // fixture, so the held scan can still finish.
    f.model.reset(); // the page went away mid-scan
    f.engine->hold->open();
    // The order matters: the worker must finish first, so that whatever it posted to this thread
    // is then delivered by processEvents. There is no check at the end; the test passes if the
    // late result does not reach the destroyed model and crash.
    orvel::platform::WorkerPool::shared().waitForIdle();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace orvel::app::duplicates
