#include "iosbackup/outside_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "iosbackup/errors.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/posix_error.h"

namespace orvel::iosbackup::detail {

namespace {
OpenedFile checked(platform::OpenedOutsideFile opened, const std::string& path) {
    if (opened.ok()) return {std::move(opened.fd), opened.size};
    // Not a regular file, or a link where none may be: not what the backup must hold.
    if (opened.error == EISDIR || opened.error == EINVAL || opened.error == ELOOP)
        throw IOSBackupError::fileMissing(path);
    throw classifyErrno(opened.error, path);
}
} // namespace

OpenedFile openOutside(const std::string& path, bool followLink) {
    return checked(platform::openOutsideFileAt(
                       AT_FDCWD, path, followLink ? platform::LinkPolicy::follow : platform::LinkPolicy::refuse),
                   path);
}

std::string topFileTarget(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    const std::string folder = platform::parentPath(path);
    auto real = [](const std::string& p) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
        return resolved ? std::optional<std::string>(resolved.get()) : std::nullopt;
    };
    const auto target = real(path);
    const auto inside = real(folder);
    if (!target) return path; // dangling: refused as a link by the open that follows
    if (inside && platform::isInside(*target, *inside) && *target != *inside) return *target;
    throw IOSBackupError::notABackup(folder, platform::lastComponent(path) + " links outside the backup folder");
}

OpenedFile openOutsideAt(int folderFd, const std::string& name, const std::string& pathForErrors) {
    return checked(platform::openOutsideFileAt(folderFd, name, platform::LinkPolicy::refuse), pathForErrors);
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

std::string temporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

void writeNewPrivateFile(const std::string& path, const uint8_t* data, size_t size) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) throw platform::SystemError(errno, path);
    if (const int error = platform::writeAll(fd.get(), std::span<const uint8_t>(data, size)))
        throw platform::SystemError(error, path);
    if (::close(fd.release()) != 0) throw platform::SystemError(errno, path);
}

} // namespace orvel::iosbackup::detail
