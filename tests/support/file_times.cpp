/*
 * Converts a time point into the seconds and nanoseconds that utimensat takes.
 */
#include "support/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace orvel::test {

void setModified(const std::string& path, std::chrono::system_clock::time_point time) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    struct timespec stamp {};
    stamp.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
    stamp.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
    // Division rounds toward zero, so times before 1970 may leave a negative remainder, which
    // utimensat refuses: -1.5 s splits into -1 and -500000000, corrected to -2 and 500000000.
    if (stamp.tv_nsec < 0) {
        stamp.tv_nsec += 1'000'000'000;
        --stamp.tv_sec;
    }
    const struct timespec times[2] = {stamp, stamp};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << "cannot set the time of " << path;
}

} // namespace orvel::test
