#pragma once
// Reading a file Orvel did not write (a store another program may have replaced,
// a .trashinfo, an inbox item). The file is opened non-blocking, so a FIFO or a
// device cannot hang the reader; only a regular file is read, and only up to a
// cap, so a huge file is refused before it is read.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/fs_ops.h"

namespace orvel::platform {

struct ReadResult {
    enum class Status { ok, missing, unreadable };
    Status status = Status::missing;
    std::string bytes; // only with ok
    int error = 0;     // errno with missing and unreadable

    bool ok() const { return status == Status::ok; }
    bool missing() const { return status == Status::missing; }
    bool unreadable() const { return status == Status::unreadable; }
};

enum class LinkPolicy { follow, refuse };

// keep: opened with O_NOATIME where the kernel allows it (the caller owns the
// file), so reading it leaves its last-opened date alone; else a plain open.
enum class AccessTime { update, keep };

// An outside file opened for reading by descriptor (pread it), for callers
// that read parts of it or read it into a buffer of their own. Same statuses as
// ReadResult, without the size cap (the caller checks `size`).
struct OpenedOutsideFile {
    ReadResult::Status status = ReadResult::Status::missing;
    int error = 0;
    UniqueFd fd;      // valid only with ok
    int64_t size = 0; // st_size at opening
    struct stat st {}; // the descriptor's own status, with ok from openOutsideFileAt

    bool ok() const { return status == ReadResult::Status::ok; }
};
OpenedOutsideFile openOutsideFileAt(int dirFd, const std::string& name, LinkPolicy links = LinkPolicy::follow,
                                    AccessTime atime = AccessTime::update);
// The same for an entry whose status the caller has just taken with
// fstatat(AT_SYMLINK_NOFOLLOW), without asking for it again: opened only when
// that status says regular, never through a link, and `size` is the status's.
// An entry swapped after the status cannot hang or mislead the reader: a link
// is refused (ELOOP), a socket does not open, a FIFO opens non-blocking and
// every pread of it fails, a file that changed size only shortens reads.
// Whoever maps the file must check its size first.
OpenedOutsideFile openStatedOutsideFileAt(int dirFd, const std::string& name, const struct stat& status);

// Missing means nothing is there (ENOENT, ENOTDIR). Everything else that
// cannot be read is unreadable with its errno: EISDIR for a folder, EINVAL for
// any other file that is not regular (FIFO, socket, device), ELOOP for a link
// with LinkPolicy::refuse, EFBIG for a file over maxBytes.
ReadResult readOutsideFile(const std::string& path, int64_t maxBytes, LinkPolicy links = LinkPolicy::follow);

// The same for `name` in the folder open as dirFd (AT_FDCWD for a path).
ReadResult readOutsideFileAt(int dirFd, const std::string& name, int64_t maxBytes,
                             LinkPolicy links = LinkPolicy::follow);

} // namespace orvel::platform
