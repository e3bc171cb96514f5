#include "platform/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace orvel::platform {

namespace {

// Returns false when the walk must stop.
bool walkFolder(int fd, const std::string& path, const TreeVisitor& visitor) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        if (visitor.failed) visitor.failed(path, errno);
        ::close(fd);
        return true;
    }
    bool keepGoing = true;
    while (keepGoing) {
        errno = 0;
        struct dirent* item = ::readdir(dir);
        if (!item) {
            if (errno != 0 && visitor.failed) visitor.failed(path, errno);
            break;
        }
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string child = path;
        child += '/';
        child += name;
        struct stat info;
        if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (visitor.failed) visitor.failed(child, errno);
            continue;
        }
        WalkStep step = visitor.entry(child, info);
        if (step == WalkStep::stop) {
            keepGoing = false;
            break;
        }
        if (!S_ISDIR(info.st_mode) || step == WalkStep::skipChildren) continue;
        int childFd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            if (visitor.failed) visitor.failed(child, errno);
            continue;
        }
        keepGoing = walkFolder(childFd, child, visitor);
    }
    ::closedir(dir);
    return keepGoing;
}

} // namespace

WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor) {
    WalkOutcome outcome;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        outcome.rootError = errno;
        return outcome;
    }
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    outcome.stopped = !walkFolder(fd, base, visitor);
    return outcome;
}

} // namespace orvel::platform
