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

// Through /proc, which needs no privilege (AT_EMPTY_PATH would).
int Durability::link(int fd, int toFolder, const std::string& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), toFolder, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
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
