#pragma once
// The SHA-256 of one file, streamed in 1 MiB chunks, optionally paced to a
// byte rate. The file is opened non-blocking and read only when it is a
// regular file, so a path swapped for a FIFO cannot hang a job, and without
// touching its last-opened date where the kernel allows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/cancel_flag.h"
#include "vault/byte_rate_limiter.h"
#include "vault/file_stat.h"

namespace orvel::vault::FileHasher {

inline constexpr size_t kChunkSize = 1024 * 1024;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct Options {
    std::optional<ByteRateLimiter> limiter;
    // Called with each chunk's length.
    std::function<void(int64_t)> onBytes;
    platform::CancelFlag cancel;
    // The steady clock unless a test passes its own.
    Clock now;
};

// 64 lower-case hexadecimal digits. Throws platform::SystemError when the file
// cannot be opened or read (EISDIR, EINVAL for what is not a regular file) and
// platform::Cancelled when cancelled before a read or during a pause.
std::string sha256(const std::string& path, const Options& options = {});

} // namespace orvel::vault::FileHasher

namespace orvel::vault {

// A file hashed while it held still: the status before the hash, the digest,
// and whether the status after it still matched.
struct SteadyHash {
    enum class Result {
        ok,         // hashed and unchanged
        notRegular, // not a regular file when examined first
        failed,     // could not be examined, opened or read
        changed,    // gone, no longer regular, or size or time moved while hashed
    };
    Result result = Result::failed;
    FileStat before;
    std::string digest;
};

// Throws only platform::Cancelled. `beforeHash` lets tests change the file
// between the first examination and the hash.
SteadyHash hashSteady(const std::string& path, const FileHasher::Options& options,
                      const std::function<void()>& beforeHash = {});

// Hashing width: one file at a time under a speed limit (the limit paces each
// file from its own start), else one per core.
size_t hashingWidth(const std::optional<int64_t>& bytesPerSecond);

} // namespace orvel::vault
