// The Library page offscreen over a scripted engine: the browse states and
// header, the grid's keys and context menu, the size slider's steps, and
// outside names shown as typed.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include "app/app_fixture.h"
#include "app/pages/library/library_cards.h"
#include "app/pages/library/library_fixture.h"
#include "app/pages/library/library_grid.h"
#include "app/pages/library/library_page.h"
#include "app/pages/library/thumbnail_service.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_segmented.h"
#include "design/page_header.h"
#include "design/text_label.h"
#include "platform/task_pool.h"

namespace orvel::test {
namespace {

using app::LibraryPage;
using Browse = app::LibraryPage::Browse;
using library::MediaKind;

// Builds real pages over the scripted engine. Opening files goes to a recorder, and the thumbnail
// loader returns an empty image, so the shared members start neither a viewer nor an image helper.
class LibraryPageTest : public ::testing::Test {
protected:
    // Widgets report isVisible only once their window is shown, so the page has to be shown before
    // its parts are checked.
    std::unique_ptr<LibraryPage> makePage() {
        auto page = std::make_unique<LibraryPage>(engine, filePanels, workspace, thumbnails);
        page->resize(900, 700);
        page->show();
        return page;
    }
    void load(LibraryPage& page) {
        // Waits for a finished read with no newer one under way.
        ASSERT_TRUE(settleUntil([&] { return page.model().libraryLoaded() && !page.model().libraryLoading(); }));
    }

    TempHome home;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    ScriptedPanels scripted;
    app::FilePanels filePanels = scripted.panels();
    Recorder recorder;
    RecordingWorkspace workspace{recorder};
    app::ThumbnailService thumbnails{[](const std::string&, int) { return QImage(); }};
};

TEST_F(LibraryPageTest, BrowseAreaAndHeaderFollowTheLibrary) {
    auto page = makePage();
    EXPECT_EQ(page->browse(), Browse::chooseFolder);
    EXPECT_EQ(page->header()->subtitleLabel()->text(),
              QStringLiteral("Your photos and videos, filed by year and month."));
    EXPECT_FALSE(page->filterControl()->isVisible());
    EXPECT_FALSE(page->reloadButton()->isEnabled());
    ASSERT_TRUE(page->emptyState());
    EXPECT_EQ(page->emptyState()->title(), QStringLiteral("Choose where your library lives"));

    // The button opens the scripted panel, which answers "/lib"; the model then reads that folder,
    // where the engine has no items yet. The page names it by its last part, "lib".
    scripted.answers = {QStringLiteral("/lib")};
    page->emptyState()->action()->click();
    load(*page);
    EXPECT_EQ(page->browse(), Browse::empty);
    EXPECT_EQ(page->header()->subtitleLabel()->text(), QStringLiteral("Nothing in lib yet."));

    // Set between reads, when no worker is scanning, and picked up by the reload.
    engine->library.items = {mediaItem("/lib/2024/03-March/a.jpg", 2024, 3)};
    page->reloadButton()->click();
    load(*page);
    EXPECT_EQ(page->browse(), Browse::grid);
    EXPECT_EQ(page->header()->subtitleLabel()->text(),
              QStringLiteral("1 photo, 0 videos in lib. Originals are never changed."));
    EXPECT_TRUE(page->filterControl()->isVisible());
    // The one item is a photo, so the filter leaves nothing. That is a state of its own, apart
    // from an empty library.
    page->setFilter(app::LibraryFilter::videos);
    EXPECT_EQ(page->browse(), Browse::noMatch);
    EXPECT_EQ(page->noMatchLine()->text(), QStringLiteral("No videos in the library."));

    // The folder held a photo a moment ago; once it cannot be read the page says so and no longer
    // shows the old view.
    engine->listErrors = {{"/lib", EACCES}};
    page->reloadButton()->click();
    load(*page);
    EXPECT_EQ(page->browse(), Browse::unreadable);
    EXPECT_EQ(page->libraryNotice()->isVisible(), true);
}

TEST_F(LibraryPageTest, ImportSectionStaysWhileBusyAndShowsTheResults) {
    engine->source.items = {mediaItem("/src/a.jpg", 2024, 3), mediaItem("/src/b.jpg", 2024, 3)};
    // Two ids with one hash make a group of two for the duplicates card to show.
    engine->hashes = {{engine->source.items[0].id, "same"}, {engine->source.items[1].id, "same"}};
    engine->scanHold.held = true;
    auto page = makePage();
    EXPECT_FALSE(page->importVisible());
    page->importToggle()->click();
    EXPECT_TRUE(page->importSection()->isVisible());
    EXPECT_EQ(page->foldersCard()->sourceButton()->accessibleName(), QStringLiteral("Choose from folder"));
    EXPECT_FALSE(page->foldersCard()->scanButton()->isEnabled());
    page->model().setSource("/src");
    // The click changes the phase at once, so the button and the progress card are checked without
    // waiting.
    page->foldersCard()->scanButton()->click();
    EXPECT_EQ(page->foldersCard()->scanButton()->text(), QStringLiteral("Cancel scan"));
    EXPECT_TRUE(page->progressCard()->isVisible());
    EXPECT_FALSE(page->importToggle()->isEnabled());
    EXPECT_EQ(page->importToggle()->text(), QStringLiteral("Hide import"));
    engine->scanHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return page->model().phase() == app::LibraryPhase::ready; }));
    EXPECT_FALSE(page->progressCard()->isVisible());
    ASSERT_TRUE(page->resultsCard());
    ASSERT_TRUE(page->duplicatesCard());
    EXPECT_TRUE(page->backupCard()->isVisible());
    EXPECT_EQ(page->backupCard()->previewLine()->text(),
              QStringLiteral("Choose a library folder above to see where files would go."));
    // Results are there but no library folder, so there is nowhere to copy to.
    EXPECT_FALSE(page->backupCard()->startButton()->isEnabled());
    // Results bring the section up once; the toggle hides and shows it over them.
    page->importToggle()->click();
    EXPECT_FALSE(page->importSection()->isVisible());
    EXPECT_EQ(page->importToggle()->text(), QStringLiteral("Add photos\u2026"));
    page->importToggle()->click();
    EXPECT_TRUE(page->importSection()->isVisible());
    EXPECT_TRUE(page->resultsCard());

    // After the copy too: the outcome shows, and "Hide import" hides it.
    page->model().setOutput("/lib");
    // With a folder set the button works at once; the click does not wait for the preview.
    page->backupCard()->startButton()->click();
    ASSERT_TRUE(settleUntil([&] { return page->model().phase() == app::LibraryPhase::done; }));
    EXPECT_TRUE(page->importSection()->isVisible());
    EXPECT_EQ(page->importToggle()->text(), QStringLiteral("Hide import"));
    page->importToggle()->click();
    EXPECT_FALSE(page->importSection()->isVisible());
    EXPECT_EQ(page->importToggle()->text(), QStringLiteral("Add photos\u2026"));
}

// Tests the grid on its own, with no page around it. The base class supplies the workspace and
// thumbnails, which exist before the grid is built from them.
class GridTest : public LibraryPageTest {
protected:
    GridTest() {
        // Both items are from March 2024, so they make one section with two tiles, addressed as
        // (0, 0) and (0, 1).
        sections = app::LibrarySection::build(
                       {mediaItem("/lib/a.jpg", 2024, 3), mediaItem("/lib/b.mov", 2024, 3, MediaKind::video)}, "en_US")
                       .at(app::LibraryFilter::all);
        grid.setSections(sections);
        grid.resize(600, 400);
    }
    // Whether the grid took the key.
    bool press(int key) {
        // QWidget ignores the keys it does not handle, so an event still accepted after delivery
        // was used by the grid; an ignored one would go on to a parent. sendEvent delivers before
        // it returns.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&grid, &event);
        return event.isAccepted();
    }
    std::vector<app::LibrarySection> sections;
    app::LibraryGrid grid{workspace, thumbnails};
};

TEST_F(GridTest, KeysActOnTheSelectionAndPassOnWithoutOne) {
    struct Case {
        const char* name;
        std::optional<std::string> selection;
        std::optional<std::string> quickLook;
        int key;
        bool handled;
        std::optional<std::string> selectionAfter;
        std::optional<std::string> quickLookAfter;
        std::vector<std::string> calls;
    };
    // Space is a toggle for the preview as a whole: with b.mov on show and a.jpg selected it
    // closes b.mov and does not switch to a.jpg. Return opens the selected path as it stands, even
    // if no section holds it any more.
    const Case cases[] = {
        {"space opens the preview", "/lib/a.jpg", std::nullopt, Qt::Key_Space, true, "/lib/a.jpg", "/lib/a.jpg", {}},
        {"space closes any preview", "/lib/a.jpg", "/lib/b.mov", Qt::Key_Space, true, "/lib/a.jpg", std::nullopt, {}},
        {"return opens the file",
         "/lib/a.jpg",
         std::nullopt,
         Qt::Key_Return,
         true,
         "/lib/a.jpg",
         std::nullopt,
         {"open file:///lib/a.jpg"}},
        {"escape clears", "/lib/a.jpg", std::nullopt, Qt::Key_Escape, true, std::nullopt, std::nullopt, {}},
        {"a path no longer shown",
         "/lib/gone.jpg",
         std::nullopt,
         Qt::Key_Return,
         true,
         "/lib/gone.jpg",
         std::nullopt,
         {"open file:///lib/gone.jpg"}},
        {"space without selection", std::nullopt, std::nullopt, Qt::Key_Space, false, std::nullopt, std::nullopt, {}},
        {"return without selection", std::nullopt, std::nullopt, Qt::Key_Return, false, std::nullopt, std::nullopt, {}},
        {"escape without selection", std::nullopt, std::nullopt, Qt::Key_Escape, false, std::nullopt, std::nullopt, {}},
        {"other keys pass on", "/lib/a.jpg", std::nullopt, Qt::Key_A, false, "/lib/a.jpg", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.workspace.clear();
        grid.setSelection(c.selection);
        grid.setQuickLook(c.quickLook);
        EXPECT_EQ(press(c.key), c.handled);
        EXPECT_EQ(grid.selection(), c.selectionAfter);
        EXPECT_EQ(grid.quickLook(), c.quickLookAfter);
        EXPECT_EQ(recorder.workspace, c.calls);
    }
}

TEST_F(GridTest, ClicksAndTheContextMenuActOnTheirTile) {
    const QRect second = grid.tileRect(0, 1);
    EXPECT_EQ(grid.itemAt(second.center())->sourcePath, sections[0].items[1].sourcePath);
    EXPECT_EQ(grid.itemAt(grid.headerRect(0).center()), nullptr);
    // QRect counts its right edge as inside, so one pixel further is the first outside; three
    // lands in the gap.
    EXPECT_EQ(grid.itemAt(second.topRight() + QPoint(3, 0)), nullptr); // the gap between tiles
    // The selection is set to see that the menu neither uses nor changes it.
    grid.setSelection("/lib/a.jpg");
    QMenu* menu = grid.menuFor(sections[0].items[1], &grid);
    QStringList titles;
    // The separator is an action too: its text is the empty entry in the titles, and triggering it
    // does nothing.
    for (QAction* action : menu->actions()) {
        titles << action->text();
        action->trigger();
    }
    EXPECT_EQ(titles, (QStringList{"Open", "Preview", "Show in Folder", "", "Copy Path"}));
    const std::string path = sections[0].items[1].sourcePath;
    // Preview asks nothing of the workspace, so four entries leave three calls; it shows in
    // quickLook instead.
    EXPECT_EQ(recorder.workspace, (std::vector<std::string>{"open file://" + path, "reveal " + path, "copy " + path}));
    EXPECT_EQ(grid.quickLook(), path);
    EXPECT_EQ(grid.selection(), "/lib/a.jpg");
}

TEST_F(LibraryPageTest, SliderStepsStayInRangeAndAreStored) {
    engine->library.items = {mediaItem("/lib/a.jpg", 2024, 3)};
    // A stored folder makes the page read the library as it opens.
    platform::UserDefaults::standard().set("orvel.library.output", "/lib");
    auto page = makePage();
    EXPECT_EQ(page->thumbSize(), 120);
    load(*page);
    QSlider* slider = page->sizeSlider();
    const auto step = [&](double from, QAbstractSlider::SliderAction action) {
        page->setThumbSize(from);
        slider->triggerAction(action);
        return page->thumbSize();
    };
    // From 230 a step reaches 240, and from 240 it stays, so 240 is the top of the range.
    EXPECT_EQ(step(230, QAbstractSlider::SliderSingleStepAdd), 240);
    EXPECT_EQ(step(240, QAbstractSlider::SliderSingleStepAdd), 240);
    EXPECT_EQ(step(80, QAbstractSlider::SliderSingleStepSub), 72);
    // The last step left 72, which must have gone to the stored setting and to the grid alike.
    EXPECT_EQ(platform::UserDefaults::standard().doubleValue(LibraryPage::kThumbSizeKey).value_or(0), 72);
    EXPECT_EQ(page->grid()->side(), 72);
}

TEST_F(LibraryPageTest, OutsideNamesAreShownAsTyped) {
    // Qt labels can take text like this for rich text unless told otherwise, and would then hide
    // the tags and look for an image.
    const std::string name = "<b>x<img src=y>.jpg"; // no "/" in a file name here
    engine->source.items = {mediaItem("/src/" + name, 2024, 3), mediaItem("/src/copy/" + name, 2024, 3)};
    engine->hashes = {{engine->source.items[0].id, "same"}, {engine->source.items[1].id, "same"}};
    auto page = makePage();
    page->model().setSource("/src");
    page->model().scan();
    ASSERT_TRUE(settleUntil([&] { return page->model().phase() == app::LibraryPhase::ready; }));
    ASSERT_TRUE(page->duplicatesCard());
    QStringList shown;
    for (auto* label : page->duplicatesCard()->findChildren<design::TextLabel*>()) shown << label->text();
    // The file straight under the source has its bare name as its relative path; the other has
    // copy/ before the name. Without this check the loop below could pass by finding no label.
    EXPECT_TRUE(shown.contains(QString::fromStdString(name))) << shown.join(" | ").toStdString();
    for (auto* label : page->duplicatesCard()->findChildren<design::TextLabel*>())
        if (label->text() == QString::fromStdString(name)) {
            // Qt guesses at rich text in tool tips too, so the tags must not arrive there raw.
            EXPECT_FALSE(label->toolTip().contains("<b>"));
        }
}

// Pictures of the page's states for a person to look at: <build>/screens/library-*.png.
TEST_F(LibraryPageTest, RendersItsStates) {
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    QDir().mkpath(folder);
    // Draws a plain 4:3 picture in a hue taken from the path, so tiles can be told apart without
    // files. At 240 pixels it is 240 by 180.
    app::ThumbnailService tinted{[](const std::string& path, int maxPixel) {
        QImage image(maxPixel, maxPixel * 3 / 4, QImage::Format_RGBA8888);
        image.fill(QColor::fromHsv(int(std::hash<std::string>()(path) % 360), 90, 200));
        return image;
    }};
    QScrollArea host;
    host.setWidgetResizable(true);
    host.resize(1000, 760);
    // The scroll area takes ownership. It is declared after `tinted`, so the page goes first and
    // the service it uses last.
    auto* page = new LibraryPage(engine, filePanels, workspace, tinted);
    host.setWidget(page);
    host.show();
    auto shoot = [&](const char* name) {
        // Runs the event loop for a moment so that pending layout and painting can settle before
        // the picture is taken.
        QTest::qWait(150);
        const QImage image = page->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/library-" + name + ".png"));
    };
    auto& model = page->model();
    shoot("01-no-library-folder");

    // States that pass quickly are held while their picture is taken, here and in the steps below.
    engine->libraryHold.held = true;
    model.setOutput("/lib");
    model.loadLibrary();
    ASSERT_TRUE(settleUntil([&] { return engine->libraryHold.reached.load(); }));
    shoot("02-reading");
    engine->libraryHold.held = false;
    load(*page);
    shoot("03-empty-library");

    // Six months of seven photos, 42 tiles in six sections; month * 10 + i keeps the names apart,
    // 10 to 16 in January up to 60 to 66 in June.
    for (int month = 1; month <= 6; ++month)
        for (int i = 0; i < 7; ++i)
            engine->library.items.push_back(
                mediaItem("/lib/2024/0" + std::to_string(month) + "/IMG_" + std::to_string(month * 10 + i) + ".jpg",
                          2024, month));
    page->reloadButton()->click();
    load(*page);
    shoot("04-grid-all");
    page->setFilter(app::LibraryFilter::videos);
    shoot("05-grid-videos-none");
    page->setFilter(app::LibraryFilter::all);

    // Nine groups of identical copies among the source's files.
    for (int i = 0; i < 9; ++i)
        for (const char* copy : {"", "copy/"}) {
            // Each number gets a file and a copy with one hash, same0 to same8, so 18 files form
            // nine pairs. Months run from 7 to 11.
            engine->source.items.push_back(mediaItem(
                "/card/DCIM/" + std::string(copy) + "IMG_" + std::to_string(100 + i) + ".jpg", 2023, 7 + i % 5));
            engine->hashes[engine->source.items.back().id] = "same" + std::to_string(i);
        }
    // Has no scripted hash, so it gets one of its own and joins no group.
    engine->source.items.push_back(mediaItem("/card/DCIM/clip.mov", 2024, 2, MediaKind::video));
    engine->scanEvents = {{12, 9, "/card/DCIM/IMG_104.jpg"}};
    page->setShowImport(true);
    model.setSource("/card");
    // Both holds go on before the scan: the check for duplicates follows by itself as soon as the
    // scan is let go.
    engine->scanHold.held = true;
    engine->hashHold.held = true;
    model.scan();
    ASSERT_TRUE(settleUntil([&] { return engine->scanHold.reached.load(); }));
    shoot("06-scanning");
    engine->scanHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return engine->hashHold.reached.load(); }));
    shoot("07-hashing");
    engine->hashHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model.phase() == app::LibraryPhase::ready; }));
    shoot("08-nine-identical-groups");

    engine->backupHold.held = true;
    // The engine hands this back as it is, whatever was selected for copying; the two failures and
    // the sync note are there for picture 10.
    engine->backupResult = {10,
                            7,
                            1,
                            2,
                            7'400'000,
                            false,
                            {"2023/07-July"},
                            {"IMG_104.jpg: Permission denied", "IMG_105.jpg: No space left on device"},
                            1,
                            4,
                            "The sync history could not be saved: Permission denied",
                            {}};
    page->backupCard()->startButton()->click();
    ASSERT_TRUE(settleUntil([&] { return engine->backupHold.reached.load(); }));
    shoot("09-copying");
    engine->backupHold.held = false;
    ASSERT_TRUE(settleUntil([&] { return model.phase() == app::LibraryPhase::done; }));
    shoot("10-result-with-failures-and-sync-note");
    page->importToggle()->click();
    shoot("10b-import-hidden-after-copy");
    page->importToggle()->click();

    const std::string support = home.path(".local/share/Orvel");
    const std::string legacy = home.path("Library/Application Support/Dornwhisk");
    engine->plan = {{legacy},
                    {{legacy + "/settings.json", support + "/settings.json"},
                     {legacy + "/rules", support + "/rules", library::MigrationAction::Kind::directory}}};
    // After the run the same legacy folder is listed with nothing left to do.
    engine->planAfterRun = library::MigrationPlan{{legacy}, {}};
    model.planMigration();
    shoot("11-migration-before");
    model.runMigration();
    ASSERT_TRUE(settleUntil([&] { return model.migrationOutcome().has_value(); }));
    shoot("12-migration-after");

    // The source that was read a moment ago now refuses, so the error appears on a page that
    // already had results.
    engine->listErrors = {{"/card", EACCES}};
    model.scan();
    ASSERT_TRUE(settleUntil([&] { return model.error().has_value(); }));
    shoot("13-unreadable-source");
    // No pool worker may still be busy when the objects above are destroyed.
    orvel::platform::WorkerPool::shared().waitForIdle();
}

} // namespace
} // namespace orvel::test
