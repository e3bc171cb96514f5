/*
 * Computes file digests through one shared read loop; the entry points differ only in how they
 * obtain the descriptor. Those taking a name open the file first, while the one taking an open
 * descriptor rewinds it.
 */
#include "library/content_hasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/digest.h"

namespace orvel::library {

namespace ContentHasher {

namespace {

std::optional<std::string> hashFrom(int fd, const platform::CancelFlag& cancel, detail::ReadFunction read) {
    if (cancel.isCancelled()) return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One chunk buffer per thread: hashing many small files allocates once.
    thread_local const std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
    platform::Sha256 digest;
    while (true) {
        const ssize_t got = read(fd, buffer.get(), kChunkBytes);
        // A signal can interrupt a read before any data arrives; nothing was consumed, so the same
        // read is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        // Zero bytes means end of file, so an empty file still gets a digest, that of no data.
        if (got == 0) break;
        digest.update(buffer.get(), static_cast<size_t>(got));
        if (cancel.isCancelled()) return std::nullopt;
    }
    return digest.finishHex();
}

} // namespace

namespace detail {

std::optional<std::string> sha256HexWith(int dirFd, const std::string& name, const platform::CancelFlag& cancel,
                                         platform::LinkPolicy links, ReadFunction read) {
    const platform::OpenedOutsideFile file = platform::openOutsideFileAt(dirFd, name, links);
    if (!file.ok()) return std::nullopt;
    return hashFrom(file.fd.get(), cancel, read);
}

} // namespace detail

std::optional<std::string> sha256HexOfOpenFile(int fd, const platform::CancelFlag& cancel) {
    // Without the rewind, a descriptor that was just written or read would be hashed only from its
    // current offset onward.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    return hashFrom(fd, cancel, &::read);
}

std::optional<std::string> sha256HexAt(int dirFd, const std::string& name, const platform::CancelFlag& cancel,
                                       platform::LinkPolicy links) {
    return detail::sha256HexWith(dirFd, name, cancel, links, &::read);
}

std::optional<std::string> sha256Hex(const std::string& path, const platform::CancelFlag& cancel) {
    // AT_FDCWD makes a relative path start at the working directory; an absolute path ignores it.
    return sha256HexAt(AT_FDCWD, path, cancel);
}

} // namespace ContentHasher

} // namespace orvel::library
