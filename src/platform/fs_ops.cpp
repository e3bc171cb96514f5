/*
 * Wraps the POSIX file calls the program builds on: owned descriptors, complete reads and writes,
 * renames that never replace, folder chains opened without following links, and removal of whole
 * trees. Most failures become a SystemError carrying errno and a path, while expected outcomes
 * such as a taken name come back as values. Removal notes the mount of the item's parent folder,
 * walks the tree from the leaves up and leaves whatever lies on another mount, together with the
 * folders above it. The set of mounts declared by tests is shared by all threads and guarded by
 * its own mutex.
 */
#include "platform/fs_ops.h"
#include "platform/counted_removal.h"

#include "platform/dir_reader.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/saturating.h"
#include "platform/tree_measure.h"
#include "platform/tree_walk.h"
#include "platform/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::platform {

// The other object gives up its descriptor before this one closes its own, so exactly one owner
// remains. Without the self check, an object assigned to itself would take the released number
// back through reset().
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// Returns 0 or an errno value instead of throwing. A write may take only part of the bytes, so the
// rest is offered again; after an error, some bytes may already be in the file.
int writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO; // no progress: never loop on it
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

// Returns the bytes read, which is less than size only when the file ended first, or -1 with errno
// set. After -1 the buffer may hold part of the data, but how much is not reported.
int64_t readAll(int fd, void* buffer, size_t size) noexcept {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

bool renameNoReplaceAt(int fromFd, const std::string& fromName, int toFd, const std::string& toName) {
    if (::renameat2(fromFd, fromName.c_str(), toFd, toName.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EEXIST) return false;
    // These three errors can mean that the flag is not supported. Any other is a real failure, and
    // trying another way would hide it.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) throw SystemError(err, fromName);

    // The file system has no no-replace rename: link() refuses an existing
    // name atomically, which is all a file needs. Folders cannot take this way.
    struct stat info;
    if (::fstatat(fromFd, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throw SystemError(errno, fromName);
    // EINVAL also comes from moving a folder into itself, so for folders the first error is the
    // one reported.
    if (S_ISDIR(info.st_mode)) throw SystemError(err, fromName);
    return detail::linkThenUnlinkAt(fromFd, fromName, toFd, toName);
}

bool detail::linkThenUnlink(const std::string& from, const std::string& to) {
    return linkThenUnlinkAt(AT_FDCWD, from, AT_FDCWD, to);
}

// For a moment both names lead to the same file, so a crash between the two calls leaves an extra
// name and loses no data. False means that the target name was taken and nothing changed.
bool detail::linkThenUnlinkAt(int fromFd, const std::string& fromName, int toFd, const std::string& toName) {
    if (::linkat(fromFd, fromName.c_str(), toFd, toName.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        throw SystemError(errno, toName);
    }
    if (::unlinkat(fromFd, fromName.c_str(), 0) != 0) {
        // Kept before the new name is taken back, as that call may overwrite errno. Removing the
        // new name restores the state before the link, and the source stays.
        int unlinkErr = errno;
        ::unlinkat(toFd, toName.c_str(), 0);
        throw SystemError(unlinkErr, fromName);
    }
    return true;
}

// Returns the descriptor, which the caller must close, or -1 when the name is taken. O_EXCL makes
// the check and the creation one step, and a link at that name counts as taken even when it leads
// nowhere.
int createExclusive(const std::string& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno == EEXIST) return -1;
    throw SystemError(errno, path);
}

// A link counts even when its target is missing. False covers every lstat failure, so a path
// behind a folder that may not be searched also reads as absent.
bool lexists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<struct stat> lstatPath(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

namespace {

// The folder `name` inside folderFd, never through a link.
UniqueFd openChildFolderNoFollow(int folderFd, const std::string& name, const std::string& path,
                                 int access = O_RDONLY) {
    UniqueFd next(::openat(folderFd, name.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.valid()) return next;
    int err = errno;
    struct stat info;
    // The kernel says ENOTDIR for a link too; name the link for what it is.
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) err = ELOOP;
    throw SystemError(err, path);
}

} // namespace

void makeFolderChainNoFollow(const std::string& root, const std::string& relative, mode_t mode) {
    openFolderChainNoFollow(root, relative, mode);
}

UniqueFd openFolderChainNoFollow(const std::string& root, const std::string& relative, mode_t mode) {
    UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) throw SystemError(errno, root);
    return makeFolderChainNoFollow(rootFd.get(), root, relative, mode);
}

// Walks down one component at a time, each opened relative to the descriptor of the one before. A
// folder renamed or swapped for a link during the walk therefore cannot redirect the later steps.
// Returns the last folder, owned by the caller; folders made before a failure stay.
UniqueFd makeFolderChainNoFollow(int rootFd, const std::string& rootPath, const std::string& relative, mode_t mode) {
    UniqueFd current;
    int at = rootFd; // the root is only borrowed
    // Called for every copied item: the pieces are read in place, and the
    // path is spelled out only for an error.
    auto walked = [&](size_t end) {
        std::string path = rootPath;
        for (const auto& piece : components(std::string_view(relative).substr(0, end))) path += "/" + piece;
        return path;
    };
    std::string part;
    for (size_t start = 0; start < relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        // Leading, trailing and doubled slashes give empty pieces, which are skipped: "a//b" makes
        // the same chain as "a/b".
        if (end == start) {
            start = end + 1;
            continue;
        }
        part.assign(relative, start, end - start);
        // With ".." the chain could climb out of the root, so both dot names are refused before
        // anything is opened.
        if (part == "." || part == "..") throw SystemError(EINVAL, walked(end));
        // Most folders of a chain exist already: open first, create only what is missing.
        UniqueFd next(::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // EEXIST here means that another process made the folder between the open and the
            // mkdir. The open below then decides whether it can be used.
            if (errno == ENOENT && ::mkdirat(at, part.c_str(), mode) != 0 && errno != EEXIST)
                throw SystemError(errno, walked(end));
            next = openChildFolderNoFollow(at, part, walked(end)); // throws with the reason
        }
        current = std::move(next);
        at = current.get();
        start = end + 1;
    }
    // A relative path without components means the root itself. The result is owned by the caller
    // while rootFd is borrowed, so it has to be a duplicate.
    if (!current.valid()) current.reset(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) throw SystemError(errno, rootPath);
    return current;
}

namespace {

// Paths the tests declared mount points (detail::ScopedForeignMounts).
std::mutex gForeignLock;
std::set<std::string> gForeignMounts;

bool declaredForeign(const std::string& path) {
    std::lock_guard hold(gForeignLock);
    return !gForeignMounts.empty() && gForeignMounts.count(path) > 0;
}

constexpr unsigned kPlacementMask = STATX_TYPE | STATX_MODE | STATX_MNT_ID;

// The mount id tells apart a bind mount of the same file system, which shares its device number.
// Where the kernel does not report one, 0 stands on both sides and the device alone decides.
Placement placementOf(const struct statx& info) {
    return {makedev(info.stx_dev_major, info.stx_dev_minor), (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0};
}

int statxAt(int dirFd, const char* name, struct statx& info, unsigned mask = kPlacementMask) {
    return ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &info);
}

// Unlinks `name` (a folder with AT_REMOVEDIR) and counts its bytes: answers
// true when it is gone, also when it was gone already, and false for a mount
// point (EBUSY); any other failure throws.
bool unlinkEntry(int parentFd, const char* name, const std::string& path, int flags, int64_t bytes, int64_t* freed) {
    if (::unlinkat(parentFd, name, flags) != 0) {
        if (errno == ENOENT) return true;
        if (errno == EBUSY) return false;
        throw SystemError(errno, path);
    }
    if (freed) *freed = saturatingAdd(*freed, bytes);
    return true;
}

// A read-only copy's folders are opened up so their contents can go.
void makeEnterable(int parentFd, const char* name, mode_t mode) {
    // Only the owner's bits are added: 0555 becomes 0755. The type bits are masked off, as chmod
    // takes permissions only. A failure is not reported here; it shows when the folder cannot be
    // read or emptied.
    if ((mode & S_IRWXU) != S_IRWXU) ::fchmodat(parentFd, name, (mode & 07777) | S_IRWXU, 0);
}

// Removes what the folder `name` holds with the tree walk, each folder's
// contents before the folder, so any depth costs a few descriptors, no stack
// and one path. Whatever lies on another mount than `home` stays, with the
// folders holding it. Answers whether the folder was emptied.
bool removeContents(int parentFd, const std::string& name, const std::string& path, const Placement& home,
                    int64_t* freed) {
    // The folders being emptied, the item's own first: where each one's path
    // ends, its bytes, and whether something in it stays.
    struct Emptying {
        size_t pathLength;
        int64_t bytes;
        bool kept = false;
    };
    // Works as a stack beside the walk: entering a folder pushes a record, leaving it pops one.
    // The first record belongs to the item itself and must remain to the end, as its kept flag is
    // the answer.
    std::vector<Emptying> folders{{path.size(), 0}};
    // The entry's own name as the tail of its path, which ends in a NUL.
    const auto nameIn = [](const std::string& entryPath, std::string_view entryName) {
        return entryPath.c_str() + (entryPath.size() - entryName.size());
    };
    TreeVisitor visitor;
    visitor.entry = [&](const WalkEntry& entry) {
        if (declaredForeign(entry.path)) {
            folders.back().kept = true;
            return WalkStep::skipChildren;
        }
        const char* child = nameIn(entry.path, entry.name);
        // st_blocks counts units of 512 bytes whatever the block size of the file system.
        int64_t bytes = static_cast<int64_t>(entry.info.st_blocks) * 512;
        if (!S_ISDIR(entry.info.st_mode)) {
            // Unlinking never reaches into another mount; a file something is
            // mounted on refuses with EBUSY.
            if (!unlinkEntry(entry.folderFd, child, entry.path, 0, bytes, freed)) folders.back().kept = true;
            return WalkStep::proceed;
        }
        // The walk's status has no mount id, so a folder is looked at again before it is entered.
        // The block count is requested only when the caller wants the freed bytes.
        struct statx info {};
        if (statxAt(entry.folderFd, child, info, freed ? kPlacementMask | STATX_BLOCKS : kPlacementMask) != 0) {
            if (errno == ENOENT) return WalkStep::skipChildren;
            throw SystemError(errno, entry.path);
        }
        bytes = static_cast<int64_t>(info.stx_blocks) * 512;
        if (placementOf(info) != home) {
            folders.back().kept = true;
            return WalkStep::skipChildren;
        }
        if (!S_ISDIR(info.stx_mode)) { // replaced by a file since the listing
            if (!unlinkEntry(entry.folderFd, child, entry.path, 0, bytes, freed)) folders.back().kept = true;
            return WalkStep::skipChildren;
        }
        makeEnterable(entry.folderFd, child, info.stx_mode);
        folders.push_back({entry.path.size(), bytes});
        return WalkStep::proceed;
    };
    visitor.left = [&](const std::string& folderPath, std::string_view folderName, int holderFd) {
        const Emptying done = folders.back();
        folders.pop_back();
        // A folder that keeps something is not tried at all, as it cannot be empty. The flag
        // passes to the record below it, so one mount deep in the tree marks each folder up to the
        // item.
        if (done.kept ||
            !unlinkEntry(holderFd, nameIn(folderPath, folderName), folderPath, AT_REMOVEDIR, done.bytes, freed))
            folders.back().kept = true;
        return WalkStep::proceed;
    };
    visitor.failed = [](const std::string& failedPath, int error) {
        if (error != ENOENT) throw SystemError(error, failedPath); // gone is what we want
    };
    visitor.unlisted = [](const std::string& folderPath, int error) { throw SystemError(error, folderPath); };
    // Each folder is read whole before anything in it goes.
    visitor.folder = [](const std::string&, std::span<const std::string>) { return WalkStep::proceed; };
    const WalkOutcome outcome = walkTreeAt(parentFd, name, path, visitor);
    if (outcome.rootError != 0) throw SystemError(outcome.rootError, path);
    return !folders.front().kept;
}

// Removes the item unless it, or something below it, lies on another mount
// than `home`: that is left, with every folder above it. Answers whether the
// item is gone.
bool removeBelow(int parentFd, const std::string& name, const std::string& path, const Placement& home,
                 int64_t* freed) {
    if (declaredForeign(path)) return false;
    struct statx info {};
    if (statxAt(parentFd, name.c_str(), info, freed ? kPlacementMask | STATX_BLOCKS : kPlacementMask) != 0) {
        if (errno == ENOENT) return true;
        throw SystemError(errno, path);
    }
    if (placementOf(info) != home) return false;
    const int64_t bytes = static_cast<int64_t>(info.stx_blocks) * 512;
    if (!S_ISDIR(info.stx_mode)) return unlinkEntry(parentFd, name.c_str(), path, 0, bytes, freed);
    makeEnterable(parentFd, name.c_str(), info.stx_mode);
    // The order matters: the folder itself can go only once it is empty, and && skips that call
    // when something inside stays.
    return removeContents(parentFd, name, path, home, freed) &&
           unlinkEntry(parentFd, name.c_str(), path, AT_REMOVEDIR, bytes, freed);
}

void removeFromFolder(int parentFd, const std::string& name, const std::string& path, int64_t* freed = nullptr) {
    struct statx folder {};
    // The mount is read from the parent and not the item, so an item that is itself a mount point
    // differs from it and is left alone.
    if (statxAt(parentFd, ".", folder) != 0) throw SystemError(errno, parentPath(path));
    // Thrown after the walk, so everything on the home mount that could be removed is already gone
    // and counted in freed.
    if (!removeBelow(parentFd, name, path, placementOf(folder), freed)) throw OnOtherVolume(path);
}

} // namespace

OnOtherVolume::OnOtherVolume(std::string path) : SystemError(EXDEV, std::move(path), sentence) {}

std::optional<Placement> placementAt(int dirFd, const std::string& name) {
    struct statx info {};
    if (statxAt(dirFd, name.c_str(), info) != 0) return std::nullopt;
    return placementOf(info);
}

std::vector<std::string> mountPoints() {
    std::vector<std::string> points;
    for (auto& volume : mountedVolumes()) points.push_back(std::move(volume.mountPoint));
    std::lock_guard hold(gForeignLock);
    points.insert(points.end(), gForeignMounts.begin(), gForeignMounts.end());
    return points;
}

// Replaces the whole set, and the destructor clears it instead of restoring what was there, so two
// of these must not overlap.
detail::ScopedForeignMounts::ScopedForeignMounts(std::set<std::string> paths) {
    std::lock_guard hold(gForeignLock);
    gForeignMounts = std::move(paths);
}

detail::ScopedForeignMounts::~ScopedForeignMounts() {
    std::lock_guard hold(gForeignLock);
    gForeignMounts.clear();
}

namespace {

TreeSize sizeOf(const TreeMeasure& tree) {
    // The apparent size leaves folders out, while the allocated size includes the blocks they take
    // up.
    return TreeSize{.apparentBytes = saturatingAdd(saturatingAdd(tree.fileSize, tree.linkSize), tree.otherSize),
                    .fileBytes = tree.fileSize,
                    .allocatedBytes = saturatingAdd(saturatingAdd(tree.fileBytes, tree.folderBytes),
                                                    saturatingAdd(tree.linkBytes, tree.otherBytes)),
                    .entries = tree.entries,
                    .files = tree.files};
}

} // namespace

TreeSize measureTree(const std::string& path) {
    return sizeOf(measureFiles(path, {.hardLinks = HardLinks::once}));
}

TreeSize measureTreeAt(int dirFd, const std::string& name, const std::string& path) {
    return sizeOf(measureFilesAt(dirFd, name, path, {.hardLinks = HardLinks::once}));
}

// A missing parent means that the item is gone already, which counts as success. Links on the way
// to the parent are followed, but the item itself is not: a link is removed, not its target.
void removeTree(const std::string& path) {
    std::string parent = parentPath(path);
    UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        if (errno == ENOENT) return;
        throw SystemError(errno, parent);
    }
    removeFromFolder(parentFd.get(), lastComponent(path), path);
}

void removeTreeAt(int parentFd, const std::string& name, const std::string& path) {
    removeFromFolder(parentFd, name, path);
}

void removeTreeAtCounting(int parentFd, const std::string& name, const std::string& path, int64_t& freedBytes) {
    removeFromFolder(parentFd, name, path, &freedBytes);
}

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Cuts components off the end until the rest resolves, then puts them back unchanged. If /home/u
// links to /data/u and has no "new", "/home/u/new/x" fails twice, "/home/u" resolves, and the tail
// "/new/x" gives "/data/u/new/x".
std::string resolveExistingPart(const std::string& path) {
    std::string head = path;
    std::string tail;
    while (true) {
        if (auto real = realPath(head)) {
            // A resolved root adds nothing, as the tail starts with a slash already: "/" and
            // "/new" would otherwise join to "//new".
            std::string joined = (*real == "/" ? std::string() : *real) + tail;
            return joined.empty() ? "/" : joined;
        }
        if (head == "/" || head.empty()) return path;
        auto slash = head.rfind('/');
        if (slash == std::string::npos) return path;
        tail = head.substr(slash) + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

UniqueFd openFolderNoFollow(const std::string& path) {
    if (path.empty() || path[0] != '/') throw SystemError(EINVAL, path);
    // The folders on the way are only passed through (O_PATH), so one the
    // user may search but not list (a private home's parent) does not stop it.
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) throw SystemError(errno, "/");
    std::string walked;
    const std::vector<std::string> parts = components(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        walked += "/" + part;
        if (part == "." || part == "..") throw SystemError(EINVAL, walked);
        const bool last = i + 1 == parts.size();
        current = openChildFolderNoFollow(current.get(), part, walked, last ? O_RDONLY : O_PATH);
    }
    // The path was the root alone. The descriptor at hand is O_PATH, which cannot be used to list
    // a folder, so the root is opened again for reading.
    if (walked.empty()) return UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return current;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    DirReader reader(folder, DirReader::Links::follow);
    while (auto entry = reader.next()) names.push_back(std::move(entry->name));
    // A folder yields its entries in no fixed order; sorting by bytes gives the same answer each
    // time for the same names.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads from the given offset without moving the input's own position, and writes at the output's
// current position, which advances. Returns the bytes copied; a short count means the end of the
// input or an error alike, and the caller can go on from offset plus that count.
int64_t copyInKernel(int in, int64_t offset, int out, int64_t length) noexcept {
    int64_t done = 0;
    loff_t from = offset;
    while (done < length) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, int64_t(1) << 30));
        const ssize_t copied = ::copy_file_range(in, &from, out, nullptr, want, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) break;
        done += copied;
    }
    return done;
}

// Returns the folders it made, outermost first, so a caller can tell them from those that were
// there. Existing ones keep their mode, and new ones get the given mode less the umask. After a
// throw, the folders already made remain.
std::vector<std::string> makeFolders(const std::string& path, mode_t mode) {
    std::vector<std::string> made;
    const std::string target = standardize(path);
    if (target.empty()) return made;
    std::string at = target.starts_with('/') ? "/" : "";
    for (const std::string& part : components(target)) {
        at = at.empty() ? part : joinPath(at, part);
        if (at == ".") continue;
        if (::mkdir(at.c_str(), mode) == 0) {
            made.push_back(at);
            continue;
        }
        if (errno != EEXIST) throw SystemError(errno, at);
    }
    struct stat info {};
    // EEXIST above also comes from a plain file, so the target is checked at the end. stat follows
    // links, so a link to a folder is accepted.
    if (::stat(target.c_str(), &info) != 0) throw SystemError(errno, target);
    if (!S_ISDIR(info.st_mode)) throw SystemError(ENOTDIR, target);
    return made;
}

// The mode applies only to folders made here; one that exists already keeps wider permissions.
void makePrivateFolders(const std::string& path) {
    makeFolders(path, 0700);
}

int64_t nanosecondsOf(const struct timespec& time) noexcept {
    int64_t nanoseconds = 0;
    // Times beyond the range are pinned to its nearer end instead of wrapping: 9,223,372,037
    // seconds overflow in the multiplication and give INT64_MAX.
    if (__builtin_mul_overflow(int64_t{time.tv_sec}, int64_t{1'000'000'000}, &nanoseconds) ||
        __builtin_add_overflow(nanoseconds, int64_t{time.tv_nsec}, &nanoseconds))
        return time.tv_sec < 0 ? INT64_MIN : INT64_MAX;
    return nanoseconds;
}

} // namespace orvel::platform
