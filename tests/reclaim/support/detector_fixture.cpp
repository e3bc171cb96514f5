/*
 * Sets up files and contexts for the system detector tests and looks up candidates in their
 * results. A test allocates a file first and sets its times afterwards, because creating or
 * truncating the file stamps it with the current time. File helpers throw on failure, so a test
 * does not go on with a half-made home.
 */
#include "reclaim/support/detector_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace orvel::test {

reclaim::ReclaimContext contextAt(const std::string& home, std::chrono::system_clock::time_point now) {
    reclaim::ReclaimContext context;
    context.home = home;
    context.now = now;
    return context;
}

reclaim::ReclaimContext cancelledAt(const std::string& home) {
    auto context = contextAt(home);
    context.cancel = platform::CancelFlag::make();
    context.cancel.cancel();
    return context;
}

void allocate(const std::string& path, int64_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // posix_fallocate returns the error number itself, with 0 for success, and rejects a length of
    // 0, so an empty file skips it.
    bool ok = fd >= 0 && (bytes == 0 || ::posix_fallocate(fd, 0, bytes) == 0);
    // Closed before the throw, so a failed allocation does not leak the descriptor.
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot allocate " + path);
}

void setTimes(const std::string& path, std::chrono::system_clock::time_point modified,
              std::chrono::system_clock::time_point accessed) {
    auto stamp = [](std::chrono::system_clock::time_point time) {
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
        struct timespec out {};
        // Splits the time into whole seconds and the rest: 1'500'000'000 ns become 1 s and
        // 500'000'000 ns.
        out.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
        out.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        return out;
    };
    // utimensat takes the access time first and the modification time second, the reverse of this
    // function's parameters.
    struct timespec times[2] = {stamp(accessed), stamp(modified)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path);
}

std::vector<std::string> ids(const reclaim::DetectorResult& result) {
    std::vector<std::string> out;
    for (const auto& c : result.candidates) out.push_back(c.id);
    return out;
}

const reclaim::ReclaimCandidate* find(const reclaim::DetectorResult& result, const std::string& id) {
    for (const auto& c : result.candidates)
        if (c.id == id) return &c;
    return nullptr;
}

} // namespace orvel::test
