// The Cleanup page over a generated home in a temporary folder, in each of its states.
//   cleanup_page_demo --screenshots DIR   one PNG per state, offscreen
//   cleanup_page_demo                     interactive
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QToolButton>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/pages/cleanup/category_card.h"
#include "app/pages/cleanup/cleanup_page.h"
#include "app/pages/cleanup/confirm_sheet.h"
#include "app/pages/cleanup/result_notice.h"
#include "app/shell/workspace.h"
#include "demo_support.h"
#include "design/orvel_button.h"
#include "design/palette.h"
#include "design/theme_environment.h"
#include "platform/trash.h"

using namespace orvel;
namespace fs = std::filesystem;

using test::demo::PrintingWorkspace;
using test::demo::spin;

namespace {

// Takes the Cleanup page through its states over a made-up home and saves a PNG of each, or leaves
// one page open for use by hand. main() points the environment into a temporary folder, fill()
// writes caches and trashed items there, and World builds pages whose model gets its scan, deleter
// and app check from deps(). The stages share that one home, so what one stage moves or deletes is
// what the next one measures, and their order matters. Model work is awaited by running the event
// loop until the model's flags settle or a time limit passes.
class Apps : public cleanup::RunningAppChecking {
public:
    // Gives one answer per path, in the order asked. The match is on the path's ending, so
    // home/.cache/mozilla counts as used by firefox while home/.cache/pip gets nullopt; no real
    // process is looked at.
    std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) override {
        std::vector<std::optional<std::string>> answers;
        for (const auto& path : paths)
            answers.push_back(path.ends_with("/mozilla") ? std::optional<std::string>("firefox") : std::nullopt);
        return answers;
    }
};

// Writes real bytes, not a sparse file, so measured sizes match the numbers in fill(). The content
// is built in memory first: 320 MB for the largest file there.
void write(const std::string& path, size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // caller trashes or measures it.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

void shot(QWidget& widget, const QString& dir, const char* name) {
    test::demo::shot(widget, dir, name, 150);
}

// The callbacks built by deps() capture this, so a World must stay in place and outlive its pages;
// main() declares it before them.
struct World {
    std::string home;
    PrintingWorkspace workspace;
    std::function<std::optional<cleanup::CleanupScan>()> scan; // replaces the measurement when it answers
    // Read when a deleter is asked for, so main() can switch it while a page is open.
    bool refuse = false;

    app::CleanupModelDeps deps() {
        app::CleanupModelDeps d;
        d.allowlist = cleanup::CleanupAllowlist(
            home, cleanup::CleanupRoot::standard(home, home + "/.cache", platform::Trash().homeFilesFolder()));
        d.apps = std::make_shared<Apps>();
        d.freeBytes = [this] { return cleanup::CleanupScanner::freeBytes(home); };
        // An unset hook, or one that answers nullopt, leads to the real scanner; a hook that
        // answers with a scan replaces the measurement.
        d.scan = [this](const cleanup::CleanupAllowlist& allowlist) {
            if (scan)
                if (auto given = scan()) return *given;
            return cleanup::CleanupScanner(allowlist).scan();
        };
        d.deleter = [this](cleanup::CleanupKind kind) -> std::shared_ptr<cleanup::Deleter> {
            // Erasing caches is refused by the cleaner: the page's error notice.
            if (refuse) return std::make_shared<cleanup::FileManagerDeleter>();
            return cleanup::CleanupDeleters::standard(kind);
        };
        return d;
    }

    // The palette is set before the page is shown, so the first paint has the right colours. With
    // show false the page comes back hidden and unmeasured, for a caller that wants to see the
    // first scan under way.
    std::unique_ptr<app::CleanupPage> page(const design::Palette& palette = design::Palette::light(),
                                           bool show = true) {
        auto p = std::make_unique<app::CleanupPage>(app::CleanupModel::make(deps()), workspace, nullptr);
        design::setEnvironmentPalette(p.get(), palette);
        p->resize(1100, 1400);
        if (show) {
            p->show();
            // Testing loaded() as well keeps a moment in which no scan has started from passing as
            // a finished one.
            spin([&] { return p->model().loaded() && !p->model().scanning(); });
        }
        return p;
    }
};

void settle(app::CleanupPage& page) {
    spin([&] { return !page.model().busy() && !page.model().scanning(); });
}

void sheetShot(app::CleanupPage& page, const QString& dir, const char* name) {
    spin([&] { return page.sheet() != nullptr; }, 2000);
    // A condition that never holds turns spin() into a delay that still handles events, giving the
    // sheet time to paint.
    spin([] { return false; }, 200);
    if (page.sheet()) {
        page.sheet()->grab().save(dir + "/" + name + ".png");
        std::cout << name << "\n";
    }
}

// Relies on HOME and the XDG variables pointing into the temporary folder already, since Trash is
// given no folder here.
void fill(const std::string& home) {
    const std::string caches = home + "/.cache";
    write(caches + "/mozilla/firefox/profile/cache2/entries/a", 48'000'000);
    write(caches + "/spotify/Data/blob", 180'000'000);
    write(caches + "/pip/http/d/e/entry", 64'000'000);
    write(caches + "/thumbnails/large/a.png", 12'000'000);
    write(home + "/Library/Developer/Xcode/DerivedData/MyApp-abcdefghijklmnop/Build/Products/app", 320'000'000);
    write(home + "/Library/Developer/Xcode/DerivedData/Widgets-qrstuvwx/Index/data", 41'000'000);
    write(home + "/.npm/_cacache/content-v2/sha512/aa/bb", 95'000'000);
    write(home + "/.npm/_cacache/index-v5/00/11", 2'000'000);
    platform::Trash trash;
    for (const char* name : {"old-report.pdf", "Screenshot 2024-01-02.png", "build-logs"}) {
        // build-logs becomes a folder with a file inside and is trashed whole, so the Trash holds
        // two files and a folder of 3 MB each.
        write(home + "/" + name + (std::string(name) == "build-logs" ? "/log.txt" : ""), 3'000'000);
        trash.moveToTrash(home + "/" + name);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool screenshots = argc == 3 && std::string(argv[1]) == "--screenshots";
    const std::string work = QDir::tempPath().toStdString() + "/orvel-cleanup-demo";
    // Leftovers of an earlier run would otherwise be measured too.
    fs::remove_all(work);
    fs::create_directories(work + "/home");
    ::setenv("HOME", (work + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);
    QApplication application(argc, argv);
    World world;
    world.home = work + "/home";
    fill(world.home);
    if (!screenshots) {
        auto page = world.page();
        return application.exec();
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);

    {
        // The first measurement held back, as a slow home would.
        auto held = std::make_shared<std::atomic<bool>>(true);
        // Sleeps until main() clears the flag, which works because the model measures off the main
        // thread. The flag is shared by value, so it lives as long as the hook.
        world.scan = [held]() -> std::optional<cleanup::CleanupScan> {
            while (*held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::nullopt;
        };
        // Asked for hidden, because page() would otherwise wait for a measurement that is still
        // held back.
        auto loading = world.page(design::Palette::light(), false);
        loading->show();
        shot(*loading, dir, "first-load");
        *held = false;
        settle(*loading);
        // Cleared after settle(), as the function being replaced may be running on another thread
        // until then.
        world.scan = nullptr;
    }
    auto page = world.page();
    shot(*page, dir, "cards-in-use");
    auto cards = page->categoryCards();
    cards[0]->selectAllButton()->click();
    cards[1]->rows()[0]->setShowPath(true);
    shot(*page, dir, "action-bar-selection");

    page->moveButton()->click();
    sheetShot(*page, dir, "sheet-skipped");
    // Rejecting moves nothing, so the same selection serves the dry run and then the real move.
    page->sheet()->reject();
    page->model().setDryRun(true);
    page->moveButton()->click();
    sheetShot(*page, dir, "sheet-dry-run");
    page->sheet()->confirmButton()->click();
    settle(*page);
    if (page->resultNotice() && page->resultNotice()->pathsToggle()) page->resultNotice()->pathsToggle()->click();
    shot(*page, dir, "notice-info-paths-open");
    page->model().setDryRun(false);
    page->moveButton()->click();
    spin([&] { return page->sheet() != nullptr; }, 2000);
    page->sheet()->confirmButton()->click();
    settle(*page);
    shot(*page, dir, "notice-warn");
    page->model().dismissResult();
    // The cards are fetched again, as those read earlier date from before the clean-up. An empty
    // last card gives an empty list instead of a row that does not exist.
    page->model().toggleAll(
        page->categoryCards().back()->rows().empty()
            ? std::vector<cleanup::CleanupCandidate>{}
            : std::vector<cleanup::CleanupCandidate>{page->categoryCards().back()->rows()[0]->candidate()});
    page->model().requestCaches();
    spin([&] { return page->sheet() != nullptr; }, 2000);
    if (page->sheet()) page->sheet()->confirmButton()->click();
    settle(*page);
    shot(*page, dir, "notice-ok");

    world.refuse = true;
    // Needs at least one cache candidate left by the stages above.
    page->model().toggleAll({page->model().scan().candidatesOf(cleanup::CleanupKind::cache).back()});
    page->model().requestCaches();
    spin([&] { return page->sheet() != nullptr; }, 2000);
    if (page->sheet()) page->sheet()->confirmButton()->click();
    settle(*page);
    shot(*page, dir, "notice-error");
    world.refuse = false;

    // The Trash of 1500 items, shown 50 at a time, all in the sheet.
    {
        platform::Trash trash;
        // These 1497 files and the three trashed by fill() make 1500.
        for (int i = 0; i < 1497; ++i) {
            // Counting from 10000 keeps each number at five digits, 10000 to 11496, so names sort
            // in numeric order.
            const std::string name = world.home + "/download-" + std::to_string(10000 + i) + ".part";
            write(name, 4096);
            trash.moveToTrash(name);
        }
        auto many = world.page();
        shot(*many, dir, "trash-many");
        many->emptyTrashButton()->click();
        sheetShot(*many, dir, "sheet-trash-1500");
        many->sheet()->reject();
    }
    // 51 items, no caches.
    {
        fs::remove_all(world.home + "/.cache");
        fs::remove_all(world.home + "/Library");
        fs::remove_all(world.home + "/.npm");
        auto files = platform::Trash().homeFilesFolder();
        int kept = 0;
        // Keeps the first 51 entries met and removes from the 52nd on. Directory order is
        // unspecified, so which ones stay can vary.
        for (const auto& entry : fs::directory_iterator(files))
            if (++kept > 51) platform::Trash().removeItem(entry.path().string());
        auto fiftyOne = world.page();
        shot(*fiftyOne, dir, "trash-51-no-caches");
    }
    // An unreadable Trash, as the scan reports it.
    {
        world.scan = [&]() -> std::optional<cleanup::CleanupScan> {
            cleanup::CleanupScan scan;
            // The scan holds just this issue and no candidates; the folder's real permissions are
            // untouched.
            scan.issues.push_back(cleanup::CleanupError::trashPermissionDenied(platform::Trash().homeFilesFolder()));
            return scan;
        };
        auto unreadable = world.page();
        shot(*unreadable, dir, "trash-unreadable");
        world.scan = nullptr;
    }
    {
        // Brings back the caches removed for the 51-item stage, so the first card has the second
        // row ticked below.
        fill(world.home);
        auto dark = world.page(design::Palette::dark());
        dark->categoryCards()[0]->rows()[1]->checkBox()->click();
        shot(*dark, dir, "dark");
    }
    return 0;
}
