// The Library screen over generated photos and a scripted engine, in each of
// its states.
//   library_page_demo --screenshots DIR   one PNG per state
//   library_page_demo                     interactive, over the real engine
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <iostream>

#include "app/pages/library/library_cards.h"
#include "app/pages/library/library_fixture.h"
#include "app/pages/library/library_grid.h"
#include "app/pages/library/library_page.h"
#include "app/pages/library/thumbnail_service.h"
#include "app/pages/page_body.h"
#include "app/services/file_panels.h"
#include "app_demo/demo_support.h"
#include "design/orvel_button.h"
#include "design/palette.h"
#include "design/theme_environment.h"
#include "library/media_scanner.h"
#include "platform/imaging/image_helper.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

using namespace orvel;
namespace fs = std::filesystem;
namespace img = test::images;
using test::demo::spin;

namespace {

// Saves pictures of the Library screen in a series of states, or runs the screen interactively.
// Generated photos with a capture date are read by the real scanner, and the result is handed to a
// scripted engine that answers the page from then on. The script changes the engine's data or
// holds, opens a new page to pick them up, drives its model and waits for a phase before each
// picture. A hold must be set before the step it stops, and released before the script waits for
// the next phase.
void photo(const fs::path& path, int year, int month, int day, double phase) {
    fs::create_directories(path.parent_path());
    char date[32];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d 12:00:00", year, month, day);
    test::writeFile(path.string(), img::withExif(img::jpeg(640, 480, img::colourWaves(640, 480, phase), 85),
                                                 {{"Exif.Photo.DateTimeOriginal", date}}));
}

// Member order matters: panels is made from scripted, and screen comes after the engine, panels
// and workspace that its page is given, so it is destroyed before them.
struct Demo {
    QString dir;
    test::TempHome home;
    std::shared_ptr<test::ScriptedEngine> engine = std::make_shared<test::ScriptedEngine>();
    test::ScriptedPanels scripted;
    app::FilePanels panels = scripted.panels();
    test::demo::PrintingWorkspace workspace;
    std::unique_ptr<QWidget> screen;
    // page and scroll belong to screen and are replaced at each open(); pointers taken from an
    // earlier page do not survive it.
    app::LibraryPage* page = nullptr;
    QScrollArea* scroll = nullptr;

    // Builds a new page, which reads the library afresh, so changes to the engine's library show
    // only after another open(). The wait ends when the reading is done or after five seconds;
    // while libraryHold is held the reading cannot finish, and the time limit is what ends it.
    void open(QSize size = {1100, 900}) {
        screen = std::make_unique<QWidget>();
        design::setEnvironmentPalette(screen.get(), design::Palette::light());
        QVBoxLayout* column = app::scrollingColumn(screen.get());
        column->setContentsMargins(28, 24, 28, 24);
        page = new app::LibraryPage(engine, panels, workspace, app::ThumbnailService::shared(), screen.get());
        column->addWidget(page);
        column->addStretch(1);
        scroll = screen->findChild<QScrollArea*>();
        screen->resize(size);
        screen->show();
        spin([&] { return page->model().libraryLoaded() && !page->model().libraryLoading(); }, 5000);
    }
    void shot(const char* name, int settle = 600) { test::demo::shot(*screen, dir, name, settle); }
    void toBottom() {
        // Lets the layout grow first, because the maximum read on the next line is that of the
        // current content.
        spin([] { return false; }, 400);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    void scanToReady() {
        page->model().scan();
        spin([&] { return page->model().phase() == app::LibraryPhase::ready; });
    }
};

int screenshots(const QString& dir) {
    fs::create_directories(dir.toStdString());
    Demo demo;
    demo.dir = dir;
    const fs::path library = demo.home.path("Photos");
    const fs::path source = demo.home.path("Card");
    // A library over two years, read by the real scanner so tiles get real thumbnails.
    int n = 0;
    // Seven, fourteen and seven photos, 28 in all. n runs on across the months, so names stay
    // unique from IMG_1000 to IMG_1027, while i restarts and gives days from the 1st. The first
    // photo of March 2024 is IMG_1007, dated 2024:03:01.
    for (const auto& [year, month] : std::vector<std::pair<int, int>>{{2024, 5}, {2024, 3}, {2023, 11}})
        for (int i = 0; i < (month == 3 ? 14 : 7); ++i, ++n)
            photo(library / std::to_string(year) / ("0" + std::to_string(month % 10) + "-Month") /
                      ("IMG_" + std::to_string(1000 + n) + ".jpg"),
                  year, month, 1 + i, 0.3 * n);
    // Only the extension makes this a video; the content is 4096 filler bytes. It is the one video
    // in the library.
    test::writeFile((library / "2024/05-May/clip.mov").string(), std::string(4096, 'v'));
    demo.engine->libraryFolder = library.string();
    // Scanned once here; the scripted engine hands out this stored result afterwards.
    demo.engine->library = library::MediaScanner::scanSync({library.string(), true, true, false, true}, {});

    // No library folder.
    demo.open({1100, 760});
    demo.shot("01-no-library-folder");

    // Reading, held.
    platform::UserDefaults::standard().set(app::LibraryModel::kOutputKey, library.string());
    // Held before the page opens, so the reading is still under way when the picture is taken.
    demo.engine->libraryHold.held = true;
    demo.open({1100, 760});
    demo.shot("02-reading");
    demo.engine->libraryHold.held = false;

    // Empty library.
    const auto full = demo.engine->library;
    demo.engine->library = {};
    demo.open({1100, 760});
    demo.shot("03-empty-library");
    demo.engine->library = full;

    // The grid: all, then videos (none), then photos with a selection.
    demo.open({1100, 900});
    spin([] { return false; }, 2500); // thumbnails arrive from the helpers
    demo.shot("04-grid-all", 1500);
    demo.page->setFilter(app::LibraryFilter::videos);
    demo.shot("05-grid-videos");
    // Removes the video from the engine's list, not from disk. The page already open has its own
    // reading behind it, so a new one is opened to show the filter with nothing to match.
    demo.engine->library.items.erase(std::remove_if(demo.engine->library.items.begin(),
                                                    demo.engine->library.items.end(),
                                                    [](const auto& i) { return i.kind == library::MediaKind::video; }),
                                     demo.engine->library.items.end());
    demo.open({1100, 900});
    demo.page->setFilter(app::LibraryFilter::videos);
    demo.shot("05b-grid-videos-none");
    demo.page->setFilter(app::LibraryFilter::all);
    // Index 3 is valid because 28 photos remain after the video is gone.
    demo.page->grid()->setSelection(demo.engine->library.items[3].sourcePath);
    demo.scroll->verticalScrollBar()->setValue(520);
    demo.shot("06-grid-scrolled-pinned-header", 1200);
    demo.engine->library = full;

    // Scanning and hashing, held.
    for (int i = 0; i < 20; ++i)
        demo.engine->source.items.push_back(test::mediaItem(source.string() + "/DCIM/IMG_" + std::to_string(i) + ".jpg",
                                                            2024 - i % 2, 1 + i % 12, library::MediaKind::image,
                                                            2'400'000 + i * 1000));
    demo.engine->source.items.push_back(
        test::mediaItem(source.string() + "/DCIM/MOV_1.mov", 2024, 2, library::MediaKind::video, 80'000'000));
    // One scripted progress report, enough for scanProgress() to get the value that the script
    // waits for.
    demo.engine->scanEvents = {{412, 57, source.string() + "/DCIM/IMG_0057.jpg"}};
    platform::UserDefaults::standard().set(app::LibraryModel::kSourceKey, source.string());
    demo.open({1100, 900});
    demo.engine->scanHold.held = true;
    demo.page->model().scan();
    spin([&] { return demo.page->model().scanProgress().has_value(); });
    demo.shot("07-scanning");
    // The next hold goes on before the current one comes off. In the other order the run could
    // pass through hashing before the picture.
    demo.engine->hashHold.held = true;
    demo.engine->scanHold.held = false;
    spin([&] { return demo.page->model().phase() == app::LibraryPhase::hashing; });
    demo.shot("08-hashing");
    demo.engine->hashHold.held = false;
    spin([&] { return demo.page->model().phase() == app::LibraryPhase::ready; });

    // Nine identical groups.
    for (int g = 0; g < 9; ++g)
        for (int c = 0; c < 2; ++c)
            demo.engine->hashes[demo.engine->source.items[size_t(g * 2 + c)].id] = "group" + std::to_string(g);
    // Both items of the first group, so that one pair is also present in the library.
    demo.engine->alreadyThere = {demo.engine->source.items[0].sourcePath, demo.engine->source.items[1].sourcePath};
    // The last scan ran before these hashes were set, so a new page scans again.
    demo.open({1100, 1400});
    demo.scanToReady();
    demo.shot("09-identical-groups");

    // Copying, held; then a result with failures and a sync note.
    demo.engine->backupHold.held = true;
    demo.page->model().startBackup();
    spin([&] { return demo.page->model().backupProgress().has_value(); });
    demo.toBottom();
    demo.shot("10-copying");
    // The numbers are kept consistent by hand: 16 copied, 1 skipped and 2 failed make the total of
    // 19, and failures has one line for each failed file. The error text stands beside these
    // counts, as the copying itself went through.
    library::BackupResult result;
    result.total = 19;
    result.copied = 16;
    result.skipped = 1;
    result.failed = 2;
    result.bytesCopied = 38'600'000;
    result.foldersReused = 3;
    result.foldersCreated = 9;
    result.failures = {"IMG_7.jpg: Permission denied", "IMG_9.jpg: No space left on device"};
    result.error = "Files were copied, but sync history was not saved: the file could not be written";
    // Stored before the hold is released, so the engine has it when the copy ends.
    demo.engine->backupResult = result;
    demo.engine->backupHold.held = false;
    spin([&] { return demo.page->model().phase() == app::LibraryPhase::done; });
    demo.toBottom();
    demo.shot("11-copy-result-failures-sync-note");

    // The settings import before and after.
    demo.engine->plan = {
        {demo.home.path("Library/Application Support/Dornwhisk")},
        {{demo.home.path("Library/Application Support/Dornwhisk/dornwhisk-prefs.json"),
          demo.home.path(".local/share/Orvel/orvel-prefs.json"), library::MigrationAction::Kind::file},
         {demo.home.path("Library/Application Support/Dornwhisk/dornwhisk-pull-manifest.json"),
          demo.home.path(".local/share/Orvel/orvel-pull-manifest.json"), library::MigrationAction::Kind::file}}};
    // The plan after the run keeps the folder but has no actions left, which is how the card can
    // tell that nothing remains to copy.
    demo.engine->planAfterRun = library::MigrationPlan{demo.engine->plan.legacyDirs, {}};
    demo.engine->library = {};
    platform::UserDefaults::standard().remove(app::LibraryModel::kSourceKey);
    demo.open({1100, 800});
    demo.shot("12-migration-before");
    // Goes through the real button, so the click handler is exercised along with the model.
    demo.page->migrationCard()->copyButton()->click();
    demo.shot("13-migration-after");

    // A source Orvel may not read.
    demo.engine->listErrors = {{source.string(), EACCES}};
    platform::UserDefaults::standard().set(app::LibraryModel::kSourceKey, source.string());
    demo.open({1100, 800});
    demo.page->setShowImport(true);
    demo.page->model().scan();
    demo.shot("14-unreadable-source");
    return 0;
}

} // namespace

// Helper runs are settled before QApplication is made. Apart from the exact screenshot form, any
// arguments lead to the interactive screen.
int main(int argc, char** argv) {
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    QApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--screenshots") return screenshots(QString::fromLocal8Bit(argv[2]));
    // Panels and workspace are declared before screen, so they outlive the page that was given
    // them.
    app::FilePanels panels = app::FilePanels::dialogs();
    test::demo::PrintingWorkspace workspace;
    QWidget screen;
    QVBoxLayout* column = app::scrollingColumn(&screen);
    column->addWidget(new app::LibraryPage(app::LibraryEngine::standard(), panels, workspace,
                                           app::ThumbnailService::shared(), &screen));
    column->addStretch(1);
    screen.resize(1100, 900);
    screen.show();
    return QApplication::exec();
}
