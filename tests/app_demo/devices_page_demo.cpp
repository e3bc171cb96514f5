// The Devices page over a temporary home, generated backups and the stand-in
// device tools, in each of its states.
//   devices_page_demo --screenshots DIR   one PNG per state, offscreen
//   devices_page_demo                     interactive, with a paired stand-in iPhone
//   devices_page_demo --big N             lists and measures a backup of N files, printing the longest
//                                         time the main thread did not answer
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/pages/devices/backup_browser.h"
#include "app/pages/devices/device_backup_card.h"
#include "app/pages/devices/device_backup_model.h"
#include "app/pages/devices/devices_page.h"
#include "app/pages/devices/devices_store.h"
#include "app/pages/devices/unlock_sheet.h"
#include "app/shell/workspace.h"
#include "design/palette.h"
#include "design/search_field.h"
#include "design/theme_environment.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "platform/task_pool.h"
#include "platform/user_defaults.h"

using namespace orvel;
namespace ios = orvel::test::ios;
namespace fs = std::filesystem;

namespace {

// Takes the Devices page through its states with fake device tools and generated backups, times it
// over one large backup, or leaves it open for use by hand. World supplies what a page needs: a
// model factory, a scripted folder panel and a workspace that prints. Environment variables choose
// how the fake tools behave, so they are set before the step that launches them. The stages share
// one vault, history and settings file, so a backup made in an early stage appears in later
// tables. Each step waits on the page's state before the next, and the worker pools are drained
// before a scripted run returns.
class PrintingWorkspace : public app::Workspace {
public:
    using Workspace::revealInFileManager;
    // Prints the paths in place of opening a file manager, so the console shows what the page
    // asked for.
    void revealInFileManager(const QStringList& paths) override {
        for (const auto& p : paths) std::cout << "reveal " << p.toStdString() << "\n";
    }
    bool open(const QUrl& url) override {
        std::cout << "open " << url.toString().toStdString() << "\n";
        return false;
    }
    void copyToClipboard(const QString& text) override { std::cout << "copy " << text.toStdString() << "\n"; }
};

// Tests the condition before the clock, so one that already holds handles no events. It returns in
// the same way when the time runs out, and the caller carries on.
void spin(const std::function<bool()>& until, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!until() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Used after a sheet or browser closes, so that the old widget is gone before the next wait or
// picture looks for one.
void settle(int ms = 300) {
    spin([] { return false; }, ms);
    // No event loop runs here, so what was deleted later goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The callbacks handed to pages and models capture this, so a World must not move and must outlive
// its pages.
struct World {
    std::string root;
    std::string vault;
    // Not owned. model() dereferences it, so it must be set before the first page is built; main()
    // declares the settings before the World so they outlive it.
    platform::UserDefaults* defaults = nullptr;
    std::shared_ptr<device::BackupHistoryStore> history;
    // Read each time the model locates the tools, and set before a page is built to choose the
    // missing-tools card.
    bool tools = true;
    // Returned at once in place of a folder dialog. It is read when the panel is asked for, so
    // main() can change it on an open page.
    std::optional<QString> panelAnswer;
    PrintingWorkspace workspace;

    // Builds the model for a page with the given parent as its QObject owner, so the page's side
    // deletes it and World keeps no pointer.
    app::DeviceBackupModel* model(QObject* parent) {
        app::DeviceBackupModel::Locate locate = [this] {
            device::ToolStatus status;
            status.available = tools;
            if (tools)
                status.location = {std::string(ORVEL_TEST_SOURCE_DIR) + "/tests/device/fake_tools",
                                   device::ToolSource::homebrew};
            status.message = tools ? "iPhone tools found." : "The iPhone tools (libimobiledevice) are not installed.";
            return status;
        };
        app::DeviceBackupModel::DependencyFactory deps = [this](device::BackupDependencies::LauncherProvider provider) {
            // The launcher comes from the model, the history is shared between pages, and activity
            // entries are dropped, so the demo writes none.
            device::BackupDependencies d;
            d.launcher = std::move(provider);
            d.history = history;
            d.activity = [](const activity::NewActivity&) {};
            return d;
        };
        return new app::DeviceBackupModel(
            std::move(locate), nullptr, [this] { return std::optional(vault); }, *defaults, history, deps, {}, parent);
    }

    // The page is returned hidden. Callers show it themselves, which lets the loading state be
    // caught before discovery ends.
    std::unique_ptr<app::DevicesPage> page() {
        app::FilePanels panels;
        panels.chooseFolderFor = [this](const app::FilePanels::FolderRequest&) { return panelAnswer; };
        auto p =
            std::make_unique<app::DevicesPage>(workspace, panels, [this](QObject* parent) { return model(parent); });
        design::setEnvironmentPalette(p.get(), design::Palette::light());
        p->resize(1100, 1500);
        return p;
    }
};

// Handles pending events once and does not wait for animations, so callers settle first. The
// loading picture depends on this short path.
void shot(QWidget& widget, const QString& dir, const char* name) {
    QApplication::processEvents();
    widget.grab().save(dir + "/" + name + ".png");
    std::cout << name << "\n";
}

// Every third file, from index 0, is a photo and the others are notes; each is 37 bytes longer
// than the last. Index 0 is IMG_1000.JPG with 100 bytes, index 1 is note 1.txt with 137. A count
// of 12 gives 4 photos and 8 notes, a count of 250 gives 84 and 166.
std::vector<ios::FixtureFile> sampleFiles(int count) {
    std::vector<ios::FixtureFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back({.domain = i % 3 ? "HomeDomain" : "CameraRollDomain",
                         .relativePath = i % 3 ? "Library/Notes/note " + std::to_string(i) + ".txt"
                                               : "Media/DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG",
                         .content = std::string(static_cast<size_t>(100 + i * 37), 'x')});
    return files;
}

} // namespace

int main(int argc, char** argv) {
    const bool screenshots = argc == 3 && std::string(argv[1]) == "--screenshots";
    const std::string work = QDir::tempPath().toStdString() + "/orvel-devices-demo";
    // Clears the vault, settings and history of an earlier run, so the first cards and the empty
    // page start with no backups.
    fs::remove_all(work);
    fs::create_directories(work + "/home");
    ::setenv("HOME", (work + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);
    QApplication application(argc, argv);
    // Settings go to a file in the temporary folder, so the user's own are not touched.
    platform::UserDefaults defaults(work + "/defaults.json");
    World world;
    world.root = work;
    world.vault = work + "/home/Vault/Device Backups";
    world.defaults = &defaults;
    world.history = std::make_shared<device::BackupHistoryStore>(work + "/history.json");
    const std::string templateFolder = work + "/template";
    // Built before the variable that names it is set, so the fake backup tool has a finished
    // template to work from.
    ios::buildBackup(templateFolder, sampleFiles(12));
    ::setenv("ORVEL_FAKE_BACKUP_TEMPLATE", templateFolder.c_str(), 1);
    ::setenv("ORVEL_FAKE_BACKUP_SCENARIO", "complete", 1);

    if (argc == 3 && std::string(argv[1]) == "--big") {
        const int count = std::atoi(argv[2]);
        std::vector<ios::FixtureFile> files;
        files.reserve(static_cast<size_t>(count));
        // One byte per file keeps the load in the number of entries, not in the amount of data.
        for (int i = 0; i < count; ++i)
            files.push_back({.relativePath = "Library/Big/file " + std::to_string(i) + ".bin", .content = "x"});
        QElapsedTimer build;
        build.start();
        ios::buildBackup(world.vault + "/big", files);
        std::cout << "built " << count << " entries in " << build.elapsed() << " ms\n";
        // With the tools reported missing, no device work mixes into the timings.
        world.tools = false;
        auto page = world.page();
        page->show();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, worst = 0;
        QTimer tick;
        // The timer runs on the main thread, so a blocked event loop delays its tick. Ticks 5 ms
        // apart leave worst near 5; a call that blocks for 200 ms makes the next gap about 200,
        // which is then kept as the maximum.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(5);
        spin([&] { return page->store().discovered(); }, 600000);
        // front() needs the discovery above to have found the backup just built in the vault.
        page->store().begin(page->store().backups().front());
        spin([&] { return page->store().session() && !page->store().listing(); }, 600000);
        std::cout << "opened and listed page 1 after " << clock.elapsed() << " ms\n";
        // A file with this number exists when N is at least 30000; at exactly 30000 it is the last
        // one built.
        page->store().setSearch("file 29999");
        page->store().reload();
        spin([&] { return !page->store().listing(); }, 600000);
        spin([&] { return !page->store().sizes().empty(); }, 600000);
        std::cout << "measured after " << clock.elapsed() << " ms; longest main-thread gap " << worst << " ms\n";
        // Background tasks may still be using state that goes away when main() returns, so both
        // pools finish first.
        orvel::platform::WorkerPool::shared().waitForIdle();
        app::DevicesStore::sizePool()->waitForIdle();
        return 0;
    }
    if (!screenshots) {
        auto page = world.page();
        page->show();
        return application.exec();
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);

    // Card states, one page each.
    struct CardCase {
        const char* name;
        bool tools;
        const char* scenario;
    };
    // The missing-tools case has an empty scenario, since no tool is there to read one. It runs
    // first, and the vault is still empty then, which the page-empty picture needs.
    for (const CardCase& c : {CardCase{"card-tools-missing", false, ""}, CardCase{"card-no-device", true, "no-device"},
                              CardCase{"card-locked", true, "locked"}, CardCase{"card-needs-trust", true, "trust"}}) {
        // Set before the page is built, because the page starts looking for tools and devices on
        // its own.
        world.tools = c.tools;
        ::setenv("ORVEL_FAKE_DEVICE_SCENARIO", c.scenario, 1);
        auto page = world.page();
        page->show();
        spin([&] { return page->store().discovered() && !page->device().checking(); });
        settle(800);
        shot(*page->card(), dir, c.name);
        // The card was saved alone above; this case also saves the whole page.
        if (std::string(c.name) == "card-tools-missing") shot(*page, dir, "page-empty");
    }
    world.tools = true;
    ::setenv("ORVEL_FAKE_DEVICE_SCENARIO", "", 1);

    {
        auto page = world.page();
        page->show();
        // One pass lays the page out without waiting for discovery, so the loading state is still
        // on screen.
        QApplication::processEvents();
        shot(*page, dir, "page-loading");
        spin([&] { return page->device().snapshot().state == device::DeviceState::paired; });
        settle(800);
        shot(*page->card(), dir, "card-paired");
        ::setenv("ORVEL_FAKE_BACKUP_SCENARIO", "slow", 1);
        // The slow scenario leaves time for progress to appear and for cancel() to meet a backup
        // that is still running.
        page->device().start(false);
        spin([&] { return page->device().progress().has_value(); }, 5000);
        settle(500);
        shot(*page->card(), dir, "card-running");
        page->device().cancel();
        // Cancelling takes effect later, so the next backup waits until this one has ended.
        spin([&] { return !page->device().running(); });
        settle(300);
        shot(*page->card(), dir, "card-cancelled");
        ::setenv("ORVEL_FAKE_BACKUP_SCENARIO", "locked", 1);
        page->device().start(false);
        // Waits for the error as well, since an idle device alone could also mean that the backup
        // has not started yet.
        spin([&] { return !page->device().running() && page->device().error().has_value(); });
        settle(300);
        shot(*page->card(), dir, "card-error");
        ::setenv("ORVEL_FAKE_BACKUP_SCENARIO", "complete", 1);
        page->device().start(true);
        // The error of the locked attempt must be gone too, or the card would be captured with the
        // old message.
        spin([&] { return !page->device().running() && page->device().error() == std::nullopt; }, 30000);
        settle(500);
        shot(*page->card(), dir, "card-done");
    }

    // More backups beside the one just made: encrypted, legacy, undated, a name with markup.
    ios::FixtureOptions encrypted;
    // No password is set here, so the fixture's default applies; the second password typed into
    // the sheet below has to match it.
    encrypted.encrypted = true;
    encrypted.deviceName = "Ana's iPhone";
    encrypted.date2001 = 780'000'000;
    ios::buildBackup(world.vault + "/encrypted", sampleFiles(5), encrypted);
    ios::FixtureOptions markup;
    // If the page treated the name as rich text, it would show bold type and an image in place of
    // the tags.
    markup.deviceName = "<b>Bold</b> <img src=x>";
    markup.withStatus = false;
    ios::buildBackup(world.vault + "/markup", sampleFiles(3), markup);
    fs::create_directories(world.vault + "/legacy");
    // One byte in each file is enough to stand for an old-style backup; neither is a readable
    // manifest.
    std::ofstream(world.vault + "/legacy/Manifest.mbdb") << "x";
    std::ofstream(world.vault + "/legacy/Manifest.plist") << "x";
    // Lies outside the vault, so it is listed after being picked and not by the first discovery.
    const std::string other = work + "/home/Elsewhere/picked";
    ios::buildBackup(other, sampleFiles(250));

    auto page = world.page();
    page->show();
    spin([&] { return page->store().discovered() && page->store().sizes().size() >= 3; });
    settle(1000);
    shot(*page, dir, "page-table-with-sizes");

    fs::create_directories(work + "/home/Empty");
    // Holds no backup, so picking it leads to the error state.
    world.panelAnswer = QString::fromStdString(work + "/home/Empty");
    page->store().pickBackupFolder();
    spin([&] { return !page->store().picking(); });
    settle();
    shot(*page, dir, "page-open-error");
    // A folder holding a backup: listed in front and remembered.
    world.panelAnswer = QString::fromStdString(work + "/home/Elsewhere");
    // The panel answers with the parent folder, Elsewhere, while the backup lies one level down in
    // picked.
    page->store().pickBackupFolder();
    spin([&] { return !page->store().picking(); });
    settle();
    shot(*page, dir, "page-chosen-folder");

    // The password sheet: open, then a wrong password.
    for (const auto& info : page->store().backups())
        if (info.encrypted) page->store().begin(info);
    // Opening an encrypted backup brings up the password sheet first; the browser follows once it
    // is unlocked.
    spin([&] { return page->unlockSheet() != nullptr; });
    settle();
    shot(*page->unlockSheet(), dir, "sheet-open");
    page->unlockSheet()->field()->setText(QStringLiteral("wrong"));
    page->unlockSheet()->submit();
    // A wrong password leaves the sheet open, and the picture below is taken from it.
    spin([&] { return !page->store().unlocking(); });
    settle();
    shot(*page->unlockSheet(), dir, "sheet-error");
    page->unlockSheet()->field()->setText(QStringLiteral("correct horse"));
    page->unlockSheet()->submit();
    spin([&] { return page->browser() != nullptr && !page->store().listing(); });
    settle(600);
    shot(*page, dir, "browser-encrypted");
    // Verifying an encrypted backup asks for the password again. The sheet is rejected after its
    // picture, so no verification runs here.
    page->store().beginVerify();
    spin([&] { return page->unlockSheet() != nullptr; });
    settle();
    shot(*page->unlockSheet(), dir, "sheet-verify");
    page->unlockSheet()->reject();
    page->store().close();
    settle();

    // The picked big backup: a category, a search, an export, verification notices.
    for (const auto& info : page->store().backups())
        if (info.path == other) page->store().begin(info);
    spin([&] { return page->browser() != nullptr && !page->store().listing(); });
    settle(600);
    shot(*page, dir, "browser-all-files");
    // The button is found by its object name, so renaming it in the browser needs the same change
    // here; findChild() returns null when nothing matches.
    page->browser()->findChild<QAbstractButton*>(QStringLiteral("category-photos"))->click();
    spin([&] { return !page->store().listing(); });
    settle(300);
    page->browser()->fileTable()->selectRow(0);
    // selectRow() replaces the selection, so the second row is added with Select and Rows to leave
    // two whole rows selected for the export.
    page->browser()->fileTable()->selectionModel()->select(page->browser()->fileTable()->model()->index(1, 0),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    fs::create_directories(work + "/home/Exported");
    // The export asks for its target through the same scripted panel, which must now answer with
    // this folder.
    world.panelAnswer = QString::fromStdString(work + "/home/Exported");
    page->browser()->findChild<QAbstractButton*>(QStringLiteral("exportSelected"))->click();
    spin([&] { return !page->store().exporting(); });
    settle(300);
    shot(*page, dir, "browser-category-export");
    // sampleFiles() makes .JPG and .txt files and no videos, so this category comes up empty.
    page->browser()->findChild<QAbstractButton*>(QStringLiteral("category-videos"))->click();
    spin([&] { return !page->store().listing(); });
    settle(300);
    shot(*page, dir, "browser-absent-category");
    // The backup is not encrypted, so verification starts without a sheet.
    page->store().beginVerify();
    spin([&] { return !page->store().verifying(); });
    settle(300);
    shot(*page, dir, "browser-verify-ok");
    fs::remove_all(other + "/00");
    fs::remove_all(other + "/0a");
    // Backup content lies in folders named by two hex digits. Removing those and leaving the
    // manifest files keeps the list of files while their content is missing, which the second
    // verification reports.
    for (const auto& entry : fs::directory_iterator(other))
        if (entry.is_directory() && entry.path().filename().string().size() == 2) fs::remove_all(entry.path());
    page->store().beginVerify();
    spin([&] { return !page->store().verifying(); });
    settle(300);
    shot(*page, dir, "browser-verify-problems");
    page->store().close();
    settle(300);
    shot(*page, dir, "page-after-close");
    // Measuring or listing tasks may still be running; both pools finish before the page and World
    // are destroyed.
    orvel::platform::WorkerPool::shared().waitForIdle();
    app::DevicesStore::sizePool()->waitForIdle();
    return 0;
}
