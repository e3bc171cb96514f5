#include "platform/dir_reader.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace orvel::platform {

namespace {

// Containers may filter openat2 out (EPERM) where the kernel has it.
std::atomic<bool> noOpenat2{false};

int openBeneath(int parentFd, const char* path, int flags) {
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        int fd = static_cast<int>(::syscall(SYS_openat2, parentFd, path, &how, sizeof how));
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return ::openat(parentFd, path, flags);
}

} // namespace

DirReader::DirReader(int parentFd, const std::string& name, Links links) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (links != Links::follow) flags |= O_NOFOLLOW;
    int fd = links == Links::refuseAnywhere ? openBeneath(parentFd, name.c_str(), flags)
                                            : ::openat(parentFd, name.c_str(), flags);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    dir_ = ::fdopendir(fd);
    if (!dir_) {
        error_ = errno;
        ::close(fd);
    }
}

DirReader::DirReader(const std::string& path, Links links) : DirReader(AT_FDCWD, path, links) {}

DirReader::~DirReader() {
    close();
}

DirReader::DirReader(DirReader&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), error_(std::exchange(other.error_, 0)) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
    if (this != &other) {
        close();
        dir_ = std::exchange(other.dir_, nullptr);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

void DirReader::close() {
    if (dir_) ::closedir(dir_);
    dir_ = nullptr;
}

int DirReader::fd() const {
    return dir_ ? ::dirfd(dir_) : -1;
}

std::optional<DirEntry> DirReader::next() {
    if (!dir_) return std::nullopt;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir_);
        if (!entry) {
            if (errno != 0) error_ = errno;
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        return DirEntry{entry->d_name, entry->d_type};
    }
}

} // namespace orvel::platform
