#pragma once
// File-system primitives that never overwrite and never follow a symbolic
// link where one could redirect a write. Every module that moves, creates or
// removes user files goes through these.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_error.h"

namespace orvel::platform {

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Writes all of `bytes`, going on after a short write or EINTR: 0, or the
// errno of the write that failed.
int writeAll(int fd, std::string_view bytes) noexcept;
inline int writeAll(int fd, std::span<const uint8_t> bytes) noexcept {
    return writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads until `size` bytes came or the input ended, going on after a short
// read or EINTR: the number of bytes read, or -1 with errno set.
int64_t readAll(int fd, void* buffer, size_t size) noexcept;

// Renames `from` to `to` unless something (even a dangling link) exists at
// `to`. Returns false when it does; throws SystemError for any other failure
// (EXDEV across volumes among them). Where the file system has no no-replace
// rename, a non-folder is moved by link() + unlink() instead.
bool renameNoReplace(const std::string& from, const std::string& to);
// The same for `fromName` in the folder open as fromFd, into `toName` of the
// folder open as toFd (AT_FDCWD: paths), so the item moved is the one in the
// folder that was opened.
bool renameNoReplaceAt(int fromFd, const std::string& fromName, int toFd, const std::string& toName);

// Creates a new file opened for reading and writing. Returns -1 when
// anything, a symbolic link included, already exists at the path; throws
// SystemError otherwise.
int createExclusive(const std::string& path, mode_t mode);

// Whether anything exists at the path; a dangling link counts.
bool lexists(const std::string& path);
std::optional<struct stat> lstatPath(const std::string& path);

// Creates every folder of `relative` below the existing folder `root`, one
// component at a time, refusing (SystemError with ELOOP or ENOTDIR) a
// symbolic link or a file on the way. "." and ".." components are refused
// with EINVAL. `root` itself is trusted. New folders get `mode` (less the umask).
void makeFolderChainNoFollow(const std::string& root, const std::string& relative, mode_t mode = 0777);
// The same, answering the last folder opened (O_RDONLY|O_DIRECTORY), reached
// from root without following a link at any step.
UniqueFd openFolderChainNoFollow(const std::string& root, const std::string& relative, mode_t mode = 0777);
// The same walk from the folder open as rootFd, handing back the last folder
// opened (a new descriptor of rootFd's folder when `relative` has no
// components), so a caller writes through it and never by path again.
// Errors name rootPath followed by the components walked.
UniqueFd makeFolderChainNoFollow(int rootFd, const std::string& rootPath, const std::string& relative,
                                 mode_t mode = 0777);

// Where an entry lives: its file system and its mount. A bind mount shares
// the file system of its source, so only the mount tells it apart.
struct Placement {
    uint64_t device = 0;  // as st_dev
    uint64_t mountId = 0; // statx's mount id; 0 where the kernel gives none
    bool operator==(const Placement&) const = default;
};
// Of `name` in the folder open as dirFd (AT_FDCWD: a path; "." the folder itself), not following a final link.
std::optional<Placement> placementAt(int dirFd, const std::string& name);

// Part of an item lies on another volume than the item itself (a volume is
// mounted inside it), so it was left in place; what() is the sentence for the user.
class OnOtherVolume : public SystemError {
public:
    explicit OnOtherVolume(std::string path);
    static constexpr const char* sentence = "On a different volume";
};

// Creates the folder and its missing parents (new ones get `mode`, less the
// umask); folders that exist are left as they are. Answers the folders it
// created, outermost first, so a caller can sync each one's name from the
// deepest up. Throws SystemError.
std::vector<std::string> makeFolders(const std::string& path, mode_t mode = 0777);

// The same with each new folder readable by its owner alone (0700), for
// stores holding a person's private text.
void makePrivateFolders(const std::string& path);

// A time of a file's status as nanoseconds since 1970, held at the 64-bit
// limits (a date beyond about 2262 saturates).
int64_t nanosecondsOf(const struct timespec& time) noexcept;

// Removes a file, link or whole folder tree without following links. Folders
// inside are made writable first so that read-only copies can be removed.
// Missing counts as removed. Never crosses into another file system or mount:
// what lies there stays, with the folders holding it, and the rest is removed
// before OnOtherVolume is thrown. Throws SystemError on the first other failure.
void removeTree(const std::string& path);
// The same for `name` in the folder open as parentFd; `path` names it in errors.
// An item on another mount than the folder is left whole.
void removeTreeAt(int parentFd, const std::string& name, const std::string& path);

// Every mount point, from /proc/self/mountinfo.
std::vector<std::string> mountPoints();

namespace detail {
// Tests without the right to mount: the given paths count as mount points of
// another volume, for removals and for the Trash, while the object lives.
class ScopedForeignMounts {
public:
    explicit ScopedForeignMounts(std::set<std::string> paths);
    ~ScopedForeignMounts();
    ScopedForeignMounts(const ScopedForeignMounts&) = delete;
    ScopedForeignMounts& operator=(const ScopedForeignMounts&) = delete;
};
} // namespace detail

struct TreeSize {
    int64_t apparentBytes = 0;  // st_size of everything but folders
    int64_t fileBytes = 0;      // st_size of regular files only, saturating
    int64_t allocatedBytes = 0; // st_blocks × 512 of everything, folders included
    int64_t entries = 0;        // items below the top one
    int64_t files = 0;          // regular files, the top one included
    bool operator==(const TreeSize&) const = default;
};

// Sizes of a file, link or folder tree, links not followed and unreadable
// parts skipped. A file with several hard links in the tree is counted as an
// entry at each name but its bytes once. A missing path measures zero.
TreeSize measureTree(const std::string& path);
// The same for `name` in the folder open as dirFd, never through a link.
TreeSize measureTreeAt(int dirFd, const std::string& name, const std::string& path);

namespace detail {
// The no-replace move for file systems without renameat2 flags; tested on its own.
bool linkThenUnlink(const std::string& from, const std::string& to);
bool linkThenUnlinkAt(int fromFd, const std::string& fromName, int toFd, const std::string& toName);
} // namespace detail

// The path with every link resolved (no length limit), or nothing when it cannot be had.
std::optional<std::string> realPath(const std::string& path);
// The links of the longest existing leading part of an absolute path
// resolved, the rest kept as written, so a path that does not exist yet is
// still seen through its real folders.
std::string resolveExistingPart(const std::string& path);

// Opens an existing absolute folder one component at a time from "/" without
// following a link anywhere (SystemError ELOOP for a link, ENOTDIR for a
// file). Meant for a path already resolved: what was checked is what is opened.
UniqueFd openFolderNoFollow(const std::string& path);

// Copies up to `length` bytes of `in` from `offset` to `out`'s current
// position inside the kernel (copy_file_range); `in`'s own position does not
// move. Returns the bytes copied: fewer at the end of `in`, on an error or
// where the file systems refuse such a copy, so the caller goes on from there
// with plain reads and writes. Never throws.
int64_t copyInKernel(int in, int64_t offset, int out, int64_t length) noexcept;

// The names in a folder, sorted, without "." and ".."; empty when it cannot be read.
std::vector<std::string> folderNames(const std::string& folder);

} // namespace orvel::platform
