/*
 * Fills a fake home with caches, logs, installers, developer tool data and trash, then returns the
 * detector and candidate ids expected from it. The files and the list are kept in step by hand: a
 * path changed above needs its id changed below. Sizes come from reserved blocks, so the home is
 * quick to build.
 */
#include "reclaim/support/linux_home.h"

#include <chrono>

#include "reclaim/support/detector_fixture.h"

namespace orvel::test {

namespace {

constexpr int64_t MiB = 1024 * 1024;

} // namespace

std::vector<LinuxItem> plantLinuxHome(FakeHome& home) {
    // 400 days back, taken once so that the aged files share one time.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
    auto big = [&](const std::string& relative) { allocate(home.path(relative), 2 * MiB); };
    // The times are set after the file is made, since allocating it would stamp it with the
    // present.
    auto aged = [&](const std::string& relative) {
        big(relative);
        setTimes(home.path(relative), old, old);
    };
    // Desktop caches, the Flatpak app's cache, the session's logs.
    big(".cache/thumbnails/large/a.png");
    aged(".var/app/org.gimp.GIMP/cache/gegl/swap"); // not opened for a year
    aged(".var/app/org.gimp.GIMP/config/GIMP/gimprc");
    big(".xsession-errors");
    big(".local/state/wireplumber/run.log");
    // App data, explained, never offered.
    big(".local/share/gnome-shell/application_state");
    // Installers left in Downloads.
    aged("Downloads/code_1.85_amd64.deb");
    aged("Downloads/Obsidian-1.4.AppImage");
    // Developer tools.
    big(".config/Code/CachedData/abc/x.bin");
    big(".config/Code/logs/20240101/main.log");
    big(".cache/JetBrains/IntelliJIdea2023.3/caches/x");
    big(".cache/yarn/v6/pkg.tgz");
    big(".local/share/pnpm/store/v3/files/00/a");
    big("go/pkg/mod/cache/download/x.zip");
    big(".cache/go-build/00/a-d");
    big(".m2/repository/org/x/1.0/x.jar");
    big(".cache/ccache/0/a.o");
    big(".npm/_cacache/content-v2/sha512/a");
    big("Android/Sdk/system-images/android-34/google_apis/x86_64/system.img");
    big(".android/avd/Pixel_7.avd/userdata.img");
    // The small description file that goes with the Pixel_7.avd folder; the expected id names the
    // folder, not this file.
    home.file(".android/avd/Pixel_7.ini", 64);
    big(".local/share/containers/storage/overlay/a/diff/x");
    big(".local/share/docker/overlay2/a/diff/x");
    // Things already thrown away.
    big(".local/share/Trash/files/old.iso");
    // A trashed item has its details in info under the same name plus .trashinfo, so the two names
    // must match.
    home.file(".local/share/Trash/info/old.iso.trashinfo", 64);
    // Rows and planted files do not match one to one. The Flatpak app is expected twice, as a
    // cache and as an app, and .config/Code both as a cache and as an explained space. Many ids
    // end in the planted folder's name or relative path, such as android-34/google_apis/x86_64
    // below system-images.
    return {
        {"system.caches", "cache:xdg:thumbnails"},
        {"system.caches", "cache:flatpak:org.gimp.GIMP"},
        {"system.logs", "logs.session"},
        {"system.downloads", "downloads.old.deb"},
        {"system.downloads", "downloads.old.appimage"},
        {"system.trash", "trash.user"},
        {"system.apps", "app:flatpak:org.gimp.GIMP"},
        {"system.explainer", "space:.config/Code"},
        {"system.explainer", "space:.local/share/gnome-shell"},
        {"dev.globalcaches", "cache.vscode"},
        {"dev.globalcaches", "cache.jetbrains"},
        {"dev.globalcaches", "cache.gomod"},
        {"dev.globalcaches", "cache.maven"},
        {"dev.globalcaches", "cache.ccache"},
        {"dev.globalcaches", "android.sysimage:android-34/google_apis/x86_64"},
        {"dev.globalcaches", "android.avd:Pixel_7.avd"},
        {"dev.node", "node.yarn.cache"},
        {"dev.node", "node.pnpm.store"},
        {"dev.node", "node.npm.cache"},
        {"deep.dotcache", "deep.dotcache:go-build"},
        {"deep.containers", "deep.podman"},
        {"deep.containers", "deep.docker.rootless"},
    };
}

} // namespace orvel::test
