#pragma once
// An advisory lock (flock) on a lock file, for a read-change-write of a shared
// file that another process may do at the same time: two Orvel processes on
// one home, or two threads of one. Each holder opens the lock file itself, so
// threads of one process wait for each other as processes do. The lock goes
// with the process: a process killed while holding it leaves nothing behind.
#include <optional>
#include <string>

#include "platform/fs_ops.h"

namespace orvel::platform {

class FileLock {
public:
    // Waits until the lock is held. The lock file is created when missing (its
    // folder is not). Throws SystemError when it cannot be opened.
    static FileLock acquire(const std::string& lockPath);
    // Nothing when another holder has it (or the file cannot be opened).
    static std::optional<FileLock> tryAcquire(const std::string& lockPath);
    // The same on an open file, which the lock then owns.
    static FileLock acquire(UniqueFd file);
    static std::optional<FileLock> tryAcquire(UniqueFd file);
    // As tryAcquire on an open file, but a file that cannot be locked at all
    // (a file system without flock) throws SystemError instead of reading as
    // held by another.
    static std::optional<FileLock> tryAcquireOrThrow(UniqueFd file, const std::string& path);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    ~FileLock() = default; // closing the file releases the lock

    int fd() const { return file_.get(); }

private:
    explicit FileLock(UniqueFd file) : file_(std::move(file)) {}
    UniqueFd file_;
};

} // namespace orvel::platform
