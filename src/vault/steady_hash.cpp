/*
 * Hashes a file between two status reads, so a digest counts as ok only if size and modification
 * time held still around it. Failures end up in the result, while cancellation travels on as an
 * exception.
 */
#include "vault/steady_hash.h"

#include <fcntl.h>

#include "platform/task_pool.h"

namespace orvel::vault {

platform::FileHashOptions hashOptions(const platform::CancelFlag& cancel,
                                      const std::optional<int64_t>& bytesPerSecond) {
    platform::FileHashOptions options;
    options.cancel = cancel;
    if (bytesPerSecond) options.limiter = platform::ByteRateLimiter(*bytesPerSecond);
    options.access = platform::AccessTime::keep;
    return options;
}

SteadyHash hashSteady(const std::string& path, const platform::FileHashOptions& options,
                      const std::function<void()>& beforeHash) {
    SteadyHash hash;
    try {
        hash.before = FileStat::of(path);
    } catch (const FileStat::Failure&) {
        hash.result = SteadyHash::Result::failed;
        return hash;
    }
    if (hash.before.kind != FileStat::Kind::regular) {
        hash.result = SteadyHash::Result::notRegular;
        return hash;
    }
    // The hook runs after the first status is stored, so a change it makes shows up in the
    // comparison below.
    if (beforeHash) beforeHash();
    try {
        hash.digest = platform::sha256OfFile(AT_FDCWD, path, options);
    } catch (const platform::Cancelled&) {
        // Caught ahead of the general handler so that a stop is not recorded as a failed file.
        throw;
    } catch (const std::exception&) {
        hash.result = SteadyHash::Result::failed;
        return hash;
    }
    try {
        const FileStat after = FileStat::of(path);
        const bool same = after.kind == FileStat::Kind::regular && after.size == hash.before.size &&
                          after.mtimeMs == hash.before.mtimeMs;
        hash.result = same ? SteadyHash::Result::ok : SteadyHash::Result::changed;
    } catch (const FileStat::Failure&) {
        // The file was examined and hashed a moment ago, so failing to examine it now counts as
        // changed.
        hash.result = SteadyHash::Result::changed;
    }
    return hash;
}

size_t hashingWidth(const std::optional<int64_t>& bytesPerSecond) {
    return bytesPerSecond ? 1 : platform::WorkerPool::cores();
}

} // namespace orvel::vault
