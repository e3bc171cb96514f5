/*
 * Decides from a path's text and from where its links lead whether an app removal may touch it.
 * isAllowed first refuses malformed paths and the system prefix, then asks matches twice: once for
 * the path as written against the home and roots as written, once for the resolved path against
 * the resolved home and roots. matches itself never reads the disk, so its answer is only as good
 * as the paths it is given.
 */
#include "apps/removal_policy.h"

#include <algorithm>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "reclaim/system/system_detectors.h"

namespace orvel::apps {

namespace {

// Links resolved as far as the path exists; the rest kept as written, so a
// missing system Applications folder still has an answer.
std::string resolved(const std::string& path) {
    return platform::resolveExistingPart(platform::standardize(path));
}

// An app may sit in a root or one folder below it: with root "/Applications", both
// "/Applications/X.app" and "/Applications/Tools/X.app" pass, but nothing deeper does.
bool inRoot(const std::string& parent, const std::vector<std::string>& roots) {
    const std::string grandparent = platform::parentPath(parent);
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& root) { return parent == root || grandparent == root; });
}

} // namespace

// ".AppImage" alone is 9 characters, so a longer name has something before the extension.
bool isAppImageName(const std::string& name) {
    return name.size() > 9 && platform::lowerExtension(name) == "appimage";
}

RemovalPolicy::RemovalPolicy(const std::string& home_, std::optional<std::vector<std::string>> roots,
                             SystemFolders systemFolders_)
    : home(platform::standardize(home_)), systemFolders(std::move(systemFolders_)) {
    // Set in the body because systemFolders is declared after applicationRoots and would not be
    // built yet in the initializer list. A given but empty list counts as given and leaves no
    // roots.
    applicationRoots = roots ? std::move(*roots) : defaultRoots(home, systemFolders);
}

std::vector<std::string> RemovalPolicy::defaultRoots(const std::string& home, const SystemFolders& systemFolders) {
    return {systemFolders.applications, platform::joinPath(platform::standardize(home), "Applications")};
}

bool RemovalPolicy::isCleanAbsolute(const std::string& path) {
    return path.starts_with('/') && platform::hasPlainComponents(std::string_view(path).substr(1));
}

bool RemovalPolicy::matches(const std::string& path, const std::string& home, const std::vector<std::string>& roots) {
    for (const char* shared : sharedFolders) {
        const std::string folder = home + "/" + shared;
        // Refuses a shared folder and whatever holds one, such as "~/.config" itself. Items inside
        // a shared folder go on to the rules below, which is how launchers and icons can still
        // pass.
        if (path == folder || platform::isInside(folder, path)) return false;
    }
    const std::string name = platform::lastComponent(path);
    const std::string parent = platform::parentPath(path);
    const auto oneOf = [](const auto& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    // An AppImage's launcher, and an icon file of the user's icon theme folders.
    if (parent == home + "/" + launcherFolder) return name.size() > 8 && name.ends_with(".desktop");
    if (platform::isInside(parent, home + "/" + iconFolder))
        return oneOf(iconExtensions, platform::lowerExtension(name));
    if (name.size() > 4 && name.ends_with(".app") && inRoot(parent, roots)) return true;
    if (isAppImageName(name)) {
        if (inRoot(parent, roots)) return true;
        for (const char* folder : appImageFolders)
            if (parent == home + "/" + folder) return true;
    }
    // Only direct children count: "~/.config/foo" passes, "~/.config/foo/bar" does not.
    for (const char* folder : libraryFolders)
        if (parent == home + "/Library/" + folder) return true;
    for (const char* folder : linuxDataFolders)
        if (parent == home + "/" + folder) return true;
    // AppImages in Downloads were accepted above; on the Desktop they fail here, as their
    // extension is not an installer's.
    if (parent == home + "/Downloads" || parent == home + "/Desktop") {
        const std::string ext = platform::lowerExtension(name);
        return std::find(installerExtensions.begin(), installerExtensions.end(), ext) != installerExtensions.end();
    }
    return false;
}

bool RemovalPolicy::isAllowed(const std::string& path) const {
    return isAllowed(path, path);
}

bool RemovalPolicy::isAllowed(const std::string& path, const std::string& realPlace) const {
    if (!isCleanAbsolute(path)) return false;
    if (platform::isInside(path, systemFolders.system)) return false;
    // Home and roots are resolved too, or a home reached through a link would never match: with
    // "/home" linked to "/var/home", the real path starts with "/var/home".
    const std::string realHome = resolved(home);
    std::vector<std::string> realRoots;
    for (const auto& root : applicationRoots) realRoots.push_back(resolved(root));
    const bool written = matches(path, home, applicationRoots);
    const std::string real = resolved(realPlace);
    if (platform::isInside(real, systemFolders.system) || platform::isInside(real, resolved(systemFolders.system)))
        return false;
    // A link "~/.config/foo" leading to "~/Documents/foo" matches as written but not as resolved,
    // so it is refused.
    return written && matches(real, realHome, realRoots);
}

} // namespace orvel::apps
