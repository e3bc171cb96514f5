// The Library page's model over a scripted engine: the source pipeline's
// phases and their cancels, refusals while busy, the folder conflict, the
// stored folders with the vault fallback, library reads and the settings copy.
#include <gtest/gtest.h>

#include <cerrno>

#include <QCoreApplication>

#include "app/pages/library/library_fixture.h"
#include "app/pages/library/library_model.h"
#include "platform/task_pool.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"

namespace orvel::test {
namespace {

using app::LibraryModel;
using app::LibraryPhase;
using library::MediaKind;

// Each test gets an engine of its own, which the model shares, so changing its fields after
// makeModel still steers the model. The stored folders belong to the temporary home, which is
// declared first and so is set up before the other members and removed after them.
class LibraryModelTest : public ::testing::Test {
protected:
    LibraryModelTest() {
        engine->source.items = {mediaItem("/src/a.jpg", 2023, 5), mediaItem("/src/b.jpg", 2024, 3),
                                mediaItem("/src/c.mov", 2024, 3, MediaKind::video)};
        engine->source.scannedFiles = 3;
    }
    // The constructor reads the stored folders, so a second model made in one test starts with
    // what the first one stored.
    std::unique_ptr<LibraryModel> makeModel() { return std::make_unique<LibraryModel>(engine, filePanels); }
    // Sets the folders without a panel. Setting the output alone starts no read of the library;
    // that takes loadLibrary or pickOutput.
    void choose(LibraryModel& model, const std::string& source, const std::optional<std::string>& output) {
        model.setSource(source);
        model.setOutput(output);
    }
    void scanToReady(LibraryModel& model) {
        model.scan();
        ASSERT_TRUE(settleUntil([&] { return model.phase() == LibraryPhase::ready; }));
    }

    TempHome home;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    ScriptedPanels scripted;
    app::FilePanels filePanels = scripted.panels();
};

TEST_F(LibraryModelTest, ScanHashesMarksAndPreviewsThenCopyShrinksPendingAndReadsTheLibrary) {
    auto model = makeModel();
    choose(*model, "/src", "/lib");
    // The sync history knows a.jpg, so of the three files found two are left to copy.
    engine->alreadyThere = {"/src/a.jpg"};
    // Both holds are set before the scan, or the scripted engine could run through the phases too
    // fast to be seen.
    engine->scanHold.held = true;
    engine->hashHold.held = true;
    model->scan();
    EXPECT_EQ(model->phase(), LibraryPhase::scanning);
    ASSERT_TRUE(settleUntil([&] { return engine->scanHold.reached.load(); }));
    engine->scanHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model->phase() == LibraryPhase::hashing; }));
    EXPECT_EQ(model->hashTotal(), 3);
    engine->hashHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model->phase() == LibraryPhase::ready; }));

    EXPECT_FALSE(model->error());
    ASSERT_EQ(model->items().size(), 3u);
    for (const auto& item : model->items()) EXPECT_TRUE(item.contentHash) << item.sourcePath;
    EXPECT_EQ(model->alreadyBackedUp(), 1);
    EXPECT_EQ(model->pending().size(), 2u);
    ASSERT_TRUE(model->preview());
    EXPECT_EQ(model->preview()->totalFiles, 2);
    // Without skipping, a.jpg is pending again, but its mark stays: the setting filters the marked
    // items and does not unmark them.
    model->setSkipBackedUp(false);
    EXPECT_EQ(model->pending().size(), 3u);
    EXPECT_EQ(model->alreadyBackedUp(), 1);
    // The preview is made again on a worker.
    EXPECT_TRUE(settleUntil([&] { return model->preview() && model->preview()->totalFiles == 3; }));
    model->setSkipBackedUp(true);

    // Finishing a copy reads the library again. The test compares with this count instead of
    // expecting a fixed number of reads.
    const int readsBefore = engine->libraryScans;
    model->startBackup();
    EXPECT_EQ(model->phase(), LibraryPhase::backingUp);
    ASSERT_TRUE(settleUntil([&] { return model->phase() == LibraryPhase::done; }));
    ASSERT_EQ(engine->backups.size(), 1u);
    // Back to skipping, so b.jpg and c.mov go; once copied they join a.jpg in the history and the
    // count of marked items becomes 3.
    EXPECT_EQ(engine->backups[0].items.size(), 2u);
    EXPECT_TRUE(engine->backups[0].skipDuplicates);
    EXPECT_TRUE(model->result());
    EXPECT_EQ(model->alreadyBackedUp(), 3);
    EXPECT_TRUE(model->pending().empty());
    EXPECT_TRUE(settleUntil([&] { return engine->libraryScans > readsBefore && model->libraryLoaded(); }));
}

TEST_F(LibraryModelTest, CancelInEachPhaseEndsWithItsMessage) {
    struct Case {
        const char* name;
        // Points at one of the engine's holds, so a case can name the stage it stops at without an
        // engine at hand.
        PolledHold ScriptedEngine::*hold;
        LibraryPhase held;
        LibraryPhase after;
        std::optional<std::string> error;
        bool hasPreview;
    };
    // A cancelled scan goes straight to ready with no preview; a cancelled duplicate check still
    // gets one. A cancelled copy is no error: it ends in done and its result says it was
    // cancelled.
    const Case cases[] = {
        {"scan", &ScriptedEngine::scanHold, LibraryPhase::scanning, LibraryPhase::ready,
         "Scan cancelled; showing what was found so far.", false},
        {"hash", &ScriptedEngine::hashHold, LibraryPhase::hashing, LibraryPhase::ready,
         "Duplicate check cancelled; results are incomplete.", true},
        {"copy", &ScriptedEngine::backupHold, LibraryPhase::backingUp, LibraryPhase::done, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine before the model, since the model takes the pointer as it is built. An
        // engine used again would still have its holds marked as reached.
        engine = std::make_shared<ScriptedEngine>();
        engine->source.items = {mediaItem("/src/a.jpg", 2023, 5), mediaItem("/src/b.jpg", 2024, 3)};
        auto model = makeModel();
        choose(*model, "/src", "/lib");
        (engine.get()->*c.hold).held = true;
        // A copy needs scan results first; its hold does not touch the scan, so scanToReady
        // passes.
        if (c.held == LibraryPhase::backingUp) {
            scanToReady(*model);
            model->startBackup();
        } else {
            model->scan();
        }
        // Cancelling before the worker stands at its hold would test some earlier moment.
        ASSERT_TRUE(settleUntil([&] { return (engine.get()->*c.hold).reached.load(); }));
        EXPECT_EQ(model->phase(), c.held);
        model->cancel();
        ASSERT_TRUE(settleUntil([&] { return model->phase() == c.after; }));
        EXPECT_EQ(model->error(), c.error);
        EXPECT_EQ(model->preview().has_value(), c.hasPreview);
        EXPECT_EQ(model->items().size(), 2u);
        if (c.after == LibraryPhase::done) {
            EXPECT_TRUE(model->result() && model->result()->cancelled);
        }
    }
}

TEST_F(LibraryModelTest, ScanAndCopyAreRefusedWhileBusy) {
    auto model = makeModel();
    choose(*model, "/src", "/lib");
    engine->scanHold.held = true;
    model->scan();
    ASSERT_TRUE(settleUntil([&] { return engine->scanHold.reached.load(); }));
    // Neither call may start anything or queue up: one copy in all is expected at the end, from
    // the call made when the model was ready.
    model->scan();
    model->startBackup();
    EXPECT_EQ(model->phase(), LibraryPhase::scanning);
    EXPECT_TRUE(engine->backups.empty());
    engine->scanHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model->phase() == LibraryPhase::ready; }));

    engine->backupHold.held = true;
    model->startBackup();
    ASSERT_TRUE(settleUntil([&] { return engine->backupHold.reached.load(); }));
    model->scan();
    model->startBackup();
    EXPECT_EQ(model->phase(), LibraryPhase::backingUp);
    // The refused scan must leave the results of the earlier one in place.
    EXPECT_TRUE(model->summary());
    engine->backupHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model->phase() == LibraryPhase::done; }));
    EXPECT_EQ(engine->backups.size(), 1u);
}

TEST_F(LibraryModelTest, FolderConflict) {
    const std::string message = "The backup folder is inside the source folder. Choose a folder outside it.";
    struct Case {
        const char* source;
        const char* output;
        bool conflict;
    };
    // Paths have to be judged by their parts: /home/u/Pictures/./x/../Library means
    // /home/u/Pictures/Library and is inside, while "Pictures Library" merely begins with the same
    // letters. The rule runs one way: a source inside the library is no conflict.
    const Case cases[] = {
        {"/home/u/Pictures", "/home/u/Pictures", true},
        {"/home/u/Pictures", "/home/u/Pictures/Library", true},
        {"/home/u/Pictures/", "/home/u/Pictures/./x/../Library", true},
        {"/home/u/Pictures", "/home/u/Pictures Library", false},
        {"/home/u/Pictures", "/home/u/PicturesLibrary", false},
        {"/home/u/Library/Card", "/home/u/Library", false},
        {"/", "/home/u/Library", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " → " + c.output);
        EXPECT_EQ(LibraryModel::folderConflict(c.source, c.output), c.conflict ? std::optional(message) : std::nullopt);
    }
    EXPECT_FALSE(LibraryModel::folderConflict(std::nullopt, "/x"));

    auto model = makeModel();
    choose(*model, "/src", "/src/lib");
    // The conflict does not stop the scan; it is the copy that is refused, before the engine is
    // asked.
    scanToReady(*model);
    model->startBackup();
    EXPECT_EQ(model->phase(), LibraryPhase::ready);
    EXPECT_TRUE(engine->backups.empty());
}

TEST_F(LibraryModelTest, VaultFolderSuggestsTheLibraryOnceThenItIsStored) {
    // The folder has to exist to be suggested; the last loop tries one that does not.
    engine->vault = home.path("Vault");
    std::filesystem::create_directories(*engine->vault);
    auto first = makeModel();
    EXPECT_EQ(first->output(), engine->vault);
    EXPECT_TRUE(first->outputFromVault());
    first.reset();
    // The first model stored the suggestion, so this one finds a chosen folder and no longer calls
    // it a suggestion.
    auto second = makeModel();
    EXPECT_EQ(second->output(), engine->vault);
    EXPECT_FALSE(second->outputFromVault());

    // Choosing another folder drops the suggestion and reads that folder.
    platform::UserDefaults::standard().remove(LibraryModel::kOutputKey);
    auto third = makeModel();
    ASSERT_TRUE(third->outputFromVault());
    scripted.answers = {QStringLiteral("/lib")};
    third->pickOutput();
    EXPECT_EQ(third->output(), "/lib");
    EXPECT_FALSE(third->outputFromVault());
    EXPECT_EQ(scripted.prompts.back(), QStringLiteral("Choose library folder"));
    EXPECT_EQ(platform::UserDefaults::standard().stringValue(LibraryModel::kOutputKey).value_or(""), "/lib");

    for (const std::optional<std::string>& vault : {std::optional<std::string>(""), std::optional(home.path("none"))}) {
        // A stored folder wins over the vault, so it has to go before each try.
        platform::UserDefaults::standard().remove(LibraryModel::kOutputKey);
        engine->vault = vault;
        EXPECT_FALSE(makeModel()->output());
    }
}

TEST_F(LibraryModelTest, SecondLibraryReadWinsOverTheFirst) {
    engine->library.items = {mediaItem("/lib/2024/03/x.jpg", 2024, 3)};
    auto model = makeModel();
    model->setOutput("/lib");
    // Holds the first read so that the second call finds it running.
    engine->libraryHold.held = true;
    model->loadLibrary();
    ASSERT_TRUE(settleUntil([&] { return engine->libraryHold.reached.load(); }));
    int published = 0;
    // Adds 1 when the signal comes with the library loaded and 0 when it comes without, so the sum
    // counts published results.
    QObject::connect(model.get(), &LibraryModel::libraryChanged, [&] { published += model->libraryLoaded(); });
    model->loadLibrary(); // cancels the first read, whose result is dropped
    engine->libraryHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model->libraryLoaded(); }));
    // Gives a late result of the first read time to arrive; without this a wrong second
    // publication could be missed.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(engine->libraryScans, 2);
    EXPECT_EQ(model->libraryPhotoCount(), 1);
    EXPECT_EQ(model->sections(app::LibraryFilter::all).size(), 1u);

    // With no folder there is nothing to wait for: the library counts as loaded, and empty, within
    // the call.
    model->setOutput(std::nullopt);
    model->loadLibrary();
    EXPECT_TRUE(model->libraryLoaded());
    EXPECT_TRUE(model->libraryItems().empty());
    EXPECT_TRUE(model->sections(app::LibraryFilter::all).empty());
}

TEST_F(LibraryModelTest, UnreadableFoldersAreReportedNotShownEmpty) {
    struct Case {
        int error;
        std::string message;
    };
    const Case cases[] = {{EACCES, "Your user may not read /src."},
                          {EPERM, "Your user may not read /src."},
                          {EIO, "This folder could not be read."}};
    for (const auto& c : cases) {
        // One error for both folders, so each case checks the scan and the library read.
        engine->listErrors = {{"/src", c.error}, {"/lib", c.error}};
        auto model = makeModel();
        choose(*model, "/src", "/lib");
        model->scan();
        ASSERT_TRUE(settleUntil([&] { return model->phase() == LibraryPhase::idle; }));
        EXPECT_EQ(model->error(), c.message);
        EXPECT_FALSE(model->summary());
        model->loadLibrary();
        // A failed read also ends as loaded; libraryError tells it from an empty folder.
        ASSERT_TRUE(settleUntil([&] { return model->libraryLoaded(); }));
        ASSERT_TRUE(model->libraryError());
        // The messages can name different folders, so their first nine characters are compared:
        // "Your user" or "This fold".
        EXPECT_EQ(model->libraryError()->substr(0, 9), c.message.substr(0, 9));
    }
    EXPECT_FALSE(engine->listedOnMainThread);
}

TEST_F(LibraryModelTest, MigrationRunsOnlyARealPlanAndPlansAgain) {
    auto model = makeModel();
    model->runMigration();
    EXPECT_FALSE(model->migrationOutcome());
    model->planMigration();
    model->runMigration(); // the empty plan
    EXPECT_FALSE(model->migrationOutcome());

    engine->plan = {{"/home/u/Library/Application Support/Dornwhisk"},
                    {{"/a/dornwhisk-prefs.json", "/s/orvel-prefs.json", library::MigrationAction::Kind::file}}};
    // The legacy folder is still listed but has no actions left, which is enough for isEmpty.
    engine->planAfterRun = library::MigrationPlan{engine->plan.legacyDirs, {}};
    model->planMigration();
    model->runMigration();
    // No wait: planning and running finish within their calls.
    ASSERT_TRUE(model->migrationOutcome());
    EXPECT_EQ(model->migrationOutcome()->copied, std::vector<std::string>{"/s/orvel-prefs.json"});
    ASSERT_TRUE(model->migrationPlan());
    EXPECT_TRUE(model->migrationPlan()->isEmpty());
    model->planMigration(); // shown again: the outcome is forgotten
    EXPECT_FALSE(model->migrationOutcome());
}

// The marks and preview come from a worker: one still running when the
// results are reset (a new source) must not bring the old items back.
TEST_F(LibraryModelTest, APreviewFromBeforeAResetIsDropped) {
    auto model = makeModel();
    choose(*model, "/src", "/lib");
    scanToReady(*model);
    ASSERT_TRUE(model->preview());
    engine->markHold.held = true;
    // The first scan already passed this hold and left reached set.
    engine->markHold.reached = false;
    model->setSkipBackedUp(false);
    ASSERT_TRUE(settleUntil([&] { return engine->markHold.reached.load(); }));
    model->resetResults();
    engine->markHold.held = false;
    // Lets the old worker finish and its result be delivered before checking that it was dropped;
    // otherwise the checks could pass by being early.
    orvel::platform::WorkerPool::shared().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->preview());
    EXPECT_TRUE(model->items().empty());
    EXPECT_TRUE(engine->previewCancelled) << "the dropped preview is told to stop reading";
}

TEST_F(LibraryModelTest, SourceChoicesAreStoredAndResetResults) {
    auto model = makeModel();
    choose(*model, "/src", std::nullopt);
    scanToReady(*model);
    EXPECT_FALSE(model->preview()); // no library folder: nothing previewed or marked
    EXPECT_EQ(model->alreadyBackedUp(), 0);
    scripted.answers = {QStringLiteral("/other/./card")};
    model->pickSource();
    // Kept without the "./" that the panel returned, and a fresh model below reads the same text
    // back.
    EXPECT_EQ(model->source(), "/other/card");
    EXPECT_EQ(scripted.prompts.back(), QStringLiteral("Choose source"));
    EXPECT_FALSE(model->summary());
    EXPECT_EQ(model->phase(), LibraryPhase::idle);
    EXPECT_EQ(makeModel()->source(), "/other/card");

    model->usePictures(); // the temporary home has no Pictures
    EXPECT_EQ(model->source(), "/other/card");
    std::filesystem::create_directories(home.path("Pictures"));
    model->usePictures();
    EXPECT_EQ(model->source(), home.path("Pictures"));
}

} // namespace
} // namespace orvel::test
