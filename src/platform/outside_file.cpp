/*
 * Opens and reads files through a folder descriptor and sorts each outcome into ok, missing or
 * unreadable with an errno. openOutsideFileAt() opens first and then asks the descriptor what it
 * is, so type and size describe the file that will be read, while openStatedOutsideFileAt() relies
 * on a status the caller took. readOutsideFileAt() builds on the first and copies the content
 * under a byte cap; readOutsideFile() passes it a path with AT_FDCWD.
 */
#include "platform/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_ops.h"

namespace orvel::platform {

OpenedOutsideFile openOutsideFileAt(int dirFd, const std::string& name, LinkPolicy links, AccessTime atime) {
    OpenedOutsideFile opened;
    // `err` is a copy of errno, so closing the descriptor in reset() cannot change the error that
    // is reported.
    auto fail = [&](int err) {
        opened.status =
            (err == ENOENT || err == ENOTDIR) ? ReadResult::Status::missing : ReadResult::Status::unreadable;
        opened.error = err;
        opened.fd.reset();
        return std::move(opened);
    };
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
    if (atime == AccessTime::keep) {
        opened.fd.reset(::openat(dirFd, name.c_str(), flags | O_NOATIME));
        // EPERM: not the file's owner; the plain open below still reads it.
        if (!opened.fd.valid() && errno != EPERM) return fail(errno);
    }
    // Runs when no descriptor is held yet: the access time was not to be kept, or the O_NOATIME
    // open ended in EPERM.
    if (!opened.fd.valid()) opened.fd.reset(::openat(dirFd, name.c_str(), flags));
    if (!opened.fd.valid()) return fail(errno);
    struct stat& info = opened.st;
    if (::fstat(opened.fd.get(), &info) != 0) return fail(errno);
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);
    opened.status = ReadResult::Status::ok;
    opened.size = static_cast<int64_t>(info.st_size);
    return opened;
}

OpenedOutsideFile openStatedOutsideFileAt(int dirFd, const std::string& name, const struct stat& status) {
    OpenedOutsideFile opened;
    opened.status = ReadResult::Status::unreadable;
    // The caller's status decides before any open, so a device or FIFO seen there is not opened at
    // all.
    if (!S_ISREG(status.st_mode)) {
        opened.error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return opened;
    }
    opened.fd.reset(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!opened.fd.valid()) {
        opened.error = errno;
        if (opened.error == ENOENT || opened.error == ENOTDIR) opened.status = ReadResult::Status::missing;
        return opened;
    }
    opened.status = ReadResult::Status::ok;
    opened.size = static_cast<int64_t>(status.st_size);
    return opened;
}

ReadResult readOutsideFileAt(int dirFd, const std::string& name, int64_t maxBytes, LinkPolicy links) {
    ReadResult result;
    auto fail = [&](int err) {
        result.status =
            (err == ENOENT || err == ENOTDIR) ? ReadResult::Status::missing : ReadResult::Status::unreadable;
        result.error = err;
        result.bytes.clear();
        return result;
    };
    OpenedOutsideFile opened = openOutsideFileAt(dirFd, name, links);
    if (!opened.ok()) return fail(opened.error);
    const UniqueFd& fd = opened.fd;
    // Checked before reserve(), so the cap also bounds the memory set aside.
    if (opened.size > maxBytes) return fail(EFBIG);
    result.bytes.reserve(static_cast<size_t>(opened.size));

    char buffer[65536];
    // Goes on until read() returns 0 instead of counting to opened.size: a file that shrank gives
    // fewer bytes, and one that reports size 0 still gives its content.
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        // The file may grow while it is read; the cap holds for what was read.
        if (static_cast<int64_t>(result.bytes.size()) + n > maxBytes) return fail(EFBIG);
        result.bytes.append(buffer, static_cast<size_t>(n));
    }
    result.status = ReadResult::Status::ok;
    result.error = 0;
    return result;
}

ReadResult readOutsideFile(const std::string& path, int64_t maxBytes, LinkPolicy links) {
    return readOutsideFileAt(AT_FDCWD, path, maxBytes, links);
}

} // namespace orvel::platform
