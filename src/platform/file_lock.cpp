/*
 * Takes an exclusive flock on an open descriptor and moves that descriptor into the returned
 * FileLock, so the lock lasts as long as the object keeps the file open. The path forms open or
 * create the lock file first. The waiting forms block until the lock is free, while the others add
 * LOCK_NB and come back at once.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/posix_error.h"

namespace orvel::platform {

namespace {

UniqueFd openLockFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid()) throw SystemError(errno, path);
    return file;
}

// A signal may interrupt the wait, so EINTR repeats the call. On false, errno still holds flock's
// reason for the caller to read.
bool lock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace

FileLock FileLock::acquire(const std::string& lockPath) {
    UniqueFd file = openLockFile(lockPath);
    if (!lock(file.get(), LOCK_EX)) throw SystemError(errno, lockPath);
    return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::tryAcquire(const std::string& lockPath) {
    try {
        return tryAcquire(openLockFile(lockPath));
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

FileLock FileLock::acquire(UniqueFd file) {
    if (!lock(file.get(), LOCK_EX)) throw SystemError(errno, "lock");
    return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::tryAcquire(UniqueFd file) {
    if (!file.valid() || !lock(file.get(), LOCK_EX | LOCK_NB)) return std::nullopt;
    return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::tryAcquireOrThrow(UniqueFd file, const std::string& path) {
    if (!file.valid()) throw SystemError(EBADF, path);
    if (lock(file.get(), LOCK_EX | LOCK_NB)) return FileLock(std::move(file));
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw SystemError(errno, path);
}

} // namespace orvel::platform
