/*
 * Decides whether one path may be touched by a clean-up, answering with a VettedPath or throwing
 * Refusal. vet checks the text of the path, maps a home that is itself a link to its real place,
 * refuses links among the parents and hands over to checkResolved. vetChild skips that first part
 * for a name in a folder vetted before. checkResolved compares lower-cased components below the
 * home, so the tables here must be written in lower case. The static functions answer from those
 * components alone, without the file system. Home and protected list are set in the constructor
 * and only read afterwards.
 */
#include "reclaim/execution/path_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/trash.h"

namespace orvel::reclaim {

namespace {

using Components = std::vector<std::string>;

// Refused only as the folder itself, when it is the single component below the home; what lies
// deeper is judged by the other checks.
const std::set<std::string>& topLevelFolders() {
    static const std::set<std::string> names = {"documents", "desktop", "downloads",    "pictures", "movies",
                                                "music",     "library", "applications", "public"};
    return names;
}

// Keys, passwords, mail and browser profiles: never offered, never removed.
const std::vector<Components>& forbiddenPrefixes() {
    // Matched as whole leading components: {"library", "mail"} covers ~/Library/Mail and what is
    // below it, but not ~/Library/Mail Downloads.
    static const std::vector<Components> entries = {{".ssh"},
                                                    {".gnupg"},
                                                    {"library", "keychains"},
                                                    {"library", "mobile documents"},
                                                    {"library", "messages"},
                                                    {"library", "mail"},
                                                    {".local", "share", "keyrings"},
                                                    {".password-store"},
                                                    {".thunderbird"},
                                                    {".mozilla"},
                                                    {".local", "share", "evolution"},
                                                    {".config", "google-chrome"},
                                                    {".config", "chromium"}};
    return entries;
}

// Two components deep, so the nearness check in checkResolved would refuse them without this
// exception.
const std::vector<Components>& shallowKnownRoots() {
    static const std::vector<Components> entries = {
        {".npm", "_cacache"}, {".cargo", "registry"}, {".gradle", "caches"}};
    return entries;
}

// Folders that may be emptied themselves. DerivedData and iOS DeviceSupport are also in
// cacheRootChildren, so both the folder and a direct child of it qualify; ~/.cache is only there,
// so it cannot be emptied as a whole.
const std::vector<Components>& cacheRootExact() {
    static const std::vector<Components> entries = {{".npm", "_cacache"},
                                                    {".cargo", "registry"},
                                                    {".gradle", "caches"},
                                                    {"library", "developer", "xcode", "deriveddata"},
                                                    {"library", "developer", "xcode", "ios devicesupport"}};
    return entries;
}

// ~/.cache is where Linux programs keep their caches, as ~/Library/Caches is elsewhere.
const std::vector<Components>& cacheRootChildren() {
    static const std::vector<Components> entries = {{".cache"},
                                                    {"library", "caches"},
                                                    {"library", "logs"},
                                                    {"library", "developer", "xcode", "deriveddata"},
                                                    {"library", "developer", "xcode", "ios devicesupport"}};
    return entries;
}

// Compared with the third component of ~/Library/Application Support/<app>/<folder>;
// editorCacheFolders holds the allowed fourth one.
const std::set<std::string>& editorApps() {
    static const std::set<std::string> names = {"code", "cursor", "code - insiders"};
    return names;
}

const std::set<std::string>& editorCacheFolders() {
    static const std::set<std::string> names = {"cache", "cacheddata", "cachedextensionvsixs", "code cache",
                                                "gpucache"};
    return names;
}

std::string lower(const std::string& text) {
    return platform::Text::lowercased(text);
}

// The size test must come first: std::equal reads as many elements of list as prefix has, and
// would run past the end of a shorter list.
bool startsWith(const Components& list, const Components& prefix) {
    return list.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
}

// Keeps empty pieces, which vet relies on to reject untidy paths: "/a//b" gives "", "a", "", "b",
// and "/a/" gives "", "a", "". The result holds at least one piece, even for empty text.
Components split(const std::string& text) {
    Components out;
    size_t start = 0;
    while (true) {
        size_t end = text.find('/', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::string joined(const Components& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

} // namespace

// Stores each protected entry twice when the two differ, as spelled and with its links resolved,
// so that a path is caught by either form. home_ is declared before resolvedHome_ and so is ready
// when the second initializer reads it.
PathGuard::PathGuard(std::string home, const std::vector<std::string>& protectedPaths)
    : home_(platform::withoutTrailingSlash(std::move(home))),
      resolvedHome_(platform::withoutTrailingSlash(platform::resolveExistingPart(home_))) {
    std::set<std::string> seen;
    auto add = [&](std::string entry) {
        if (seen.insert(entry).second) protected_.push_back(std::move(entry));
    };
    for (const auto& raw : protectedPaths) {
        if (platform::Text::trimmed(raw, false).empty()) continue;
        std::string entry = raw;
        if (entry == "~")
            entry = home_;
        else if (entry.starts_with("~/"))
            entry = home_ + entry.substr(1);
        entry = platform::withoutTrailingSlash(entry);
        // An entry of "/" would put every path inside a protected one, and a relative entry could
        // never match an absolute path.
        if (!entry.starts_with('/') || entry == "/") continue;
        add(lower(entry));
        add(lower(platform::withoutTrailingSlash(platform::resolveExistingPart(entry))));
    }
}

// Home and paths compare byte for byte: Linux file systems tell letter case apart.
std::string PathGuard::mapHome(const std::string& path) const {
    // Lets a home that is reached through a link pass the link check in vet: with /home/ann
    // leading to /data/ann, /home/ann/x becomes /data/ann/x before its parents are resolved.
    if (path == home_) return resolvedHome_;
    if (platform::isBelow(path, home_)) return resolvedHome_ + path.substr(home_.size());
    return path;
}

VettedPath PathGuard::vet(const std::string& path, ReclaimAction action, bool allowSymlinkLeaf, bool relaxed) const {
    if (path.empty() || path[0] != '/') throw Refusal("Path is not absolute");
    // A std::string can carry a NUL, but system calls stop reading there, so the path checked and
    // the path acted on would differ.
    if (path.find('\0') != std::string::npos) throw Refusal("Path contains a NUL character");
    // An absolute path starts with an empty piece, so the checks below begin at the second one.
    // "/" splits into two empty pieces and is refused as not normalised.
    const Components pieces = split(path);
    if (pieces.size() < 2 || std::any_of(pieces.begin() + 1, pieces.end(), [](const auto& p) { return p.empty(); }))
        throw Refusal("Path is not normalised (empty component or trailing slash)");
    if (std::any_of(pieces.begin() + 1, pieces.end(), [](const auto& p) { return p == "." || p == ".."; }))
        throw Refusal("Path contains '.' or '..'");
    if (path == home_ || path == resolvedHome_) throw Refusal("This is your home folder itself");
    // With "/" as home every path would count as inside it.
    if (resolvedHome_ == "/") throw Refusal("Outside your home folder");

    const std::string& leaf = pieces.back();
    const std::string parent =
        pieces.size() == 2 ? "/" : "/" + joined(Components(pieces.begin() + 1, pieces.end() - 1), "/");
    const std::string mappedParent = mapHome(parent);
    if (!platform::isInside(mappedParent, resolvedHome_)) throw Refusal("Outside your home folder");

    // Only the parent is resolved; the leaf may be a link and must stay one. When the parent does
    // not exist, the part that does is resolved, so a missing item can still reach the caller with
    // exists unset.
    auto real = platform::realPath(mappedParent);
    const std::string resolvedParent =
        platform::withoutTrailingSlash(real ? *real : platform::resolveExistingPart(mappedParent));
    // The home was mapped to its real place already, so a difference left here comes from a link
    // between the home and the item.
    if (resolvedParent != mappedParent)
        throw Refusal("A folder on this path is a symbolic link; Orvel never follows links");

    const std::string full = platform::joinPath(resolvedParent, leaf);
    if (!platform::isBelow(full, resolvedHome_)) throw Refusal("Outside your home folder");
    // Components are cut after the resolved home and its slash: with home /data/ann,
    // /data/ann/Downloads/Old.zip gives "downloads", "old.zip".
    return checkResolved(path, full, split(lower(full.substr(resolvedHome_.size() + 1))), action, allowSymlinkLeaf,
                         relaxed);
}

VettedPath PathGuard::vetChild(const VettedPath& folder, const std::string& name, ReclaimAction action) const {
    // The name must stay a single component, otherwise joining it to the folder could lead out of
    // the folder that was vetted.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw Refusal("Resolves somewhere else");
    if (name.find('\0') != std::string::npos) throw Refusal("Path contains a NUL character");
    const std::string full = platform::joinPath(folder.path, name);
    if (!platform::isBelow(full, resolvedHome_)) throw Refusal("Outside your home folder");
    auto components = folder.components;
    components.push_back(lower(name));
    return checkResolved(full, full, std::move(components), action, true, true);
}

VettedPath PathGuard::checkResolved(const std::string& path, const std::string& full,
                                    std::vector<std::string> components, ReclaimAction action, bool allowSymlinkLeaf,
                                    bool relaxed) const {
    const std::string leaf = platform::lastComponent(full);
    VettedPath vetted;
    vetted.path = full;
    vetted.components = std::move(components);
    // lstat describes a link rather than its target. A failure leaves the flags false and is no
    // refusal; the caller decides what a missing item means.
    if (auto info = platform::lstatPath(full)) {
        vetted.exists = true;
        vetted.isSymlink = S_ISLNK(info->st_mode);
        vetted.isDirectory = S_ISDIR(info->st_mode);
    }
    const Components& parts = vetted.components;

    if (vetted.isSymlink && !allowSymlinkLeaf) throw Refusal("This is a symbolic link; Orvel never follows links");
    if (parts.size() == 1 && topLevelFolders().count(parts[0]))
        throw Refusal("This is one of your main folders (" + leaf + ") itself");
    for (const auto& prefix : forbiddenPrefixes())
        if (startsWith(parts, prefix)) throw Refusal("Inside a protected location (~/" + joined(prefix, "/") + ")");
    if (std::find(parts.begin(), parts.end(), ".git") != parts.end()) throw Refusal("Inside or equal to a .git folder");
    if (std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.ends_with(".photoslibrary"); }))
        throw Refusal("A Photos library is never touched");
    // The last component is left out, so a whole .app bundle may pass while something inside one
    // may not.
    if (std::any_of(parts.begin(), parts.end() - 1, [](const auto& p) { return p.ends_with(".app"); }))
        throw Refusal("Inside an application folder");
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) {
            // Searched anywhere in a component, which also catches companions such as
            // "data.sqlite-wal" and folders carrying such a name.
            return p.find(".sqlite") != std::string::npos || p.find(".vscdb") != std::string::npos || p == "chat.db" ||
                   p.starts_with("envelope index");
        }))
        throw Refusal("This is a database file that apps depend on");

    const std::string fullLower = lower(full);
    const std::string givenLower = lower(path);
    // Checked in both directions, since moving a folder would take a protected path inside it
    // along. The path as given is tested too, as it may match an entry where the resolved one does
    // not.
    for (const auto& entry : protected_) {
        if (platform::isInside(fullLower, entry)) throw Refusal("Inside a protected path");
        if (platform::isBelow(entry, fullLower)) throw Refusal("Contains a protected path");
        if (platform::isInside(givenLower, entry)) throw Refusal("Inside a protected path");
    }

    if (!relaxed) {
        platform::Trash trash;
        const bool isOwnTrash =
            action == ReclaimAction::emptyTrash &&
            full == platform::withoutTrailingSlash(platform::resolveExistingPart(trash.homeFilesFolder()));
        if (trash.isAtOrInsideTrash(full) && !isOwnTrash)
            throw Refusal("Items already in the Trash are not moved again");
        // Two components or fewer count as near the top: ~/projects/app is refused and
        // ~/projects/app/build is not. ~/.cache/pip passes as a cache child, and
        // ~/Downloads/old.zip only for a move to the Trash.
        if (parts.size() <= 2) {
            const bool shallowRoot =
                std::find(shallowKnownRoots().begin(), shallowKnownRoots().end(), parts) != shallowKnownRoots().end();
            const bool downloadsChild =
                action == ReclaimAction::moveToTrash && parts.size() == 2 && parts[0] == "downloads";
            if (!shallowRoot && !downloadsChild && !isOwnTrash && !isCacheRootChild(parts))
                throw Refusal("Too close to the top of your home folder");
        }
    }
    return vetted;
}

bool PathGuard::isCacheRootChild(const std::vector<std::string>& components) {
    // Exactly one level below: ~/Library/Caches/x matches, while ~/Library/Caches and
    // ~/Library/Caches/x/y do not.
    for (const auto& entry : cacheRootChildren())
        if (components.size() == entry.size() + 1 && startsWith(components, entry)) return true;
    return false;
}

bool PathGuard::isAllowlistedCacheRoot(const std::vector<std::string>& components) {
    for (const auto& entry : cacheRootExact())
        if (components == entry) return true;
    if (isCacheRootChild(components)) return true;
    return components.size() == 4 && components[0] == "library" && components[1] == "application support" &&
           editorApps().count(components[2]) && editorCacheFolders().count(components[3]);
}

} // namespace orvel::reclaim
