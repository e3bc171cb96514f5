#pragma once
// Reading a file Orvel did not write (a store another program may have replaced,
// a .trashinfo, an inbox item). The file is opened non-blocking, so a FIFO or a
// device cannot hang the reader; only a regular file is read, and only up to a
// cap, so a huge file is refused before it is read.
#include <cstdint>
#include <string>

namespace orvel::platform {

struct ReadResult {
    enum class Status { ok, missing, unreadable };
    Status status = Status::missing;
    std::string bytes;  // only with ok
    int error = 0;      // errno with missing and unreadable

    bool ok() const { return status == Status::ok; }
    bool missing() const { return status == Status::missing; }
    bool unreadable() const { return status == Status::unreadable; }
};

enum class LinkPolicy { follow, refuse };

// Missing means nothing is there (ENOENT, ENOTDIR). Everything else that
// cannot be read is unreadable with its errno: EISDIR for a folder, EINVAL for
// any other file that is not regular (FIFO, socket, device), ELOOP for a link
// with LinkPolicy::refuse, EFBIG for a file over maxBytes.
ReadResult readOutsideFile(const std::string& path, int64_t maxBytes, LinkPolicy links = LinkPolicy::follow);

// The same for `name` in the folder open as dirFd (AT_FDCWD for a path).
ReadResult readOutsideFileAt(int dirFd, const std::string& name, int64_t maxBytes,
                             LinkPolicy links = LinkPolicy::follow);

} // namespace orvel::platform
