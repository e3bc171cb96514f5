#pragma once
// The last check between an approved clean-up and the file system. A path
// passes only strictly inside the home folder, with no link among the folders
// between the home and the item, away from the folders the user lives in,
// protected locations, repositories, databases, bundles and the Trash.
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::platform {
class Trash;
}

namespace orvel::reclaim {

struct VettedPath {
    std::string path;                    // resolved parent + "/" + the leaf as given
    std::vector<std::string> components; // below the resolved home, lower-cased
    bool exists = false;                 // lstat succeeded (a dangling link exists)
    bool isSymlink = false;
    bool isDirectory = false; // the item itself; a link to a folder is not one
    bool operator==(const VettedPath&) const = default;
};

// Why a path must not be touched; what() is the sentence for the user.
class Refusal : public Error {
public:
    using Error::Error;
    std::string message() const { return what(); }
};

class PathGuard {
public:
    // Protected entries may start with "~/"; empty, relative and "/" entries are dropped.
    PathGuard(std::string home, const std::vector<std::string>& protectedPaths);

    // Throws Refusal. allowSymlinkLeaf: the item may itself be a link (handled
    // as the link). relaxed: skip the Trash and nearness-to-the-top checks.
    VettedPath vet(const std::string& path, ReclaimAction action, bool allowSymlinkLeaf, bool relaxed) const;

    // vet() of `name` inside a folder vetted before and held open since (so
    // its resolved path stands): no links resolved again. As for a child of a
    // folder whose contents are handled: a link is the link, and the closing
    // checks are skipped.
    VettedPath vetChild(const VettedPath& folder, const std::string& name, ReclaimAction action) const;

    // A folder whose contents may be emptied: an exact cache root, a direct
    // child of one of the cache folders, or an editor's cache folder.
    static bool isAllowlistedCacheRoot(const std::vector<std::string>& components);
    // A direct child of one of the cache folders (~/.cache, ~/Library/Caches …),
    // which is near the top of the home and still fine to act on.
    static bool isCacheRootChild(const std::vector<std::string>& components);

    const std::string& home() const { return home_; }
    const std::string& resolvedHome() const { return resolvedHome_; }
    const std::vector<std::string>& protectedPaths() const { return protected_; }

private:
    std::string mapHome(const std::string& path) const;
    // Every check after the links: `full` is the resolved path, `path` as the caller gave it.
    VettedPath checkResolved(const std::string& path, const std::string& full, std::vector<std::string> components,
                             ReclaimAction action, bool allowSymlinkLeaf, bool relaxed) const;

    std::string home_;
    std::string resolvedHome_;
    std::vector<std::string> protected_;
};

} // namespace orvel::reclaim
