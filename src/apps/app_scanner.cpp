/*
 * Finds installed apps, describes each one, and lists the files an app would leave behind. scan
 * takes the paths from appPaths and passes each to describe, which fills an InstalledApp from a
 * property list, a desktop entry or a Flatpak folder. leftovers turns an app's id, name or
 * launchers into candidate paths, and judged keeps those that exist, that the policy allows and
 * that hold no installed app. iconFile gives back a picture's path only after its real place has
 * been checked. The methods share the folders that the constructor sets, and an empty flatpakApps
 * switches Flatpak handling off.
 */
#include "apps/app_scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "apps/apps_logic.h"
#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/running_programs.h"
#include "platform/text.h"
#include "platform/tree_measure.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::apps {

namespace {

// A bundle id with this prefix makes describe mark the app as system, and leftovers offers nothing
// for it.
constexpr const char* kApplePrefix = "com.apple.";

// The folder's names that are valid UTF-8, in byte order (code-point order
// for UTF-8); empty when it cannot be listed.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    platform::DirReader reader(folder, platform::DirReader::Links::follow);
    while (auto entry = reader.next())
        if (platform::Text::isValidUtf8(entry->name)) names.push_back(std::move(entry->name));
    // The order decides results, not just looks: describe and iconFile take the first launcher
    // that has the key they need, so an unsorted listing could change an app's name or icon
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}

bool isFolder(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a folder counts as one; a dangling link or a failed call
    // answers false.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // "Foo.app" gives "Foo" and "a.b.AppImage" gives "a.b"; a name whose only dot comes first,
    // such as ".app", stays whole rather than becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string resolved(const std::string& path) {
    return platform::resolveExistingPart(platform::standardize(path));
}

// The pointer leads into the dictionary, so it is valid only while that dictionary lives; callers
// keep the plist in a local for that reason. A missing key gives null.
const std::string* textOf(const platform::PlistValue::Dictionary& info, const char* key) {
    const auto found = info.find(key);
    return found == info.end() ? nullptr : found->second.string();
}

// The keys of a desktop entry's main group whose values are valid UTF-8 and
// not empty; the first of a key counts.
std::map<std::string, std::string> desktopEntry(const std::string& file) {
    std::map<std::string, std::string> keys;
    const auto read = platform::readOutsideFile(file, 256 * 1024);
    // A failed read looks the same as an entry without keys: callers then find no Exec, Name or
    // Icon and pass the file over.
    if (!read.ok()) return keys;
    bool mainGroup = false;
    size_t start = 0;
    const std::string& text = read.bytes;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = platform::Text::trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.starts_with("[")) {
            // Any other header switches collecting off, so the Exec of a "[Desktop Action ...]"
            // group cannot replace the main one.
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!mainGroup || equals == std::string::npos) continue;
        // Split at the first equals sign: "Exec=env A=1 app" has the key "Exec" and the value "env
        // A=1 app". A translated "Name[de]" is a key of its own, so a lookup of "Name" gets the
        // untranslated text.
        std::string key = platform::Text::trimmed(line.substr(0, equals));
        std::string value = platform::Text::trimmed(line.substr(equals + 1));
        if (!value.empty() && platform::Text::isValidUtf8(value)) keys.try_emplace(std::move(key), std::move(value));
    }
    return keys;
}

std::optional<std::string> keyOf(const std::map<std::string, std::string>& keys, const char* key) {
    const auto found = keys.find(key);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

// Picture files an icon may be read from; anything else is never handed to a decoder.
constexpr std::array<std::string_view, 8> kIconExtensions{"png", "jpg", "jpeg", "xpm", "svg", "svgz", "icns", "ico"};

// The path when it is a regular picture file whose real place lies in one of
// the folders (each taken resolved): an "Icon=/etc/shadow", a link out of a
// theme folder or a FIFO named like a picture gives none.
std::optional<std::string> iconIn(const std::string& path, const std::vector<std::string>& folders) {
    const std::string extension = platform::lowerExtension(platform::lastComponent(path));
    if (std::find(kIconExtensions.begin(), kIconExtensions.end(), extension) == kIconExtensions.end())
        return std::nullopt;
    struct stat info;
    // stat looks through a final link at the target's type without opening it, so a FIFO is turned
    // away before anything could block on reading it.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto real = platform::realPath(path);
    if (!real) return std::nullopt;
    // Both sides are resolved before comparing; otherwise a folder that is itself reached through
    // a link would never match. The path is returned as it was given, not resolved.
    for (const auto& folder : folders)
        if (const auto realFolder = platform::realPath(folder); realFolder && platform::isBelow(*real, *realFolder))
            return path;
    return std::nullopt;
}

// A theme icon name as a PNG in the hicolor sizes of the share folders, the
// sizes a list shows best first, then in the share folders' pixmaps.
std::optional<std::string> themeIconFile(const std::string& name, const std::vector<std::string>& shares,
                                         const std::vector<std::string>& allowed) {
    // The name is about to be joined into paths, so one that is not plain is refused first.
    if (!platform::isPlainName(name)) return std::nullopt;
    static constexpr const char* sizes[] = {"128x128", "256x256", "512x512", "96x96", "64x64", "48x48", "32x32"};
    // Sizes are the inner loop, so an earlier share folder wins over a better size in a later one:
    // a 32x32 in the first beats a 128x128 in the second. The pixmaps folders are tried only after
    // every hicolor size of every share has failed.
    for (const auto& share : shares)
        for (const char* size : sizes)
            if (auto file = iconIn(share + "/icons/hicolor/" + size + "/apps/" + name + ".png", allowed)) return file;
    for (const auto& share : shares)
        if (auto file = iconIn(share + "/pixmaps/" + name + ".png", allowed)) return file;
    return std::nullopt;
}

// The words of an Exec line, double quotes grouping and backslash escaping
// inside them.
std::vector<std::string> execWords(const std::string& exec) {
    // The line "/opt/My App/x.AppImage" %U, with its quotes, becomes two words, /opt/My
    // App/x.AppImage and %U. Quotes may also sit inside a word: a"b c"d is the single word ab cd.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // The bounds test keeps ++i inside the string; a backslash that ends the text falls
            // through to the last branch and is kept as a character.
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            // Setting inWord here makes an empty pair of quotes count as an empty word.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to push it; a quote left open also ends here with what
    // was gathered.
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The program an Exec line starts: its first word, past an "env" and its
// VAR=value settings.
std::string execProgram(const std::string& exec) {
    // For "env A=1 /opt/x.AppImage %U" the index passes env and A=1 and stops at /opt/x.AppImage.
    // A word starting with a slash ends the skipping even if it contains an equals sign, since it
    // is a path. Nothing left gives an empty string, which startsFile ignores.
    const auto words = execWords(exec);
    size_t at = 0;
    if (at < words.size() && (words[at] == "env" || words[at] == "/usr/bin/env")) {
        ++at;
        while (at < words.size() && words[at].find('=') != std::string::npos && !words[at].starts_with('/')) ++at;
    }
    return at < words.size() ? words[at] : std::string();
}

// What a word of a desktop entry (its Exec program or its TryExec) names,
// beside the file: a path names the very file it reaches, a final link not
// followed, so a link to an AppImage is a file of its own.
enum class Named { theFile, otherAppImage, other };

Named namedBy(const std::string& word, const std::string& file, const std::optional<struct stat>& listed) {
    if (word == file) return Named::theFile;
    // Device and inode settle the match when the same file is spelled differently, for example
    // through a linked parent folder. Without a listed stat only the exact text above can match.
    if (word.starts_with('/') && listed) {
        const auto info = platform::lstatPath(word);
        if (info && info->st_dev == listed->st_dev && info->st_ino == listed->st_ino) return Named::theFile;
    }
    // A bare name is looked up on PATH: the file's own name may be it.
    if (word.find('/') == std::string::npos && word == platform::lastComponent(file)) return Named::other;
    return isAppImageName(platform::lastComponent(word)) ? Named::otherAppImage : Named::other;
}

// Whether a desktop entry starts the file: its Exec program or its TryExec
// names it and neither names another AppImage (an entry naming two
// AppImages belongs to neither).
bool startsFile(const std::map<std::string, std::string>& keys, const std::string& file,
                const std::optional<struct stat>& listed) {
    // A match is only noted, because the other key may still name a different AppImage and veto
    // the entry. With Exec on this file, a TryExec of "x.AppImage" under its own name is neutral,
    // while a TryExec of another AppImage gives false.
    bool starts = false;
    for (const char* key : {"Exec", "TryExec"}) {
        const auto value = keyOf(keys, key);
        if (!value) continue;
        const std::string word = std::string_view(key) == "Exec" ? execProgram(*value) : *value;
        if (word.empty()) continue;
        switch (namedBy(word, file, listed)) {
        case Named::theFile: starts = true; break;
        case Named::otherAppImage: return false;
        case Named::other: break;
        }
    }
    return starts;
}

} // namespace

bool isFlatpakId(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    int elements = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        const std::string_view element(name.data() + start, (dot == std::string::npos ? name.size() : dot) - start);
        // An empty element comes from a leading, trailing or doubled dot. A leading digit is
        // refused too, so "org.7zip.App" is no id.
        if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
        for (const char c : element)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return false;
        ++elements;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // "org.example.App" has three elements and passes; "example.App" has two and does not.
    return elements >= 3;
}

AppScanner::AppScanner(const std::string& home_, std::optional<std::vector<std::string>> roots_, LastUsed lastUsed_,
                       SystemFolders systemFolders_)
    : home(platform::standardize(home_)), lastUsed(std::move(lastUsed_)), systemFolders(std::move(systemFolders_)) {
    // Given roots replace the whole default search: the AppImage folders and flatpakApps are not
    // filled in here, and while flatpakApps is empty neither appPaths nor describe takes the
    // Flatpak branch.
    if (roots_) {
        roots = std::move(*roots_);
        return;
    }
    roots = RemovalPolicy::defaultRoots(home, systemFolders);
    for (const char* folder : RemovalPolicy::appImageFolders) appImageFolders.push_back(home + "/" + folder);
    flatpakApps = home + "/.local/share/flatpak/app";
}

RemovalPolicy AppScanner::policy() const {
    return RemovalPolicy(home, roots, systemFolders);
}

// An app is recorded and not entered, so bundles nested inside it are not listed. appPaths starts
// with depth 1: root/x.app and root/tools/x.app are found, root/a/b/x.app is not. The depth also
// bounds the walk when a linked folder leads back to a parent.
void AppScanner::collect(const std::string& folder, int depth, std::vector<std::string>& into) const {
    for (const auto& name : sortedNames(folder)) {
        if (name.starts_with(".")) continue;
        const std::string full = folder + "/" + name;
        if (name.ends_with(".app") || isAppImageName(name))
            into.push_back(full);
        else if (depth > 0 && isFolder(full))
            collect(full, depth - 1, into);
    }
}

std::vector<std::string> AppScanner::appPaths() const {
    std::vector<std::string> found;
    for (const auto& root : roots) collect(root, 1, found);
    // These folders are read one level deep and only for AppImage names, unlike the roots, where
    // collect also takes .app names and looks into subfolders.
    for (const auto& folder : appImageFolders)
        for (const auto& name : sortedNames(folder))
            if (!name.starts_with(".") && isAppImageName(name)) found.push_back(folder + "/" + name);
    // Only a name of Flatpak's application-id form is an app: a stray "Trash",
    // "keyrings" or "--all" folder there names no app, and its "leftovers"
    // would be other programs' folders.
    if (!flatpakApps.empty())
        for (const auto& id : sortedNames(flatpakApps))
            if (isFlatpakId(id) && isFolder(flatpakApps + "/" + id)) found.push_back(flatpakApps + "/" + id);
    // Roots and AppImage folders may overlap, so a repeated path is dropped while the order of
    // first discovery is kept. Paths are compared as text; two spellings of one place stay two
    // entries.
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (auto& path : found)
        if (seen.insert(path).second) unique.push_back(std::move(path));
    return unique;
}

InstalledApp AppScanner::describeFlatpak(const std::string& path) const {
    InstalledApp app;
    app.kind = AppKind::flatpak;
    app.path = path;
    const std::string id = platform::lastComponent(path);
    app.bundleId = id;
    // The entry is read from the active deployment inside the app's own install folder; if it is
    // missing or has no Name, the id serves as the name.
    const auto entry = desktopEntry(path + "/current/active/export/share/applications/" + id + ".desktop");
    app.name = keyOf(entry, "Name").value_or(id);
    // Counts the install folder only; the app's data folder is measured separately when judged
    // lists it as a leftover.
    app.sizeBytes = allocatedSize(path);
    // The app writes its own folder while it runs; its install folder tells nothing.
    app.lastUsedAt = newestChange(flatpakData(id));
    return app; // running stays unknown: its processes live in a sandbox
}

InstalledApp AppScanner::describe(const std::string& appPath) const {
    // Only a path directly below flatpakApps is taken as a Flatpak app, which is the form appPaths
    // produces.
    if (!flatpakApps.empty() && platform::parentPath(appPath) == flatpakApps) return describeFlatpak(appPath);
    InstalledApp app;
    app.path = appPath;
    const std::string fileName = platform::lastComponent(appPath);
    app.kind = isAppImageName(fileName) && !fileName.ends_with(".app") ? AppKind::appImage : AppKind::bundle;
    // A fallback from the file name, so "Foo.AppImage" is "Foo" until a launcher or a property
    // list gives a better one.
    app.name = withoutExtension(fileName);
    if (app.kind == AppKind::appImage) {
        // The launcher an integration tool made names the app as the menu shows it.
        for (const auto& launcher : launchers(appPath)) {
            const auto entry = desktopEntry(launcher);
            const auto name = keyOf(entry, "Name");
            // A launcher without a Name is passed over whole, so name and version come from the
            // same entry.
            if (!name) continue;
            app.name = *name;
            app.version = keyOf(entry, "X-AppImage-Version");
            break;
        }
    }
    if (app.kind == AppKind::bundle) {
        if (const auto info = plist(appPath)) {
            if (const auto* id = textOf(*info, "CFBundleIdentifier"); id && !id->empty()) app.bundleId = *id;
            if (const auto* name = textOf(*info, "CFBundleName")) app.name = *name;
            // The short version string is preferred; CFBundleVersion is consulted only when it is
            // absent.
            if (const auto* v = textOf(*info, "CFBundleShortVersionString"))
                app.version = *v;
            else if (const auto* v = textOf(*info, "CFBundleVersion"))
                app.version = *v;
        }
    }
    const std::string real = resolved(appPath);
    app.sizeBytes = allocatedSize(appPath);
    if (lastUsed) app.lastUsedAt = lastUsed(appPath);
    // Both the written and the resolved path are tested, so a link in a user folder to an app in a
    // system folder still counts as system.
    app.system = (app.bundleId && app.bundleId->starts_with(kApplePrefix)) ||
                 platform::isInside(appPath, systemFolders.system) || platform::isInside(real, systemFolders.system);
    app.running = isRunning(appPath, procRoot);
    return app;
}

std::vector<InstalledApp> AppScanner::scan(platform::CancelFlag cancel) const {
    std::vector<InstalledApp> apps;
    for (const auto& path : appPaths()) {
        // Cancelling takes effect between two apps, and the apps described so far are still sorted
        // and returned.
        if (cancel.isCancelled()) break;
        apps.push_back(describe(path));
    }
    // Largest first; the stable sort keeps apps of equal size, such as several whose size is
    // unknown and stored as 0, in discovery order.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.sizeBytes > b.sizeBytes; });
    return apps;
}

std::vector<AppLeftover> AppScanner::leftovers(const InstalledApp& app,
                                               const std::optional<RemovalPolicy>& given) const {
    // Stays empty for a system app or one without an id, unless it is an AppImage, which is traced
    // through its launchers instead; judged then returns an empty list.
    std::vector<LeftoverPlace> places;
    if (app.kind == AppKind::appImage) {
        places = launcherPlaces(app.path);
    } else if (app.bundleId && !app.system && !app.bundleId->starts_with(kApplePrefix)) {
        const std::string& id = *app.bundleId;
        if (app.kind == AppKind::flatpak) {
            // Checked again because the app comes from the caller and its id is about to become
            // the last part of several paths in the home folder.
            if (isFlatpakId(id)) places = flatpakPlaces(id);
        } else {
            std::optional<std::string> name;
            // Read again from the property list, since app.name may only be the file name.
            // libraryPlaces gets a name only if the bundle states one, while the installer search
            // below falls back to the file name.
            if (const auto info = plist(app.path))
                if (const auto* text = textOf(*info, "CFBundleName")) name = *text;
            places = libraryPlaces(id, name);
            std::ranges::move(sharedContainers(id), std::back_inserter(places));
            std::ranges::move(installers(name ? *name : withoutExtension(platform::lastComponent(app.path))),
                              std::back_inserter(places));
        }
    }
    return judged(places, given ? *given : policy(), app);
}

std::vector<AppLeftover> AppScanner::judged(const std::vector<LeftoverPlace>& places, const RemovalPolicy& rules,
                                            const InstalledApp& app) const {
    // Returns before appPaths, which would list every app folder for nothing.
    if (places.empty()) return {};
    // A folder that holds this app or another one is never a leftover.
    std::vector<std::string> installed = appPaths();
    // The app may lie outside the scanned folders, so its own path is added to those that must not
    // be swallowed by a leftover.
    installed.push_back(app.path);
    std::vector<AppLeftover> found;
    std::set<std::string> seen;
    for (const auto& place : places) {
        // Candidates may repeat, for example when a bundle's name equals its id and both give the
        // same Application Support folder; the first one wins, label included. lexists looks at
        // the entry itself, so a dangling link can still be listed.
        if (!seen.insert(place.path).second || !rules.isAllowed(place.path) || !platform::lexists(place.path)) continue;
        if (std::any_of(installed.begin(), installed.end(),
                        [&](const std::string& appPath) { return platform::isInside(appPath, place.path); }))
            continue;
        // A size the candidate already carries is used as it is, and the others are measured here,
        // after the cheaper tests.
        found.push_back({place.path, place.sizeBytes ? *place.sizeBytes : allocatedSize(place.path), place.label});
    }
    return found;
}

std::vector<LeftoverPlace> AppScanner::launcherPlaces(const std::string& appImage) const {
    std::vector<LeftoverPlace> places;
    for (const auto& launcher : launchers(appImage)) {
        const auto info = platform::lstatPath(launcher);
        // lstat does not follow a final link, so a launcher that is a link is left out together
        // with its icons.
        if (!info || !S_ISREG(info->st_mode)) continue;
        places.push_back({launcher, "Launcher"});
        for (auto& icon : launcherIcons(launcher)) places.push_back({std::move(icon), "Icon"});
    }
    return places;
}

// These are candidates only: nothing here checks that a folder exists or may be removed, which is
// left to judged.
std::vector<LeftoverPlace> AppScanner::flatpakPlaces(const std::string& id) const {
    // A Flatpak app keeps its data below ~/.var/app; some also write the XDG folders by id.
    return {{flatpakData(id), "App data"},
            {home + "/.cache/" + id, "Cache"},
            {home + "/.config/" + id, "Preferences"},
            {home + "/.local/state/" + id, "Saved state"},
            {home + "/.local/share/" + id, "Application support"}};
}

std::vector<LeftoverPlace> AppScanner::libraryPlaces(const std::string& id,
                                                     const std::optional<std::string>& name) const {
    const std::string library = home + "/Library";
    std::vector<LeftoverPlace> places{{library + "/Containers/" + id, "Container"},
                                      {library + "/Caches/" + id, "Cache"},
                                      {library + "/Preferences/" + id + ".plist", "Preferences"},
                                      {library + "/Logs/" + id, "Logs"},
                                      {library + "/Saved Application State/" + id + ".savedState", "Saved state"},
                                      {library + "/WebKit/" + id, "WebKit"},
                                      {library + "/HTTPStorages/" + id, "HTTP storage"},
                                      {library + "/Application Support/" + id, "Application support"}};
    // A slash in the name would point below some other folder of Application Support, so such a
    // name adds no candidate.
    if (name && !name->empty() && name->find('/') == std::string::npos)
        places.push_back({library + "/Application Support/" + *name, "Application support"});
    return places;
}

std::vector<LeftoverPlace> AppScanner::sharedContainers(const std::string& id) const {
    const std::string groups = home + "/Library/Group Containers";
    std::vector<LeftoverPlace> places;
    for (const auto& entry : sortedNames(groups))
        if (entry == id || entry.ends_with("." + id)) places.push_back({groups + "/" + entry, "Shared app data"});
    return places;
}

std::vector<LeftoverPlace> AppScanner::installers(const std::string& appName) const {
    std::vector<LeftoverPlace> places;
    for (const char* folder : {"/Downloads", "/Desktop"}) {
        const std::string base = home + folder;
        for (const auto& file : sortedNames(base)) {
            if (!AppsLogic::installerMatches(appName, file)) continue;
            const std::string path = base + "/" + file;
            const auto info = platform::lstatPath(path);
            // Only a regular file counts, not a folder or a link with a matching name. The size
            // recorded is the file's length from this lstat, so judged does not measure it again.
            if (info && S_ISREG(info->st_mode)) places.push_back({path, "Installer", static_cast<int64_t>(info->st_size)});
        }
    }
    return places;
}

std::optional<platform::PlistValue::Dictionary> AppScanner::plist(const std::string& appPath) {
    auto value = platform::readPropertyList(appPath + "/Contents/Info.plist");
    if (!value || !value->dictionary()) return std::nullopt;
    // The dictionary is moved out of a local that is about to end; dereferencing get_if relies on
    // the dictionary check above.
    return std::move(*std::get_if<platform::PlistValue::Dictionary>(&value->value));
}

std::optional<std::string> AppScanner::bundleIdentifier(const std::string& appPath) {
    const auto info = plist(appPath);
    if (!info) return std::nullopt;
    const auto* id = textOf(*info, "CFBundleIdentifier");
    // An empty id counts as none. AppRemoval uses this as its default reader and refuses to move a
    // bundle without an id.
    return id && !id->empty() ? std::optional<std::string>(*id) : std::nullopt;
}

int64_t AppScanner::allocatedSize(const std::string& path) {
    // A size that cannot be measured becomes 0, which puts the app at the end of the scan's list.
    return reclaim::ReclaimFS::allocatedSize(path).value_or(0);
}

bool AppScanner::isRunning(const std::string& appPath, const std::string& procRoot) {
    // The path is resolved first, so an app reached through a link is looked for under its real
    // place.
    return platform::isAppRunning(resolved(appPath), procRoot);
}

std::optional<TimePoint> AppScanner::spotlightLastUsed(const std::string& appPath) {
    return reclaim::SysSpotlight::lastUsed(appPath);
}

std::string AppScanner::flatpakData(const std::string& id) const {
    return home + "/.var/app/" + id;
}

std::optional<TimePoint> AppScanner::newestChange(const std::string& folder) {
    const auto info = platform::lstatPath(folder);
    // A missing data folder, or a link in its place, gives no date rather than a misleading one.
    if (!info || !S_ISDIR(info->st_mode)) return std::nullopt;
    return platform::measureFiles(folder, {.hardLinks = platform::HardLinks::eachName}).newest;
}

std::vector<std::string> AppScanner::launchers(const std::string& appImage) const {
    std::vector<std::string> found;
    const std::string folder = home + "/" + RemovalPolicy::launcherFolder;
    // Read once for all entries. If the AppImage is gone this is empty, and a launcher matches
    // only by the exact path text.
    const auto listed = platform::lstatPath(appImage);
    for (const auto& name : sortedNames(folder)) {
        if (!name.ends_with(".desktop")) continue;
        const std::string path = folder + "/" + name;
        if (startsFile(desktopEntry(path), appImage, listed)) found.push_back(path);
    }
    return found;
}

std::vector<std::string> AppScanner::launcherIcons(const std::string& launcher) const {
    const auto icon = keyOf(desktopEntry(launcher), "Icon");
    if (!icon) return {};
    const std::string icons = home + "/" + RemovalPolicy::iconFolder;
    // Every theme and size folder is listed once here, because named runs again for each desktop
    // entry examined below.
    std::vector<std::string> sizeFolders;
    for (const auto& theme : sortedNames(icons))
        for (const auto& size : sortedNames(icons + "/" + theme)) sizeFolders.push_back(icons + "/" + theme + "/" + size);
    // The files of the user's icon folders an Icon value may name: a path as
    // written, a theme name in every theme and size.
    const auto named = [&](const std::string& value) {
        std::vector<std::string> files;
        if (value.starts_with('/')) {
            files.push_back(value);
        } else if (platform::isPlainName(value)) {
            // With 48x48 and 64x64 folders in one theme, the value "foo" yields foo under both,
            // once per extension. These are possible paths, and the callers test which of them
            // exist.
            for (const auto& folder : sizeFolders)
                for (const char* extension : RemovalPolicy::iconExtensions)
                    files.push_back(folder + "/apps/" + value + "." + extension);
        }
        return files;
    };
    // Identity by device and inode, so a picture named by theme name in one entry and by full path
    // in another is recognised as the same file.
    struct Own {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    std::vector<Own> own;
    for (auto& file : named(*icon)) {
        // An absolute Icon path outside the user's icon folder is never a candidate, wherever the
        // launcher points.
        if (icon->starts_with('/') && !platform::isBelow(file, icons)) continue;
        // lstat here means only regular files themselves can be offered, not links to them.
        if (const auto info = platform::lstatPath(file); info && S_ISREG(info->st_mode))
            own.push_back({std::move(file), info->st_dev, info->st_ino});
    }
    // A file another program's entry shows too, named either way, is shared:
    // it stays. Files are compared, not the Icon texts.
    const std::string userEntries = home + "/" + RemovalPolicy::launcherFolder;
    for (const auto& folder :
         {userEntries, std::string("/usr/share/applications"), std::string("/usr/local/share/applications"),
          home + "/.local/share/flatpak/exports/share/applications",
          std::string("/var/lib/flatpak/exports/share/applications")})
        for (const auto& name : sortedNames(folder)) {
            // Files are only ever taken out of own in this loop, so once it is empty the remaining
            // entries need not be read.
            if (own.empty()) return {};
            const std::string entry = folder + "/" + name;
            // The launcher itself must be skipped, or its own Icon would mark every one of its
            // pictures as shared.
            if (!name.ends_with(".desktop") || entry == launcher) continue;
            const auto other = keyOf(desktopEntry(entry), "Icon");
            if (!other) continue;
            for (const auto& file : named(*other)) {
                struct stat info;
                // stat, unlike the lstat above, follows links: another entry that reaches the
                // picture through a link still keeps it from being offered.
                if (::stat(file.c_str(), &info) != 0) continue;
                std::erase_if(own, [&](const Own& mine) { return mine.device == info.st_dev && mine.inode == info.st_ino; });
            }
        }
    std::vector<std::string> files;
    for (auto& mine : own) files.push_back(std::move(mine.path));
    return files;
}

std::vector<std::string> AppScanner::iconFolders() const {
    // iconFile passes these to iconIn as the places an AppImage's picture may really lie in; any
    // one match is enough, so their order has no effect.
    return {home + "/.local/share/icons",
            home + "/.icons",
            home + "/.local/share/pixmaps",
            home + "/.local/share/flatpak/exports/share/icons",
            "/usr/share/icons",
            "/usr/share/pixmaps",
            "/usr/local/share/icons",
            "/var/lib/flatpak/exports/share/icons"};
}

std::optional<std::string> AppScanner::iconFile(const InstalledApp& app) const {
    switch (app.kind) {
    case AppKind::bundle: {
        const auto info = plist(app.path);
        const std::string* file = info ? textOf(*info, "CFBundleIconFile") : nullptr;
        if (!file || !platform::isPlainName(*file)) return std::nullopt;
        // "AppIcon" becomes "AppIcon.icns", while a name that already has a dot is used as
        // written. The picture must then lie inside the bundle itself.
        const std::string name = file->find('.') == std::string::npos ? *file + ".icns" : *file;
        return iconIn(app.path + "/Contents/Resources/" + name, {app.path});
    }
    case AppKind::flatpak:
        // The path may pass through links inside the install folder; what counts is that the
        // picture's real place is still below app.path.
        return themeIconFile(platform::lastComponent(app.path), {app.path + "/current/active/export/share"},
                             {app.path});
    case AppKind::appImage: {
        // Integration tools (appimaged, AppImageLauncher, Gear Lever) leave a
        // desktop entry starting the AppImage; its Icon names the picture.
        for (const auto& launcher : launchers(app.path)) {
            const auto icon = keyOf(desktopEntry(launcher), "Icon");
            if (!icon) continue;
            // The first launcher with an Icon decides: if its picture is refused or not found,
            // later launchers are not tried.
            if (icon->starts_with('/')) return iconIn(*icon, iconFolders());
            // Only two share folders are searched, but the wider list is allowed, so a theme file
            // there may be a link into another icon folder.
            return themeIconFile(*icon, {home + "/.local/share", "/usr/share"}, iconFolders());
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace orvel::apps
