#pragma once
// Which paths an app removal may ever touch. Judged when leftovers are found
// and again right before each move, both as written and as its links resolve:
// a path must have an allowed shape both ways.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "apps/installed_app.h"

namespace orvel::apps {

struct RemovalPolicy {
    std::string home;
    std::vector<std::string> applicationRoots;
    SystemFolders systemFolders;

    // The home is taken through standardize ("/home/u/" reads "/home/u").
    // Without roots: the system Applications folder, then ~/Applications.
    explicit RemovalPolicy(const std::string& home, std::optional<std::vector<std::string>> roots = std::nullopt,
                           SystemFolders systemFolders = {});

    // Folders of ~/Library whose direct children may be leftovers.
    static constexpr std::array<const char*, 9> libraryFolders{
        "Caches", "Containers",   "Preferences",     "Application Support", "Logs", "Saved Application State",
        "WebKit", "HTTPStorages", "Group Containers"};
    // The same on Linux, below the home folder.
    static constexpr std::array<const char*, 5> linuxDataFolders{".config", ".local/share", ".local/state", ".cache",
                                                                 ".var/app"};
    // Folders below the home that the desktop and its programs share: never
    // an app's leftover, nor is anything that holds one of them.
    static constexpr std::array<const char*, 30> sharedFolders{".local/share/flatpak",
                                                               ".local/share/keyrings",
                                                               ".local/share/Trash",
                                                               ".local/share/applications",
                                                               ".local/share/icons",
                                                               ".local/share/fonts",
                                                               ".local/share/mime",
                                                               ".local/share/themes",
                                                               ".local/share/sounds",
                                                               ".local/share/systemd",
                                                               ".local/share/gvfs-metadata",
                                                               ".local/share/recently-used.xbel",
                                                               ".local/share/backgrounds",
                                                               ".local/share/xdg-desktop-portal",
                                                               ".local/share/Orvel",
                                                               ".config/autostart",
                                                               ".config/systemd",
                                                               ".config/gtk-3.0",
                                                               ".config/gtk-4.0",
                                                               ".config/dconf",
                                                               ".config/fontconfig",
                                                               ".config/environment.d",
                                                               ".config/menus",
                                                               ".config/user-dirs.dirs",
                                                               ".config/mimeapps.list",
                                                               ".config/Orvel",
                                                               ".config/pulse",
                                                               ".cache/flatpak",
                                                               ".cache/thumbnails",
                                                               ".cache/fontconfig"};
    // Where an integration tool leaves an AppImage's launcher and its icons.
    static constexpr const char* launcherFolder = ".local/share/applications";
    static constexpr const char* iconFolder = ".local/share/icons";
    static constexpr std::array<const char*, 4> iconExtensions{"png", "svg", "svgz", "xpm"};
    // Folders below the home holding AppImages besides the application roots.
    static constexpr std::array<const char*, 2> appImageFolders{".local/bin", "Downloads"};
    static constexpr std::array<const char*, 4> installerExtensions{"dmg", "pkg", "mpkg", "zip"};

    // The roots an app scan lists by default for this home.
    static std::vector<std::string> defaultRoots(const std::string& home, const SystemFolders& systemFolders);

    bool isAllowed(const std::string& path) const;
    // The same, the path's real place given: `real` is the path with its
    // folders resolved (as a move will reach it); only a final link is
    // resolved further.
    bool isAllowed(const std::string& path, const std::string& real) const;
    // Absolute, not "/", no trailing "/", no NUL, no empty, "." or ".." piece.
    static bool isCleanAbsolute(const std::string& path);
    // Whether the path has an allowed shape for this home and these roots;
    // text only.
    static bool matches(const std::string& path, const std::string& home, const std::vector<std::string>& roots);
};

// "x.AppImage" in any case.
bool isAppImageName(const std::string& name);

} // namespace orvel::apps
