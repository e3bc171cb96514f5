/*
 * Collects the picture files below a folder while keeping out of protected, private and secret
 * places. list first judges the root itself, then walks the tree with a visitor that refuses
 * folders by name or by resolved path and keeps regular files with a known picture extension.
 * Refused folders are gathered beside the files, so the caller can tell a refusal from an empty
 * folder.
 */
#include "faces/face_listing.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/fs_ops.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/secret_names.h"
#include "platform/text.h"
#include "platform/tree_walk.h"

namespace orvel::faces::FaceFileListing {

namespace {

// Anchored at the start only: "private photos 2" matches, "My Private Photos" does not.
const platform::Regex& privatePhotosPattern() {
    static const platform::Regex pattern = platform::Regex::compile("^Private Photos", {.caseInsensitive = true});
    return pattern;
}

// A path that cannot be resolved, such as one that does not exist, is used as it stands.
std::string resolved(const std::string& path) {
    return platform::realPath(path).value_or(path);
}

// True for a protected folder and everything below it. The slash check keeps neighbours apart:
// "/a/pics" covers "/a/pics/x" but not "/a/pics2". The entries of prepared must already be
// resolved, since only path is resolved here.
bool isProtected(const std::string& path, const std::vector<std::string>& prepared) {
    const std::string real = resolved(path);
    return std::any_of(prepared.begin(), prepared.end(), [&](const std::string& p) {
        return real == p || (real.size() > p.size() && real.starts_with(p) && real[p.size()] == '/');
    });
}

} // namespace

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> extensions = {"jpg", "jpeg", "png",  "webp", "bmp",
                                                     "gif", "heic", "heif", "tif",  "tiff"};
    return extensions;
}

bool isPrivateVaultName(std::string_view name) {
    if (privatePhotosPattern().contains(name)) return true;
    if (platform::Text::lowercased(name).ends_with(".dornwhisk")) return true;
    return name == "node_modules";
}

bool isSensitiveName(std::string_view name) {
    return platform::isSecretName(name);
}

FaceListing list(const std::string& root, const std::vector<std::string>& protectedPaths, int limit,
                 const platform::CancelFlag& cancel) {
    FaceListing out;
    std::vector<std::string> prepared;
    prepared.reserve(protectedPaths.size());
    for (const std::string& path : protectedPaths) prepared.push_back(resolved(path));

    // lstat looks at the link itself, so a root that is a symbolic link is refused below and not
    // followed.
    const auto rootInfo = platform::lstatPath(root);
    if (platform::isSecretFolderName(platform::lastComponent(root)) || isProtected(root, prepared) ||
        (rootInfo && S_ISLNK(rootInfo->st_mode))) {
        out.skippedDirs.push_back(root);
        return out;
    }

    const auto visit = [&](const platform::WalkEntry& entry) {
        using platform::WalkStep;
        const std::string_view name = entry.name;
        // Hidden entries are never entered or listed; a name that is not
        // UTF-8 cannot be stored in the database's text.
        if (name.starts_with('.') || !platform::Text::isValidUtf8(name)) return WalkStep::skipChildren;
        const struct stat& info = entry.info;
        if (S_ISLNK(info.st_mode)) return WalkStep::skipChildren;
        if (S_ISDIR(info.st_mode)) {
            // Unlike hidden entries and links, which are passed over silently, these folders are
            // reported in skippedDirs.
            if (isPrivateVaultName(name) || platform::isSecretFolderName(name) || platform::isPackageFolderName(name) ||
                isProtected(entry.path, prepared)) {
                out.skippedDirs.push_back(entry.path);
                return WalkStep::skipChildren;
            }
            return WalkStep::proceed;
        }
        if (!S_ISREG(info.st_mode) || !imageExtensions().contains(platform::lowerExtension(name)) ||
            isSensitiveName(name))
            return WalkStep::proceed;
        // The limit stops the whole walk at once.
        if (static_cast<int>(out.files.size()) >= limit) {
            out.truncated = true;
            return WalkStep::stop;
        }
        out.files.push_back(entry.path);
        return WalkStep::proceed;
    };
    // A folder's own pictures before its subfolders.
    platform::walkTree(root, {.entry = visit}, {.subfoldersLast = true, .cancel = cancel});
    // Sorting comes after the walk, so it settles only the order of the result; which files fit
    // under the limit was decided by the order of the walk.
    std::stable_sort(out.files.begin(), out.files.end());
    return out;
}

} // namespace orvel::faces::FaceFileListing
