#pragma once
// Which item a name held when it was looked at. Device and inode alone are not
// enough: a file system hands a freed inode number to the next file made, so a
// file trashed after another was deleted can carry the old one's number. The
// birth time (where the file system keeps one, else the change time) and, for
// anything but a folder, the size tell the two apart.
//
// Record an identity where the item will be checked later without being moved
// in between (a rename changes the change time): when it lands in the Trash,
// when it is listed for review.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

struct FileIdentity {
    enum class Stamp { none, birth, change };

    uint64_t device = 0; // as st_dev
    uint64_t inode = 0;
    Stamp stamp = Stamp::none;
    int64_t stampNanoseconds = 0;
    std::optional<int64_t> size; // everything but folders
    // The change time beside a birth time, where a rewrite in place must tell
    // (the file a copy read): writing a file moves it, and no program can set
    // it back. None where only the stamp is recorded.
    std::optional<int64_t> changeNanoseconds = std::nullopt;

    // "device:inode", then ":b" or ":c" and the stamp in nanoseconds, then
    // ":s" and the size, then ":t" and the change time. Only device and inode
    // when nothing else is known, which is also how identities recorded
    // before the stamp read.
    std::string text() const;
    // Nothing for text that is not an identity.
    static std::optional<FileIdentity> parse(std::string_view text);

    // Whether `now` may be the item this identity was taken of: same device
    // and inode, and every other fact recorded here unchanged. movedSince: the
    // item was renamed after this was taken, so a change time no longer tells.
    bool admits(const FileIdentity& now, bool movedSince = false) const;

    bool operator==(const FileIdentity&) const = default;

    // From a status already read (a walk's lstat): its change time, as a
    // status holds no birth time; the size unless it is a folder.
    static FileIdentity ofStatus(const struct stat& info);
};

// Of `name` in the folder open as dirFd (AT_FDCWD: a path); a final link is
// not followed. Nothing when it cannot be read.
std::optional<FileIdentity> identityAt(int dirFd, const std::string& name);
std::optional<FileIdentity> identityOf(const std::string& path);
// The same with the kind of time `stamp` names (none: no time), so an identity
// taken one way is read again the same way; a birth time the file system
// does not keep reads as none.
std::optional<FileIdentity> identityAt(int dirFd, const std::string& name, FileIdentity::Stamp stamp);
// The same facts `like` holds (its kind of stamp, and the change time when it
// has one), read again for `name` in the folder: what admits() compares.
std::optional<FileIdentity> identityLike(int dirFd, const std::string& name, const FileIdentity& like);
// Of the file open as `fd`, with the change time beside the stamp (none for a
// folder, whose change time moves with its entries): who the file a copy read was.
std::optional<FileIdentity> identityOfOpen(int fd);

} // namespace orvel::platform
