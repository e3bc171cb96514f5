/*
 * Places restored files under a destination folder while refusing links below it and names already
 * taken. A reader passes an entry to admit() for a free place and, if it gets one, hands that
 * place to put(); both record refusals in the caller's VaultUnlockResult, so a refused entry must
 * not go on to put(). Folders are reached from the descriptor opened in the constructor rather
 * than by path text. Since a place can be taken between the two calls, place() handles links on
 * the way again and leaves the last word on a taken name to the rename.
 */
#include "library/vault_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/durability.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/uuid.h"

namespace orvel::library {

namespace {

// Empty components are dropped: "a//b/" is "a/b".
std::optional<std::vector<std::string>> safeComponents(std::string_view relative) {
    // Splitting drops empty components, so "/a" would come out as the relative "a"; the leading
    // slash has to be caught before the split.
    if (relative.starts_with('/') || relative.find('\\') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> components = platform::components(relative);
    // all_of is true for an empty list, so a path without components needs its own test.
    if (components.empty() || !std::all_of(components.begin(), components.end(), platform::isPlainName))
        return std::nullopt;
    return components;
}

} // namespace

std::optional<std::string> VaultUnlockResult::unlistedNotice() const {
    if (unlisted <= 0) return std::nullopt;
    return unlisted == 1 ? std::string("1 encrypted file in the vault is not in its list.")
                         : std::to_string(unlisted) + " encrypted files in the vault are not in its list.";
}

// Works on the text alone and never asks the file system, so a link or a taken name goes unnoticed
// here; vacant() is the one that looks.
std::optional<std::string> safeDestination(const std::string& root, std::string_view relative) {
    const auto components = safeComponents(relative);
    if (!components) return std::nullopt;
    std::string path = root;
    for (const auto& component : *components) path = platform::joinPath(path, component);
    return path;
}

namespace detail {

RestoreTarget::RestoreTarget(std::string root) : root_(std::move(root)) {
    rootFd_.reset(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_.valid()) throw platform::SystemError(errno, root_);
    // Folders that do not exist yet cannot be asked: the destination's limit stands for them.
    errno = 0;
    // A result of -1 means no limit or an unknown one. vacant() then skips its length test and
    // relies on ENAMETOOLONG from the calls themselves.
    nameMax_ = ::fpathconf(rootFd_.get(), _PC_NAME_MAX);
}

// Only looks and makes nothing. With a limit of 255, a component of 256 bytes is refused even when
// its parent folder does not exist yet.
std::variant<RestoreTarget::Place, const char*> RestoreTarget::vacant(std::string_view relative) const {
    auto components = safeComponents(relative);
    if (!components) return SkipReason::unsafePath;
    for (const auto& component : *components)
        if (nameMax_ > 0 && component.size() > size_t(nameMax_)) return SkipReason::nameTooLong;
    Place place;
    // "a/b/c.txt" gives the name "c.txt" and the folders "a" and "b"; a single component leaves no
    // folders, and the name is then looked up in the root itself.
    place.name = components->back();
    components->pop_back();
    place.folders = std::move(*components);
    // Walk the existing folders without following a link: a link on the way
    // is where a file must not go, and a taken name is never overwritten.
    platform::UniqueFd folder(::dup(rootFd_.get()));
    // The walk moves along its own duplicate, so closing each folder behind it leaves rootFd_ open
    // for the next entry.
    for (const auto& component : place.folders) {
        platform::UniqueFd next(
            ::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            if (errno == ENOENT) return place; // made later, so nothing stands there yet
            return errno == ENAMETOOLONG ? SkipReason::nameTooLong : SkipReason::linkOnTheWay;
        }
        folder = std::move(next);
    }
    struct stat st {};
    // Not following the last name makes a link with a missing target count as taken; following it
    // would report that nothing is there.
    if (::fstatat(folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return SkipReason::taken;
    if (errno == ENAMETOOLONG) return SkipReason::nameTooLong;
    if (errno != ENOENT) return SkipReason::linkOnTheWay;
    return place;
}

std::optional<const char*> RestoreTarget::place(const Place& place, const std::function<void(int fd)>& write) const {
    std::string relativeFolder;
    for (const auto& component : place.folders) relativeFolder += (relativeFolder.empty() ? "" : "/") + component;
    platform::UniqueFd folder;
    try {
        folder = platform::makeFolderChainNoFollow(rootFd_.get(), root_, relativeFolder);
    } catch (const platform::SystemError& error) {
        // Only faults of this one path become a skip reason. Others, such as a full disk, pass on
        // to the caller.
        if (error.code() == ELOOP || error.code() == ENOTDIR) return SkipReason::linkOnTheWay;
        if (error.code() == ENAMETOOLONG) return SkipReason::nameTooLong;
        throw;
    }
    const std::string folderPath = relativeFolder.empty() ? root_ : platform::joinPath(root_, relativeFolder);
    // The temporary lies in the folder of its final name, so the rename stays within one file
    // system.
    const std::string tempName = ".orvel-" + platform::newUUID() + ".tmp";
    const std::string tempPath = platform::joinPath(folderPath, tempName);
    platform::UniqueFd out(
        ::openat(folder.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) throw platform::SystemError(errno, tempPath);
    try {
        write(out.get());
        // The contents are synced before the rename, so that after a crash the final name does not
        // stand for data that never reached the disk.
        if (const int err = platform::durability().syncFile(out.get()); err != 0)
            throw platform::SystemError(err, tempPath);
        out.reset();
        // RENAME_NOREPLACE makes the test for a taken name and the move a single step: a file that
        // appeared after vacant() stays, and EEXIST comes back.
        const int err =
            platform::durability().rename(folder.get(), tempName, folder.get(), place.name, RENAME_NOREPLACE);
        if (err == EEXIST || err == ENAMETOOLONG) {
            ::unlinkat(folder.get(), tempName.c_str(), 0);
            return err == EEXIST ? SkipReason::taken : SkipReason::nameTooLong;
        }
        // Thrown inside the try block on purpose of cleanup: the handler below removes the
        // temporary before the error passes on.
        if (err != 0) throw platform::SystemError(err, platform::joinPath(folderPath, place.name));
    } catch (...) {
        out.reset();
        ::unlinkat(folder.get(), tempName.c_str(), 0);
        throw;
    }
    // The new name is a change to the folder, which needs a sync of its own to last through a
    // crash.
    platform::durability().syncFolder(folder.get());
    return std::nullopt;
}

std::optional<RestoreTarget::Place> RestoreTarget::admit(VaultUnlockResult& result, const std::string& relative,
                                                         bool knownId) const {
    // The identifier is judged before the path, so an entry that fails both is reported as
    // unknownId.
    if (!knownId) {
        result.skip(relative, SkipReason::unknownId);
        return std::nullopt;
    }
    auto vacancy = vacant(relative);
    if (const auto* reason = std::get_if<const char*>(&vacancy)) {
        result.skip(relative, *reason);
        return std::nullopt;
    }
    return std::move(std::get<Place>(vacancy));
}

bool RestoreTarget::put(VaultUnlockResult& result, const std::string& relative, const Place& where,
                        const std::function<void(int fd)>& write) const {
    // An exception from place() passes through here and leaves the entry in neither list of the
    // result.
    if (const auto refused = place(where, write)) {
        result.skip(relative, *refused);
        return false;
    }
    result.restored.push_back(relative);
    return true;
}

} // namespace detail

} // namespace orvel::library
