/*
 * Gives a test body a forked child with its own mount namespace. The child first tries that
 * namespace alone, then together with a user namespace in which it maps itself to root, and
 * refuses if neither works.
 */
#include "support/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/forked.h"

namespace orvel::test {

namespace {

bool writeText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text goes out in one write because the kernel accepts an ID map only once and as a
    // whole.
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

// A mount namespace of our own, entered as root or through a user namespace.
bool enterPrivateMounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before unshare, since inside a new user namespace unmapped IDs show up as the
        // overflow ID.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // Without privileges the kernel accepts gid_map only once setgroups is denied.
        writeText("/proc/self/setgroups", "deny");
        // For user 1000 the line is "0 1000 1": ID 0 inside stands for 1000 outside, for one ID.
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    }
    // Nothing mounted here may reach the machine's namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

std::optional<bool> runWithPrivateMounts(const std::function<void()>& body) {
    const int code = runForked(enterPrivateMounts, body, "runWithPrivateMounts");
    if (code == kChildRefused) return std::nullopt;
    // A failed assertion, an exception and a failed fork or wait all give false.
    return code == 0;
}

void bindMount(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("bind mount of " + source + " at " + target + ": " + std::strerror(errno));
}

} // namespace orvel::test
