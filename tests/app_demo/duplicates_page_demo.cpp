// The Duplicates page over generated pictures and a stand-in engine, in each
// of its states.
//   duplicates_page_demo --screenshots DIR   one PNG per state
//   duplicates_page_demo                     interactive, over the real engine and the folders given
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <iostream>

#include "activity/activity_store.h"
#include "app/pages/duplicates/confirm_trash_sheet.h"
#include "app/pages/duplicates/duplicates_fixture.h"
#include "app/pages/duplicates/duplicates_page.h"
#include "app/pages/duplicates/group_card.h"
#include "app/shell/workspace.h"
#include "design/palette.h"
#include "design/theme_environment.h"
#include "duplicates/image_tools.h"
#include "platform/imaging/image_helper.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

using namespace orvel;
namespace fs = std::filesystem;
namespace img = test::images;
namespace dups = orvel::duplicates;
using app::duplicates::DuplicatesPage;

namespace {

// Captures nine states of the Duplicates page over a fake engine, or opens the page over the real
// one. Each stage sets fields of the fake engine, opens a page or scans again, waits on the
// model's flags and saves a picture. The engine outlives the pages, so a report, gate or clean-up
// left by one stage still applies in the next until it is replaced. The pictures are real files,
// because the tiles load thumbnails from disk, but the groups are put together by hand and the
// fake clean-up moves nothing.
class QuietWorkspace : public app::Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList&) override {}
    // Tells the caller that nothing was opened.
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

// Returns in the same way when the condition holds and when the time runs out.
void spin(const std::function<bool()>& until, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!until() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void settle(int ms = 400) {
    spin([] { return false; }, ms);
}

// Real pictures on disk so the tiles show thumbnails, described as a scan would.
dups::DuplicateFile picture(const fs::path& folder, const std::string& name, int width, int height, double phase,
                            int quality) {
    const fs::path path = folder / name;
    fs::create_directories(folder);
    // Width, height, phase and quality are the inputs to the image, so equal values in different
    // folders give equal copies.
    test::writeFile(path.string(), img::jpeg(width, height, img::colourWaves(width, height, phase), quality));
    // Read back after writing, so the described size is that of the file on disk.
    const auto size = int64_t(fs::file_size(path));
    // Each quality point makes the file an hour newer: 92 is 22 hours later than 70. The last
    // field is true for the qualities 90 and 92 and false for 70 and 80.
    return {path.string(), size,   dups::TimePoint(std::chrono::seconds(1'700'000'000 + quality * 3600)),
            width,         height, std::nullopt,
            quality > 85};
}

// Member order matters: page is last and so destroyed first, while the engine, panels and
// workspace it was given still exist.
struct Demo {
    std::string dir;
    fs::path home;
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
    // The panels hold this vector's address, so it is declared before them and a Demo must not be
    // moved.
    std::vector<QStringList> answers;
    app::FilePanels panels = test::scriptedPanels(&answers);
    QuietWorkspace workspace;
    std::unique_ptr<DuplicatesPage> page;

    // Replaces the earlier page and its model, so keepers and included groups start afresh, while
    // the engine and its report carry over.
    void open(const design::Palette& palette, QSize size) {
        page = std::make_unique<DuplicatesPage>(engine, panels, workspace);
        design::setEnvironmentPalette(page.get(), palette);
        page->resize(size);
        page->show();
        spin([&] { return page->model().loaded(); });
        settle();
    }
    void shot(QWidget& widget, const std::string& name) {
        settle(700);
        widget.grab().save(QString::fromStdString(dir + "/" + name + ".png"));
        std::cout << dir << "/" << name << ".png\n";
    }
    // Needs the engine's gate to be absent or open; a closed one would keep the scan waiting until
    // spin() gives up.
    void scanned() {
        page->model().scan();
        spin([&] { return !page->model().scanning(); });
        settle();
    }
};

int screenshots(const std::string& dir) {
    fs::create_directories(dir);
    Demo demo;
    demo.dir = dir;
    demo.home = fs::temp_directory_path() / "orvel-duplicates-demo";
    fs::remove_all(demo.home);
    const fs::path photos = demo.home / "Pictures";
    demo.engine->folder = photos.string();
    const auto& light = design::Palette::light();

    // No folder at all.
    demo.engine->folder.clear();
    demo.open(light, {960, 640});
    demo.shot(*demo.page, "01-no-folder");
    demo.engine->folder = photos.string();

    // Scanning, before the first progress event and with one.
    demo.engine->hold = std::make_shared<test::Gate>("the demo");
    demo.open(light, {960, 640});
    // The gate holds the scan and no event is queued yet, so the page has no progress to show.
    demo.page->model().scan();
    demo.shot(*demo.page, "02-scanning-no-progress");
    demo.engine->hold->open();
    // The scan must have ended before the events are changed, since the engine may read them while
    // it runs.
    spin([&] { return !demo.page->model().scanning(); });
    demo.engine->events = {{dups::ScanPhase::hashing, 1234, 5210, (photos / "IMG_0042.jpg").string()}};
    // The first gate is already open, so holding the second scan takes a new one.
    demo.engine->hold = std::make_shared<test::Gate>("the demo");
    demo.page->model().scan();
    spin([&] { return demo.page->model().progress().has_value(); });
    demo.shot(*demo.page, "03-scanning-progress");
    demo.engine->hold->open();
    spin([&] { return !demo.page->model().scanning(); });
    demo.engine->events.clear();
    // Without a gate, later scans run straight through.
    demo.engine->hold.reset();

    // Nothing found.
    demo.engine->report = {};
    demo.engine->report.filesScanned = 1843;
    demo.scanned();
    demo.shot(*demo.page, "04-nothing-found");

    // Both kinds of group, a chosen keeper and the ranking unfolded.
    const auto a1 = picture(photos / "2023", "IMG_0042.jpg", 1600, 1200, 0.3, 92);
    const auto a2 = picture(photos / "Backup" / "Phone", "IMG_0042 copy.jpg", 1600, 1200, 0.3, 92);
    auto a3 = picture(photos / "Old", "IMG_0042.jpg", 1600, 1200, 0.3, 92);
    const auto s1 = picture(photos / "Trip", "beach.jpg", 2000, 1500, 1.7, 90);
    const auto s2 = picture(photos / "Trip" / "small", "beach-small.jpg", 800, 600, 1.7, 70);
    // Size, phase and quality all differ slightly from beach.jpg, giving a near match and not an
    // equal copy.
    const auto s3 = picture(photos / "Shared", "beach (edited).jpg", 1900, 1425, 1.75, 80);
    const dups::DuplicateGroup exact(dups::DuplicateKind::exact, {a1, a2, a3}, std::nullopt);
    const dups::DuplicateGroup similar(dups::DuplicateKind::similar, {s1, s2, s3}, 5);
    demo.engine->report = {};
    demo.engine->report.exactGroups = {exact};
    demo.engine->report.similarGroups = {similar};
    demo.engine->report.filesScanned = 1843;
    // These paths need not exist; they are there to fill the list of skipped items.
    demo.engine->report.skipped = {{"/x", "symlink (not followed)"}, {"/y", "package folder (.app)"}};
    demo.open(light, {1100, 1500});
    demo.scanned();
    // Chosen after the scan, because a keeper belongs to a group of the current report.
    demo.page->model().setKeeper(exact.id, a2.path);
    demo.page->model().setIncluded(similar, true);
    if (auto* card = demo.page->card(exact.id)) card->toggleScores();
    // Thumbnails come from the image helpers.
    spin([&] {
        // One tile without a picture keeps the wait going, so the shot has no blank thumbnails
        // unless the time runs out.
        for (auto* tile : demo.page->findChildren<app::duplicates::FileTile*>())
            if (tile->picture().isNull()) return false;
        return true;
    });
    demo.shot(*demo.page, "05-results");

    // The sheet, with the similar warning and the STAYING list.
    const auto c1 = picture(photos / "Cross", "one.jpg", 640, 480, 2.4, 90);
    const auto c2 = picture(photos / "Cross", "two.jpg", 640, 480, 2.4, 90);
    // a2 is in both groups. The first group keeps a1 and so gives a2 up, while this one keeps a2:
    // the conflict that the sheet has to show.
    const dups::DuplicateGroup cross(dups::DuplicateKind::exact, {a2, c1}, std::nullopt);
    demo.engine->report.exactGroups = {exact, cross};
    demo.open(light, {1100, 900});
    demo.scanned();
    demo.page->model().setKeeper(exact.id, a1.path);
    demo.page->model().setKeeper(cross.id, a2.path);
    demo.page->model().setIncluded(similar, true);
    demo.page->model().requestTrash();
    spin([&] { return demo.page->sheet() != nullptr; });
    demo.shot(*demo.page->sheet(), "06-sheet");
    // Cancelling trashes nothing and leaves the choices in place for the next request.
    demo.page->sheet()->cancelButton()->click();
    (void)c2;

    // Busy while the clean-up runs.
    auto gate = std::make_shared<test::Gate>("the demo's clean-up");
    // The gate is captured by value, as the engine keeps this function beyond the current
    // statement. Waiting in it holds the page in its busy state until the picture is taken.
    demo.engine->cleanup = [gate, a3](const dups::TrashPlan& plan) {
        gate->wait(std::chrono::minutes(2));
        dups::CleanupResult result;
        // The same ID as the restorable batch set below, so the result and the journal entry
        // belong together.
        result.batchID = "B";
        for (const auto& f : plan.trashFiles)
            result.trashed.push_back({f.path, "/trash/" + f.name(), f.sizeBytes, false, ""});
        result.failures = {{a3.path, "changed since the scan"}};
        return result;
    };
    demo.engine->restorable = dups::JournalBatch{"B", {}, {{a3.path, "/t", 1, false, ""}}, {}};
    demo.page->model().requestTrash();
    // Confirms through the model without clicking in the sheet, so a pending plan must exist here.
    demo.page->model().confirm(*demo.page->model().pending());
    demo.shot(*demo.page, "07-busy");
    gate->open();
    spin([&] { return !demo.page->model().busy(); });

    // The notices: a refused clean-up above the last message.
    demo.engine->cleanup = [](const dups::TrashPlan&) -> dups::CleanupResult {
        throw dups::DuplicateCleanupError::journalWriteFailed("No space left on device");
    };
    demo.page->model().requestTrash();
    // With nothing left to trash there is no pending plan, and confirming is skipped.
    if (demo.page->model().pending()) demo.page->model().confirm(*demo.page->model().pending());
    spin([&] { return !demo.page->model().busy(); });
    // The notices stand at the top of the page, which may have been scrolled away from them.
    demo.page->scrollArea()->verticalScrollBar()->setValue(0);
    demo.shot(*demo.page, "08-notices");

    // Dark, at the smallest window's width.
    demo.engine->report.exactGroups = {exact};
    // Takes the default clean-up from a fresh engine, so the throwing one does not stay behind.
    demo.engine->cleanup = test::FakeEngine().cleanup;
    demo.open(design::Palette::dark(), {750, 900});
    demo.scanned();
    settle(1500);
    demo.shot(*demo.page, "09-results-dark-narrow");
    // The page goes first, as its tiles may still be reading the pictures deleted next.
    demo.page.reset();
    fs::remove_all(demo.home);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program also serves as its own image helper process. This check comes before
    // QApplication, so a helper run does its work and exits without starting the interface.
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    QApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--screenshots") return screenshots(argv[2]);
    // Interactive: the real engine over the folders given (else the default one).
    app::FilePanels panels = app::FilePanels::dialogs();
    // Declared before the page, which uses it, and so destroyed after it.
    QuietWorkspace workspace;
    // Run by hand, the demo keeps what it trashes in the real activity journal.
    DuplicatesPage page(app::duplicates::DuplicatesEngine::standard(activity::ActivityStore::shared()), panels,
                        workspace);
    page.resize(1100, 900);
    page.show();
    return QApplication::exec();
}
