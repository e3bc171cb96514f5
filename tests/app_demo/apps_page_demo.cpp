// The Apps page over a generated home (Mac bundles, AppImages, a Flatpak app,
// leftovers and installers), in each of its states.
//   apps_page_demo --screenshots DIR   one PNG per state, offscreen
//   apps_page_demo                     interactive, on the generated home
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "app/pages/apps/app_icon_cache.h"
#include "app/pages/apps/app_inspector.h"
#include "app/pages/apps/apps_page.h"
#include "app/shell/workspace.h"
#include "demo_support.h"
#include "design/orvel_button.h"
#include "design/palette.h"
#include "design/search_field.h"
#include "design/theme_environment.h"
#include "platform/imaging/image_helper.h"
#include "support_images/test_icons.h"
#include "support_images/test_images.h"

using namespace orvel;
namespace fs = std::filesystem;

using test::demo::spin;

namespace {

// Stands in for the desktop: reveals and copies are printed, and every request to open something
// is answered with false, so clicking around the page launches nothing.
class PrintingWorkspace : public app::Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList& paths) override {
        for (const auto& p : paths) std::cout << "reveal " << p.toStdString() << "\n";
    }
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString& text) override { std::cout << "copy " << text.toStdString() << "\n"; }
};

// Creates the missing parent folders and writes size copies of fill. The content is built in
// memory first, so the largest file here briefly takes 140 MB. A size of 0 leaves an empty file.
void write(const std::string& path, size_t size, char fill = 'x') {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// A round badge of one colour on a clear square, as an icon file would hold it.
std::string badge(int side, test::images::Rgba colour) {
    return test::images::png(side, side, [side, colour](int x, int y) {
        // Measures from the pixel's centre so the disc is symmetrical: with side 128, x = 0 gives
        // -63.5 and x = 127 gives 63.5. The limit 128 * 128 / 4.4 is about 3724, a radius of 61
        // pixels, which leaves a thin clear margin.
        const double dx = x - side / 2.0 + 0.5, dy = y - side / 2.0 + 0.5;
        return dx * dx + dy * dy < side * side / 4.4 ? colour : test::images::Rgba{0, 0, 0, 0};
    });
}

// Lays out the smallest bundle the demo needs: an Info.plist and an executable of size bytes. The
// name serves as display name, executable key and file name alike, so the three agree. Texts go
// into the XML unescaped, so they must hold no markup characters.
void bundle(const std::string& path, const std::string& id, const std::string& name, const std::string& version,
            size_t size, std::optional<test::images::Rgba> icon = std::nullopt) {
    fs::create_directories(path + "/Contents/MacOS");
    std::string keys = "<key>CFBundleIdentifier</key><string>" + id + "</string><key>CFBundleName</key><string>" +
                       name + "</string><key>CFBundleExecutable</key><string>" + name + "</string>";
    // An empty version leaves the key out altogether, which gives the page an app without a
    // version, as with Mail Helper.
    if (!version.empty()) keys += "<key>CFBundleShortVersionString</key><string>" + version + "</string>";
    if (icon) {
        keys += "<key>CFBundleIconFile</key><string>AppIcon</string>";
        fs::create_directories(path + "/Contents/Resources");
        std::ofstream(path + "/Contents/Resources/AppIcon.icns", std::ios::binary)
            << test::images::icns({{"ic07", badge(128, *icon)}, {"ic08", badge(256, *icon)}});
    }
    std::ofstream(path + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" << keys << "</dict></plist>";
    write(path + "/Contents/MacOS/" + name, size);
}

void shot(QWidget& widget, const QString& dir, const char* name) {
    test::demo::shot(widget, dir, name, 150);
}

// Each seam of the store can be held until the demo lets it go.
struct Holds {
    // The main thread sets and clears these flags while store work polls them, hence atomics.
    // waitFor blocks its caller, so the held calls must run on another thread: on the main thread
    // they would wait for a release that could never come.
    std::atomic<bool> scan{false}, leftovers{false}, measure{false}, remove{false};
    static void waitFor(const std::atomic<bool>& held) {
        while (held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

} // namespace

int main(int argc, char** argv) {
    // Has to stay first. The program can also be started as the image helper, and such a process
    // must leave before the lines below wipe the generated home that the page is showing.
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    const bool screenshots = argc == 3 && std::string(argv[1]) == "--screenshots";
    const std::string work = QDir::tempPath().toStdString() + "/orvel-apps-demo";
    // The folder has the same path on every run, so whatever an earlier run left is cleared before
    // the new home is built.
    fs::remove_all(work);
    const std::string home = work + "/home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("ORVEL_SETTINGS_FILE", (work + "/settings.json").c_str(), 1);
    // Created only after the variables above are set, so that paths looked up from here on lead to
    // the generated home and settings file.
    QApplication application(argc, argv);

    // The bundles differ on purpose: Sketchbook has a version, an icon and leftovers, Mail Helper
    // has neither version nor icon, Disk Tool sits one folder deeper, and Safari carries an Apple
    // identifier for the locked state.
    const std::string apps = home + "/Applications";
    bundle(apps + "/Sketchbook.app", "com.example.sketchbook", "Sketchbook", "4.2.1", 48'000'000,
           test::images::Rgba{230, 120, 40, 255});
    bundle(apps + "/Mail Helper.app", "org.example.mailhelper", "Mail Helper", "", 6'000'000);
    bundle(apps + "/Utilities/Disk Tool.app", "com.example.disktool", "Disk Tool", "1.0", 2'500'000,
           test::images::Rgba{60, 140, 220, 255});
    bundle(apps + "/Safari.app", "com.apple.Safari", "Safari", "17.4", 12'000'000);
    write(apps + "/Krita-5.2.2-x86_64.AppImage", 140'000'000);
    write(home + "/.local/bin/obsidian.AppImage", 95'000'000);
    write(home + "/.local/share/flatpak/app/org.example.Paint/x86_64/stable/files/bin/paint", 60'000'000);
    // Written empty just to create the folders, because the stream below can't create them itself;
    // it then fills the same file.
    write(home + "/.local/share/flatpak/app/org.example.Paint/current/active/export/share/applications/"
                 "org.example.Paint.desktop",
          0);
    std::ofstream(home + "/.local/share/flatpak/app/org.example.Paint/current/active/export/share/applications/"
                         "org.example.Paint.desktop")
        << "[Desktop Entry]\nName=Paint Studio\n";
    const std::string paintIcon = home + "/.local/share/flatpak/app/org.example.Paint/current/active/export/share/"
                                         "icons/hicolor/128x128/apps/org.example.Paint.png";
    fs::create_directories(fs::path(paintIcon).parent_path());
    std::ofstream(paintIcon, std::ios::binary) << badge(128, {150, 70, 200, 255});
    // Krita integrated by an AppImage tool: a desktop entry and its icon.
    fs::create_directories(home + "/.local/share/applications");
    // Exec holds the full path of the AppImage written above, which ties the entry to that file,
    // and Icon=krita is the base name of the krita.png below.
    std::ofstream(home + "/.local/share/applications/appimagekit-krita.desktop")
        << "[Desktop Entry]\nName=Krita\nExec=\"" << apps << "/Krita-5.2.2-x86_64.AppImage\" %F\nIcon=krita\n";
    fs::create_directories(home + "/.local/share/icons/hicolor/256x256/apps");
    std::ofstream(home + "/.local/share/icons/hicolor/256x256/apps/krita.png", std::ios::binary)
        << badge(256, {40, 170, 90, 255});
    // Sketchbook's traces are named in different ways: by identifier, by plain name, by identifier
    // behind a team prefix, and as installers of the current version 4.2.1 and of an older 4.0.
    write(home + "/Library/Caches/com.example.sketchbook/cache.db", 22'000'000);
    write(home + "/Library/Preferences/com.example.sketchbook.plist", 4000);
    write(home + "/Library/Application Support/Sketchbook/brushes.bin", 9'000'000);
    write(home + "/Library/Group Containers/TEAM42.com.example.sketchbook/shared.db", 1'200'000);
    write(home + "/Downloads/Sketchbook-4.2.1.dmg", 51'000'000);
    write(home + "/Desktop/sketchbook_4.0.zip", 38'000'000);
    write(home + "/.var/app/org.example.Paint/config/settings", 300'000);

    // The wrapped calls below keep a reference to this, so it is declared before the pages and is
    // destroyed after them.
    Holds holds;
    const apps::AppScanner scanner(home);
    app::AppsStoreDeps deps = app::AppsStoreDeps::system();
    // Copied before deps.remove is replaced, so that the wrapper can still reach the real removal
    // once its hold is released.
    auto realRemove = deps.remove;
    deps.scan = [&holds, scanner] {
        Holds::waitFor(holds.scan);
        return scanner.scan();
    };
    deps.leftovers = [&holds, scanner](const apps::InstalledApp& a) {
        Holds::waitFor(holds.leftovers);
        return scanner.leftovers(a);
    };
    deps.remove = [&holds, realRemove](const std::vector<std::string>& paths, const apps::RemovalReceipt& receipt) {
        Holds::waitFor(holds.remove);
        return realRemove(paths, receipt);
    };
    PrintingWorkspace workspace;
    std::unique_ptr<app::AppIconCache> icons(app::AppIconCache::forHome(home));
    // No hold is ever set on this path, so the wrapped calls go straight through.
    if (!screenshots) {
        auto page = std::make_unique<app::AppsPage>(app::AppsStore::make(std::move(deps)), workspace, *icons, nullptr);
        page->resize(1400, 900);
        page->show();
        return application.exec();
    }

    const QString dir = QString::fromLocal8Bit(argv[2]);
    // Set before the page exists; otherwise the scan could finish ahead of the first picture.
    holds.scan = true;
    auto page = std::make_unique<app::AppsPage>(app::AppsStore::make(deps), workspace, *icons, nullptr);
    design::setEnvironmentPalette(page.get(), design::Palette::light());
    page->resize(1400, 860);
    page->show();
    auto& store = page->store();
    shot(*page, dir, "first-visit");

    // Leftovers are held before the scan is released. In the other order the store could be past
    // measuring by the time the picture is taken.
    holds.leftovers = true;
    holds.scan = false;
    spin([&] { return !store.loading(); });
    shot(*page, dir, "measuring");
    holds.leftovers = false;
    spin([&] { return !store.measuring(); });
    // The apps' own icons come from an image helper, which may take a moment to start.
    spin([&] {
        // The cache hands out the generic icon until the app's own is ready, so a different cache
        // key means the real one has arrived.
        return icons->icon(apps + "/Sketchbook.app").cacheKey() !=
               app::AppIconCache::generic().cacheKey();
    });
    shot(*page, dir, "measured");

    page->search()->lineEdit()->setText(QStringLiteral("no such app"));
    shot(*page, dir, "no-match");
    page->search()->lineEdit()->clear();

    // With the lookup held, no receipt can arrive, which keeps the inspector in its pending state
    // for the picture.
    holds.leftovers = true;
    store.select(apps + "/Sketchbook.app");
    shot(*page, dir, "inspector-pending");
    holds.leftovers = false;
    spin([&] { return store.receipt().has_value(); });
    store.toggle(home + "/Desktop/sketchbook_4.0.zip");
    shot(*page, dir, "inspector-ready");
    store.setConfirming(true);
    shot(*page, dir, "confirming");
    // Held before remove() is called, so the move can't complete before it is pictured.
    holds.remove = true;
    store.remove();
    shot(*page, dir, "moving");
    holds.remove = false;
    // Waits for loading and measuring too, so the picture doesn't catch a list that is still being
    // refilled.
    spin([&] { return !store.removing() && !store.loading() && !store.measuring(); });
    shot(*page, dir, "outcome-success");

    store.select(apps + "/Safari.app");
    spin([&] { return store.receipt().has_value(); });
    shot(*page, dir, "locked-system");
    store.select(home + "/.local/share/flatpak/app/org.example.Paint");
    spin([&] { return store.receipt().has_value(); });
    shot(*page, dir, "flatpak");

    // Partly and not at all: a leftover that vanished after it was found fails.
    store.select(apps + "/Mail Helper.app");
    spin([&] { return store.receipt().has_value(); });
    write(home + "/Library/Caches/org.example.mailhelper/x", 1000);
    // Clearing the selection makes the next select a real change, so the leftovers are looked up
    // again. Waiting for two lines, the bundle and the new cache folder, rules out the earlier
    // receipt, which was made before that folder existed.
    store.select(std::nullopt);
    store.select(apps + "/Mail Helper.app");
    spin([&] { return store.receipt().has_value() && store.lines().size() == 2; });
    // Deleted after the receipt lists it and before the removal runs: the bundle can still be
    // moved but this path can't, which gives the partial outcome.
    fs::remove_all(home + "/Library/Caches/org.example.mailhelper");
    store.remove();
    spin([&] { return !store.removing() && !store.loading() && !store.measuring(); });
    shot(*page, dir, "outcome-warning");
    write(home + "/Library/Caches/com.example.disktool/x", 1000);
    store.select(apps + "/Utilities/Disk Tool.app");
    spin([&] { return store.receipt().has_value(); });
    // Switches the bundle's own line off, so the cache folder is the only path left to remove. As
    // it is deleted next, nothing succeeds and the outcome is a full failure.
    store.toggle(apps + "/Utilities/Disk Tool.app");
    fs::remove_all(home + "/Library/Caches/com.example.disktool");
    store.remove();
    spin([&] { return !store.removing(); });
    shot(*page, dir, "outcome-danger");

    // An empty home.
    fs::remove_all(apps);
    // The AppImage in .local/bin and the Flatpak app lie outside Applications, so they must go as
    // well before the page can be empty.
    fs::remove_all(home + "/.local/bin");
    fs::remove_all(home + "/.local/share/flatpak");
    // A new page with a store of its own scans the emptied home from the start, so nothing from
    // the earlier states shows.
    auto empty = std::make_unique<app::AppsPage>(app::AppsStore::make(deps), workspace, *icons, nullptr);
    design::setEnvironmentPalette(empty.get(), design::Palette::light());
    empty->resize(1400, 860);
    empty->show();
    spin([&] { return !empty->store().loading(); });
    shot(*empty, dir, "no-apps");
    return 0;
}
