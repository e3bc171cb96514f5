/*
 * Decides whether a path may be cleaned up, and why not. A path is tested first as text, then by
 * matching its parent with the listed roots, and last on disk, where root and parent are resolved
 * and compared. validate() and judge() share checkPath(), which runs checkRoot() on the matching
 * root each time, so a root replaced by a link since an earlier check is refused. No answer is
 * kept between calls. Refusals leave as CleanupError, which builds its sentence from kind, path
 * and detail.
 */
#include "cleanup/cleanup_roots.h"

#include <array>
#include <string_view>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/secret_names.h"
#include "platform/trash.h"
#include "platform/xdg_folders.h"

namespace orvel::cleanup {

namespace {

// A path whose lstat fails counts as no link, so the callers also resolve it to learn whether it
// exists.
bool isLink(const std::string& path) {
    const auto info = platform::lstatPath(path);
    return info && S_ISLNK(info->st_mode);
}

} // namespace

std::span<const platform::EnumName<CleanupKind>> enumNames(CleanupKind) {
    // Static, because the returned span only points at the array and does not keep it alive.
    static constexpr std::array<platform::EnumName<CleanupKind>, 2> names{
        {{CleanupKind::cache, "cache"}, {CleanupKind::trash, "trash"}}};
    return names;
}

std::vector<CleanupRoot> CleanupRoot::standard(const std::string& home) {
    return standard(home, platform::cacheHome(home).path, platform::Trash().homeFilesFolder());
}

std::vector<CleanupRoot> CleanupRoot::standard(const std::string& home, const std::string& cacheFolder,
                                               const std::string& trashFiles) {
    // checkPath() searches and the scan lists in this order. The two given folders are taken as
    // written: one outside the home still gets its entry here, and checkRoot() refuses it later.
    return {
        {"user-caches", "User caches", cacheFolder, "Recreated by apps the next time they run.", CleanupKind::cache},
        {"derived-data", "Xcode DerivedData", home + "/Library/Developer/Xcode/DerivedData",
         "Build products. Xcode regenerates them.", CleanupKind::cache},
        {"npm-cache", "npm cache", home + "/.npm/_cacache", "Downloaded packages. Installs will fetch them again.",
         CleanupKind::cache},
        {"trash", "Trash", trashFiles, "Items already in the Trash.", CleanupKind::trash},
    };
}

// The base class is built before the members, so sentence() reads path and detail before they are
// moved from.
CleanupError::CleanupError(Kind kind, std::string path, std::string detail)
    : Error(sentence(kind, path, detail)), kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}

// `detail` is a reason for the refusals and for an unreadable place, but a program's name for
// appRunning, where it is used twice.
std::string CleanupError::sentence(Kind kind, const std::string& path, const std::string& detail) {
    switch (kind) {
    case Kind::trashPermissionDenied:
        return "Cannot read " + path +
               ". Orvel needs permission to read and change that folder (it must be yours, with read, write and "
               "open rights) before emptying the Trash.";
    case Kind::unreadable: return "Cannot read " + path + ": " + detail;
    case Kind::rootRejected: return "Refused cache location " + path + ": " + detail;
    case Kind::pathRejected: return "Refused " + path + ": " + detail;
    case Kind::appRunning:
        return "Skipped " + platform::lastComponent(path) + ": " + detail + " is running. Quit " + detail +
               " and try again.";
    case Kind::notConfirmed: return "Removing items needs explicit confirmation.";
    case Kind::permanentDeleteNotAllowed: return "Caches are only ever moved to the Trash, never erased.";
    case Kind::permanentDeleteNeedsConfirmation:
        return "Emptying the Trash erases items for good and needs its own confirmation.";
    }
    return {};
}

// home_ is declared before roots_ and so is set first; the roots must be built from the member, as
// the parameter has been moved from by then.
CleanupAllowlist::CleanupAllowlist(std::string home) : home_(std::move(home)), roots_(CleanupRoot::standard(home_)) {}

CleanupAllowlist::CleanupAllowlist(std::string home, std::vector<CleanupRoot> roots)
    : home_(std::move(home)), roots_(std::move(roots)) {}

void CleanupAllowlist::validateRoot(const CleanupRoot& root) const {
    checkRoot(root);
}

// Existence is tested first, so a missing root is reported as such and not as outside the home.
// Only the root's last component may not be a link; links above it are accepted as long as the
// resolved place is below the resolved home.
CleanupAllowlist::Resolved CleanupAllowlist::checkRoot(const CleanupRoot& root) const {
    const auto refuse = [&](const char* reason) { return CleanupError::rootRejected(root.path, reason); };
    const auto first = platform::realPath(root.path);
    if (!first) throw refuse(doesNotExist);
    // A root is never followed through a link.
    if (isLink(root.path)) throw refuse(isSymbolicLink);
    // The home is resolved too: with /home/u linked to /data/u, the root resolves below /data/u
    // and would not match the home as written.
    const auto home = platform::realPath(home_);
    // Strictly inside: the home itself is no root, nor is a neighbour whose name begins with the home's.
    if (!home || !platform::isBelow(*first, *home)) throw refuse(outsideHome);
    // A component swapped during the checks above makes this second answer differ from the first.
    const auto second = platform::realPath(root.path);
    if (!second || *second != *first) throw refuse(changedWhileChecking);
    return {*second, *home};
}

// The reference points into roots_, so it must not outlive this allowlist.
const CleanupRoot& CleanupAllowlist::validate(const std::string& path, const std::set<CleanupKind>& kinds) const {
    return *checkPath(path, kinds).root;
}

platform::JudgedItem CleanupAllowlist::judge(const std::string& path, const std::set<CleanupKind>& kinds) const {
    const Checked checked = checkPath(path, kinds);
    try {
        // Joined from the resolved folder and the name as written: links above the item are
        // already resolved, while the item itself may still be a link.
        return platform::judgeItem(platform::joinPath(checked.folder, platform::lastComponent(path))).item;
    } catch (const platform::SystemError&) {
        // The root just checked is no longer reached without a link.
        throw CleanupError::pathRejected(path, parentElsewhere);
    }
}

CleanupAllowlist::Checked CleanupAllowlist::checkPath(const std::string& path,
                                                      const std::set<CleanupKind>& kinds) const {
    const auto refuse = [&](const char* reason) { return CleanupError::pathRejected(path, reason); };
    // System calls stop at a NUL byte, so a path holding one would be checked as one text and
    // opened as another.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos || path.size() > 4096)
        throw refuse(notPlainAbsolute);
    if (!platform::hasPlainComponents(std::string_view(path).substr(1))) throw refuse(traversal);
    const auto pieces = platform::components(path);
    // The item by the names of files; the folders above it by those of folders,
    // so a home named "secretary" still has caches.
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        if (platform::isSecretFolderName(pieces[i])) throw refuse(protectedName);
    if (isProtectedName(pieces.back())) throw refuse(protectedName);

    const std::string& name = pieces.back();
    // For "/home/u/.cache/foo" this keeps 18 - 3 - 1 = 14 characters, "/home/u/.cache".
    const std::string parent = path.substr(0, path.size() - name.size() - 1);
    // Compared as written, and only among the wanted kinds: an item of the Trash offered with only
    // `cache` allowed ends as notDirectChild. The pointer stays valid because roots_ is not
    // changed here.
    const CleanupRoot* root = nullptr;
    for (const auto& candidate : roots_)
        if (candidate.path == parent && kinds.contains(candidate.kind)) {
            root = &candidate;
            break;
        }
    if (!root) throw refuse(notDirectChild);
    // The parent is the root by name; resolved once more, it must still be the folder just checked.
    const Resolved checked = checkRoot(*root);
    const auto resolvedParent = platform::realPath(parent);
    if (!resolvedParent || *resolvedParent != checked.root) throw refuse(parentElsewhere);
    if (!platform::isBelow(*resolvedParent, checked.home)) throw refuse(outsideHome);
    // The link itself is the candidate; it is never followed.
    if (isLink(path)) return {root, *resolvedParent};
    // Not a link a moment ago, so the item must resolve to its own name in the parent; any other
    // answer means it was replaced meanwhile.
    const auto resolved = platform::realPath(path);
    if (!resolved) return {root, *resolvedParent}; // gone: its removal fails in the cleaner
    if (*resolved != *resolvedParent + "/" + name) throw refuse(outsideFolder);
    return {root, *resolvedParent};
}

bool CleanupAllowlist::isProtectedName(const std::string& name) {
    return platform::isSecretName(name);
}

} // namespace orvel::cleanup
