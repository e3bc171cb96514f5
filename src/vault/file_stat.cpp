/*
 * Reads the type, size and modification time of one path without following a final link. of()
 * passes its path to at() relative to the working directory, and failures are sorted into missing
 * or unreadable from errno.
 */
#include "vault/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

namespace orvel::vault {

int64_t millisecondsOf(int64_t seconds, int64_t nanoseconds) {
    // 128 bits hold the nanosecond product for any 64-bit seconds value. Adding half a millisecond
    // before dividing rounds: 1 s and 1,500,000 ns become 1,002,000,000 ns, or 1002 ms.
    const __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds + 500'000;
    const __int128 ms = total / 1'000'000;
    if (ms > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (ms < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ms);
}

FileStat FileStat::at(int dirFd, const std::string& name) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const bool gone = errno == ENOENT || errno == ENOTDIR;
        throw Failure(gone ? Failure::Kind::missing : Failure::Kind::unreadable);
    }
    FileStat stat;
    if (S_ISREG(info.st_mode))
        stat.kind = Kind::regular;
    else if (S_ISDIR(info.st_mode))
        stat.kind = Kind::directory;
    else if (S_ISLNK(info.st_mode))
        stat.kind = Kind::symlink;
    else
        stat.kind = Kind::other;
    stat.size = static_cast<int64_t>(info.st_size);
    stat.mtimeMs = millisecondsOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return stat;
}

FileStat FileStat::of(const std::string& path) {
    if (path.empty()) throw Failure(Failure::Kind::missing);
    return at(AT_FDCWD, path);
}

} // namespace orvel::vault
