// The Vault page over a generated vault in a temporary home, in each of its states.
//   vault_page_demo --screenshots DIR   one PNG per state, offscreen
//   vault_page_demo                     interactive
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "app/pages/vault/large_tab.h"
#include "app/pages/vault/vault_page.h"
#include "app/shell/workspace.h"
#include "demo_support.h"
#include "design/palette.h"
#include "design/theme_environment.h"

using namespace orvel;
namespace fs = std::filesystem;

using test::demo::PrintingWorkspace;
using test::demo::spin;

namespace {

// Deletes the file outright and returns an invented location, so a demo run puts nothing into a
// real Trash. A path ending in keep.iso throws instead, which lets one confirmed selection produce
// both a success and a failure.
class RefusingTrash : public vault::TrashService {
public:
    std::optional<std::string> trash(const platform::JudgedItem& item) override {
        const std::string& path = item.path;
        if (path.ends_with("keep.iso")) throw std::runtime_error("Permission denied: " + path);
        ::unlink(path.c_str());
        return "/trash/" + path;
    }
};

// Stops a baseline on the worker before it hashes the held file, until released,
// so a shot shows the job running whatever the machine's speed.
class HashGate {
public:
    void hold(std::string relativePath) {
        std::lock_guard lock(mutex_);
        held_ = std::move(relativePath);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            // An empty held_ is what the waiting worker tests for, and it also lets later hashing
            // calls pass straight through.
            held_.clear();
        }
        // Notified after the lock is dropped, so the woken worker does not run straight into a
        // mutex still held here.
        wake_.notify_all();
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void beforeHash(const std::string& relativePath) {
        std::unique_lock lock(mutex_);
        // The match is on the whole path relative to the vault, without a leading slash, as in
        // Video/holiday.mov.
        if (held_.empty() || relativePath != held_) return;
        reached_ = true;
        // The wait gives up the lock, so reached and release can run meanwhile; the predicate
        // sends a spurious wakeup back to waiting.
        wake_.wait(lock, [&] { return held_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string held_;
    bool reached_ = false;
};

// Creates missing parent folders and replaces the whole content of an existing file, which is how
// main later edits a document.
void write(const std::string& path, size_t size, char fill = 'x') {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

void shot(QWidget& widget, const QString& dir, const char* name) {
    test::demo::shot(widget, dir, name, 120);
}

// State shared by the pages. Their callbacks capture this and read settings and chosen at the
// moment of the call, so the World must stay in place and outlive each page; main declares it
// before them.
struct World {
    std::string root;
    core::OrganizerSettings settings;
    PrintingWorkspace workspace;
    std::shared_ptr<RefusingTrash> trash = std::make_shared<RefusingTrash>();
    std::shared_ptr<HashGate> gate = std::make_shared<HashGate>();
    std::optional<std::string> chosen;

    std::unique_ptr<app::VaultPage> page(int width = 1100, int height = 1300) {
        app::VaultModelDeps deps;
        deps.settings = [this] { return settings; };
        // Each page gets its own store object, but over the same manifest.json, so a baseline
        // saved through one page is there for the next.
        deps.store =
            std::make_shared<vault::VaultManifestStore>(root + "/manifest.json", platform::AppPaths::Environment{});
        deps.journal = [] { return std::vector<core::TransferJournalEntry>{}; };
        deps.chooseFolder = [this](const std::string&) { return chosen; };
        deps.trash = trash;
        // The callback holds its own reference to the gate, so the gate lives as long as anything
        // can still call it.
        deps.beforeHash = [gate = gate](const std::string& relativePath) { gate->beforeHash(relativePath); };
        auto p = std::make_unique<app::VaultPage>(app::VaultModel::make(std::move(deps)), workspace, nullptr);
        design::setEnvironmentPalette(p.get(), design::Palette::light());
        p->resize(width, height);
        p->show();
        // Returns once the manifest is loaded, so a shot or a job that follows starts from a
        // settled page.
        spin([&] { return p->model().manifestLoaded(); });
        return p;
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool screenshots = argc == 3 && std::string(argv[1]) == "--screenshots";
    const std::string work = QDir::tempPath().toStdString() + "/orvel-vault-demo";
    // A manifest left by an earlier run would spoil the shots that need a vault without a
    // baseline.
    fs::remove_all(work);
    fs::create_directories(work + "/home");
    ::setenv("HOME", (work + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);
    // HOME and the XDG folders are redirected before this, so Qt and the page resolve their paths
    // inside the temporary home.
    QApplication application(argc, argv);
    World world;
    world.root = work;
    const std::string vault = work + "/home/Vault";
    // Sizes run from 200000 to 395000 bytes and fill letters repeat after 26 files. IMG_4000 and
    // IMG_4026 are both full of 'a' but differ in size (200000 and 330000), so no two photos are
    // alike.
    for (int i = 0; i < 40; ++i)
        write(vault + "/Photos/2024/IMG_" + std::to_string(4000 + i) + ".jpg", 200000 + i * 5000, char('a' + i % 26));
    write(vault + "/Documents/Taxes 2023.pdf", 830000);
    write(vault + "/Documents/Contract – signed.pdf", 120000);
    write(vault + "/Archives/old-laptop.zip", 48000000);
    write(vault + "/Archives/keep.iso", 31000000);
    write(vault + "/Video/holiday.mov", 260000000);
    write(vault + "/Music/album.flac", 9000000);
    world.settings.vaultPath = vault;

    if (!screenshots) {
        auto page = world.page();
        return application.exec();
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);

    {
        core::OrganizerSettings none;
        // The swap parks the real settings in none while this page runs without a vault path; the
        // second swap puts them back for the pages that follow.
        std::swap(none, world.settings);
        auto page = world.page();
        shot(*page, dir, "health-no-folder");
        page->model().setTab(app::VaultTab::large);
        shot(*page, dir, "large-choose-folder");
        std::swap(none, world.settings);
    }
    auto page = world.page();
    shot(*page, dir, "health-no-baseline");
    // The baseline waits before the last file, with the files before it hashed.
    world.gate->hold("Video/holiday.mov");
    // The gate is already set here; started before it, the job could pass the held file.
    page->model().createBaseline();
    spin([&] {
        const auto& progress = page->model().progress();
        // The gate reports the worker's stop, while progress is what the model has received. Both
        // are awaited, or the shot could still show no files done.
        return world.gate->reached() && progress && progress->phase == vault::VaultProgress::Phase::hashing &&
               progress->filesDone > 0;
    });
    shot(*page, dir, "health-baseline-running");
    world.gate->release();
    // This can end only because the gate was released first: the job is otherwise stuck before its
    // last file.
    spin([&] { return page->model().job() == app::VaultJob::none; });
    shot(*page, dir, "health-not-checked-message");
    page->model().clearMessage();

    page->model().setCheckMode(app::CheckMode::full);
    page->model().check();
    spin([&] { return page->model().job() == app::VaultJob::none; });
    shot(*page, dir, "health-healthy");

    // Edit, flip a byte keeping the time, remove, add: every kind of finding.
    write(vault + "/Documents/Taxes 2023.pdf", 840000);
    {
        // The photo is full of 'd' (index 3), so writing 'Z' at offset 100 surely changes it. Size
        // and modification time stay the same, and a check comparing just those would miss it.
        const std::string quiet = vault + "/Photos/2024/IMG_4003.jpg";
        struct stat before {};
        ::stat(quiet.c_str(), &before);
        // Opened without O_TRUNC, so the other bytes and the length remain.
        const int fd = ::open(quiet.c_str(), O_WRONLY);
        ::pwrite(fd, "Z", 1, 100);
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, quiet.c_str(), times, 0);
    }
    fs::remove(vault + "/Photos/2024/IMG_4010.jpg");
    write(vault + "/Photos/2024/IMG_5000.jpg", 300000);
    write(vault + "/Photos/2024/IMG_5001.jpg", 310000);
    page->model().check();
    spin([&] { return page->model().job() == app::VaultJob::none; });
    shot(*page, dir, "health-issues");
    {
        auto small = world.page(960, 640);
        shot(*small, dir, "health-issues-960x640");
    }

    page->model().setTab(app::VaultTab::large);
    shot(*page, dir, "large-ready");
    page->model().scan();
    // One pass of the event loop and a direct grab: waiting longer could let the scan finish
    // before the picture is taken.
    QApplication::processEvents();
    page->grab().save(dir + "/large-scanning.png");
    std::cout << "large-scanning\n";
    spin([&] { return !page->model().scanning(); });
    shot(*page, dir, "large-results");
    // One file that RefusingTrash deletes and one that it refuses.
    page->model().setSelected({vault + "/Video/holiday.mov", vault + "/Archives/keep.iso"});
    shot(*page, dir, "large-selection");
    page->model().requestTrash();
    spin([&] { return page->sheet() != nullptr; }, 2000);
    // The predicate never holds, so this just runs the event loop for the full time and lets the
    // sheet settle.
    spin([] { return false; }, 200);
    // The wait above is limited, so the sheet may still be absent.
    if (page->sheet()) {
        page->sheet()->grab().save(dir + "/trash-sheet.png");
        std::cout << "trash-sheet\n";
        page->sheet()->confirmButton()->click();
        spin([&] { return !page->model().trashReceipt().empty(); }, 5000);
    }
    shot(*page, dir, "large-receipt-with-failure");
    page->model().setLargeMode(app::LargeMode::notAccessed);
    shot(*page, dir, "large-nothing-matches");
    page->model().setTab(app::VaultTab::health);
    page->model().setCheckMode(app::CheckMode::sample);
    page->model().check();
    page->model().clearError();
    // This folder is never created, so the next page's scan has nothing to read and ends in its
    // error state.
    world.settings.vaultPath = work + "/home/Missing";
    auto broken = world.page();
    broken->model().setTab(app::VaultTab::large);
    broken->model().scan();
    spin([&] { return !broken->model().scanning(); });
    shot(*broken, dir, "large-error-notice");
    // The sample check started on the first page is waited out before the page and the world are
    // destroyed.
    spin([&] { return page->model().job() == app::VaultJob::none; });
    return 0;
}
