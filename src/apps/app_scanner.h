#pragma once
// Lists the apps installed for the user and describes each: Mac bundles in
// the Applications folders (and one folder below), AppImages there and in
// ~/.local/bin and ~/Downloads, and the user's Flatpak apps. Finds what an app
// left outside itself. Nothing here fails: whatever cannot be read is left out.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/installed_app.h"
#include "apps/removal_policy.h"
#include "platform/cancel_flag.h"
#include "platform/property_list.h"

namespace orvel::apps {

// Flatpak's application-id form: at least three dot-separated elements of
// ASCII letters, digits, "_" and "-", none empty or starting with a digit.
bool isFlatpakId(const std::string& name);

// A place where an app may have left something, before a policy judges it.
struct LeftoverPlace {
    std::string path;
    std::string label;
    // An installer counts by its logical size; other places by their blocks,
    // measured once allowed.
    std::optional<int64_t> sizeBytes = std::nullopt;
    bool operator==(const LeftoverPlace&) const = default;
};

class AppScanner {
public:
    using LastUsed = std::function<std::optional<TimePoint>(const std::string& appPath)>;

    // Without roots: the system Applications folder and ~/Applications, and
    // the Linux places (AppImage folders, user Flatpak apps). Given roots are
    // the only places searched. The home is taken through standardize.
    explicit AppScanner(const std::string& home, std::optional<std::vector<std::string>> roots = std::nullopt,
                        LastUsed lastUsed = spotlightLastUsed, SystemFolders systemFolders = {});

    std::string home;
    std::vector<std::string> roots;
    LastUsed lastUsed;
    SystemFolders systemFolders;
    // Folders whose direct AppImages are apps too (beside the roots).
    std::vector<std::string> appImageFolders;
    // The folder of the user's Flatpak apps; empty for none.
    std::string flatpakApps;
    // Where the running test reads processes.
    std::string procRoot = "/proc";

    // Every app found, largest first; equal sizes keep the listing order.
    // A cancelled scan answers what it described so far.
    std::vector<InstalledApp> scan(platform::CancelFlag cancel = {}) const;
    std::vector<std::string> appPaths() const;
    InstalledApp describe(const std::string& appPath) const;
    // With no policy, the one of this scanner's home, roots and Mac places:
    // the places of the steps below that suit the app, in their order, each
    // once, that the policy allows, that exist and that hold no installed app.
    // None for an app without a bundle id (AppImages aside), a system app or
    // an Apple one.
    std::vector<AppLeftover> leftovers(const InstalledApp& app,
                                       const std::optional<RemovalPolicy>& policy = std::nullopt) const;
    // The steps of leftovers(), over the disk as it is, no policy applied.
    // An AppImage's launchers (regular files), each followed by its icons.
    std::vector<LeftoverPlace> launcherPlaces(const std::string& appImage) const;
    // A Flatpak app's data folders by its id.
    std::vector<LeftoverPlace> flatpakPlaces(const std::string& id) const;
    // A bundle's places in ~/Library by its id and, when one is given that
    // names no subfolder, its CFBundleName.
    std::vector<LeftoverPlace> libraryPlaces(const std::string& id, const std::optional<std::string>& name) const;
    // The entries of ~/Library/Group Containers named the id or ending with
    // "." and the id, in name order.
    std::vector<LeftoverPlace> sharedContainers(const std::string& id) const;
    // The regular files of ~/Downloads, then of ~/Desktop, named like an
    // installer of the app (AppsLogic::installerMatches), in name order.
    std::vector<LeftoverPlace> installers(const std::string& appName) const;
    RemovalPolicy policy() const;
    // The picture that shows the app: a bundle's CFBundleIconFile in its
    // Resources (".icns" added to a name without one), a Flatpak app's
    // exported PNG, an AppImage's icon named by the desktop entry that
    // starts it. None when there is none; the file is not read here.
    std::optional<std::string> iconFile(const InstalledApp& app) const;
    // The desktop entries in ~/.local/share/applications whose Exec starts the
    // AppImage or whose TryExec names it, as an integration tool leaves them:
    // the file as listed (a link's target is another file), and no entry that
    // names a second AppImage too.
    std::vector<std::string> launchers(const std::string& appImage) const;
    // The icon files of the user's icon folders a launcher's Icon names (a
    // path, or a theme name in every theme and size), less each file another
    // desktop entry's Icon reaches, whichever way either names it.
    std::vector<std::string> launcherIcons(const std::string& launcher) const;
    // A Flatpak app's own data: ~/.var/app/<id>.
    std::string flatpakData(const std::string& id) const;
    // Where an app's picture may come from besides its own folder: the icon
    // theme and pixmap folders and Flatpak's exported icons.
    std::vector<std::string> iconFolders() const;

    static std::optional<platform::PlistValue::Dictionary> plist(const std::string& appPath);
    static std::optional<std::string> bundleIdentifier(const std::string& appPath);
    // Allocated bytes of the regular files at or below the path (a link at
    // the top followed, inner ones not, every hard link counted); 0 for none.
    static int64_t allocatedSize(const std::string& path);
    static bool isRunning(const std::string& appPath, const std::string& procRoot = "/proc");
    // When the app was last opened: its executable's access time; none when unknown.
    static std::optional<TimePoint> spotlightLastUsed(const std::string& appPath);
    // The newest modification of a file below the folder; none without one.
    static std::optional<TimePoint> newestChange(const std::string& folder);

private:
    void collect(const std::string& folder, int depth, std::vector<std::string>& into) const;
    InstalledApp describeFlatpak(const std::string& path) const;
    std::vector<AppLeftover> judged(const std::vector<LeftoverPlace>& places, const RemovalPolicy& rules,
                                    const InstalledApp& app) const;
};

} // namespace orvel::apps
