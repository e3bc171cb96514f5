#pragma once
// The SHA-256 of a file's content as 64 lower-case hex digits, read in 1 MiB
// chunks into one buffer per thread, so hashing many small files allocates
// once. The file is opened non-blocking and read only when it is a regular
// file, so a path swapped for a FIFO cannot hang the hash.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/cancel_flag.h"
#include "platform/outside_file.h"

namespace orvel::platform {

inline constexpr size_t kFileHashChunkBytes = 1024 * 1024;

// This thread's read buffer of kFileHashChunkBytes, page-aligned: the kernel
// copies from the page cache into a buffer off a page boundary several times
// slower. The hashes below read into it; code that reads files in turns, and
// hashes none meanwhile, may read into it too.
std::span<char> threadReadBuffer();

// Paces one file's read so its average rate since its start stays at or
// under the limit.
struct ByteRateLimiter {
    explicit ByteRateLimiter(int64_t rate) : bytesPerSecond(std::max<int64_t>(rate, 1)) {}

    // Seconds still to wait after reading totalBytes in `elapsed` seconds; never negative.
    double delay(int64_t totalBytes, double elapsed) const {
        const double wait = static_cast<double>(totalBytes) / static_cast<double>(bytesPerSecond) - elapsed;
        return wait > 0 ? wait : 0;
    }

    int64_t bytesPerSecond;
};

struct FileHashOptions {
    // Asked before the first read and after every chunk; a pause of the
    // limiter waits on it, so a cancel ends the pause at once.
    CancelFlag cancel{};
    std::optional<ByteRateLimiter> limiter{};
    // Called with each chunk's length.
    std::function<void(int64_t)> onBytes{};
    LinkPolicy links = LinkPolicy::follow;
    // keep: the file's last-opened date left alone where the kernel allows.
    AccessTime access = AccessTime::update;
};

// Of `name` in the folder open as dirFd (AT_FDCWD: a path). Throws
// SystemError when the file cannot be opened or read (EISDIR, EINVAL for what
// is not a regular file, ELOOP for a link refused) and Cancelled.
std::string sha256OfFile(int dirFd, const std::string& name, const FileHashOptions& options = {});

// The same with none for every failure and a cancel, for comparing files:
// only a whole, successful read gives a digest, so two files that fail alike
// are never taken for identical.
std::optional<std::string> sha256IfWhole(int dirFd, const std::string& name, const FileHashOptions& options = {});
// The same for a regular file already open for reading, from its first byte
// (its offset moves). `links` and `access` do not apply.
std::optional<std::string> sha256OfOpenFileIfWhole(int fd, const FileHashOptions& options = {});

// A 64-bit hash of the whole content (xxHash's XXH3), read as above, for
// ruling files out before their SHA-256 is worth computing: equal content
// gives equal values, different content almost always different ones, but
// not surely. None for every failure and a cancel.
std::optional<uint64_t> fastHashIfWhole(int dirFd, const std::string& name, const FileHashOptions& options = {});

namespace detail {
// The read the hasher uses, so a test can make one fail.
using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);
std::string sha256OfFileWith(int dirFd, const std::string& name, const FileHashOptions& options, ReadFunction read);
} // namespace detail

} // namespace orvel::platform
