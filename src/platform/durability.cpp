#include "platform/durability.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace orvel::platform {

namespace {

Durability& systemLayer() {
    static Durability layer;
    return layer;
}

std::atomic<Durability*>& current() {
    static std::atomic<Durability*> layer{&systemLayer()};
    return layer;
}

int fsyncRetrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

} // namespace

int Durability::syncFile(int fd) {
    return fsyncRetrying(fd);
}

int Durability::rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, unsigned flags) {
    return ::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), flags) == 0 ? 0 : errno;
}

// From the descriptor itself where the kernel lets its opener do that (6.10
// on; before, AT_EMPTY_PATH needs a privilege and answers ENOENT), else
// through /proc, which costs a path walk per file.
int Durability::link(int fd, int toFolder, const std::string& to) {
    static std::atomic<bool> emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", toFolder, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), toFolder, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    // ENOENT was the privilege, not the folder.
    emptyPathRefused.store(true, std::memory_order_relaxed);
    return 0;
}

int Durability::syncFolder(int folderFd) {
    return fsyncRetrying(folderFd);
}

int Durability::syncVolume(int fd) {
    while (::syncfs(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

Durability& durability() {
    return *current().load();
}

ScopedDurability::ScopedDurability(Durability& layer) : previous_(current().exchange(&layer)) {}

ScopedDurability::~ScopedDurability() {
    current().store(previous_);
}

} // namespace orvel::platform
