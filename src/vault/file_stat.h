#pragma once
// The status of one path itself (a link is reported as a link, never followed).
#include <cstdint>
#include <string>

#include "platform/error.h"

namespace orvel::vault {

struct FileStat {
    enum class Kind { regular, directory, symlink, other };
    Kind kind = Kind::regular;
    int64_t size = 0;
    int64_t mtimeMs = 0;
    bool operator==(const FileStat&) const = default;

    // Nothing there (ENOENT, ENOTDIR) is missing; every other failure unreadable.
    class Failure : public Error {
    public:
        enum class Kind { missing, unreadable };
        explicit Failure(Kind kind) : Error(kind == Kind::missing ? "missing" : "unreadable"), kind_(kind) {}
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // Throws only Failure.
    static FileStat of(const std::string& path);
    // Same for `name` in the folder open as dirFd.
    static FileStat at(int dirFd, const std::string& name);
};

// Milliseconds since 1970, rounded to the nearest (halves up), from a status
// time; clamped to the 64-bit range instead of overflowing.
int64_t millisecondsOf(int64_t seconds, int64_t nanoseconds);

} // namespace orvel::vault
