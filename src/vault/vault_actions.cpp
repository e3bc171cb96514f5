#include "vault/vault_actions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "vault/file_stat.h"
#include "vault/vault_walker.h"

namespace orvel::vault {

namespace {

// The path with its folder resolved; the item itself is not, so a link is
// judged by where the link lies.
std::string resolvedItem(const std::string& path) {
    return platform::joinPath(VaultWalker::resolve(platform::parentPath(path)), platform::lastComponent(path));
}

bool insidePackage(const std::string& path) {
    const auto parts = platform::components(path);
    return std::any_of(parts.begin(), parts.end(),
                       [](const std::string& part) { return VaultWalker::isSkippedPackage(part); });
}

using FolderKey = std::pair<dev_t, ino_t>;

// The protected places as the file system knows them: a bind mount or a
// second name of one shows the same device and inode.
std::set<FolderKey> keysOf(const std::vector<std::string>& paths) {
    std::set<FolderKey> keys;
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) keys.insert({info.st_dev, info.st_ino});
    }
    return keys;
}

// Whether the item, or the folder open as folderFd, or any folder above it up
// to "/" is one of the protected places. ".." of a mounted folder leads to
// the folder it is mounted on, so the chain is the one the path walked.
bool reachesProtected(int folderFd, const std::string& name, const std::set<FolderKey>& keys) {
    if (keys.empty()) return false;
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && keys.contains({info.st_dev, info.st_ino}))
        return true;
    platform::UniqueFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    while (current.valid() && ::fstat(current.get(), &info) == 0) {
        if (keys.contains({info.st_dev, info.st_ino})) return true;
        platform::UniqueFd up(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!up.valid() || ::fstat(up.get(), &above) != 0) return false;
        if (above.st_dev == info.st_dev && above.st_ino == info.st_ino) return false; // "/"
        current = std::move(up);
    }
    return false;
}

// Why `path` may not be moved, or nothing, with `judged` then set to the file
// as checked: its folder resolved once and opened without following a link.
std::optional<std::string> refusal(const std::string& path, const std::vector<std::string>& resolvedProtected,
                                   const std::set<FolderKey>& protectedKeys, platform::JudgedItem& judged) {
    const std::string candidate = resolvedItem(path);
    if (std::any_of(resolvedProtected.begin(), resolvedProtected.end(),
                    [&](const std::string& p) { return platform::isInside(candidate, p); }))
        return VaultActions::kProtectedRefusal;
    if (insidePackage(path)) return VaultActions::kPackageRefusal;
    platform::OpenJudged open;
    try {
        open = platform::judgeItem(candidate);
    } catch (const platform::SystemError& error) {
        if (error.code() == ENOENT || error.code() == ENOTDIR) return VaultActions::kNotPlainRefusal;
        return std::string(error.what());
    }
    const std::string name = platform::lastComponent(candidate);
    if (reachesProtected(open.folder.get(), name, protectedKeys)) return VaultActions::kProtectedRefusal;
    bool plain = false;
    try {
        plain = FileStat::at(open.folder.get(), name).kind == FileStat::Kind::regular;
    } catch (const FileStat::Failure&) {}
    if (!plain || !open.item.identity) return VaultActions::kNotPlainRefusal;
    judged = std::move(open.item);
    return std::nullopt;
}

} // namespace

std::optional<std::string> SystemTrash::trash(const platform::JudgedItem& item) {
    return platform::Trash().moveJudgedItem(item).trashedPath;
}

std::vector<TrashOutcome> VaultActions::trash(const TrashRequest& request,
                                              const std::vector<std::string>& protectedPaths, TrashService& service) {
    std::vector<std::string> resolvedProtected;
    for (const auto& path : protectedPaths) resolvedProtected.push_back(VaultWalker::resolve(path));
    const std::set<FolderKey> protectedKeys = keysOf(resolvedProtected);
    std::vector<TrashOutcome> outcomes;
    outcomes.reserve(request.paths.size());
    for (const auto& path : request.paths) {
        TrashOutcome outcome{path, std::nullopt, std::nullopt};
        platform::JudgedItem judged;
        if (auto refused = refusal(path, resolvedProtected, protectedKeys, judged)) {
            outcome.error = std::move(refused);
        } else {
            try {
                outcome.trashedTo = service.trash(judged);
            } catch (const std::exception& error) {
                outcome.trashedTo.reset();
                outcome.error = error.what();
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace orvel::vault
