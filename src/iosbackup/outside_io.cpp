#include "iosbackup/outside_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "iosbackup/errors.h"

namespace orvel::iosbackup::detail {

namespace {
OpenedFile checked(int fd, const std::string& path) {
    if (fd < 0) {
        if (errno == ELOOP) throw IOSBackupError::fileMissing(path);
        throw classifyErrno(errno, path);
    }
    platform::UniqueFd owner(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) throw classifyErrno(errno, path);
    if (!S_ISREG(info.st_mode)) throw IOSBackupError::fileMissing(path);
    return {std::move(owner), static_cast<int64_t>(info.st_size)};
}
} // namespace

OpenedFile openOutside(const std::string& path, bool followLink) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    return checked(::open(path.c_str(), flags), path);
}

OpenedFile openOutsideAt(int folderFd, const std::string& name, const std::string& pathForErrors) {
    return checked(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW),
                   pathForErrors);
}

platform::UniqueFd openFolderAt(int folderFd, const std::string& name, const std::string& pathForErrors) {
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP) throw IOSBackupError::fileMissing(pathForErrors);
        throw classifyErrno(errno, pathForErrors);
    }
    return platform::UniqueFd(fd);
}

size_t readAt(int fd, void* out, size_t length, int64_t offset, const std::string& path) {
    auto* p = static_cast<char*>(out);
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd, p + done, length - done, offset + static_cast<int64_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw classifyErrno(errno, path);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace orvel::iosbackup::detail
