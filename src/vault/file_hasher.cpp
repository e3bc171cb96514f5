/*
 * Hashes a file in chunks and reports whether it stayed unchanged meanwhile. sha256 feeds the
 * digest and, between reads, reports bytes, paces itself and checks for cancellation. hashSteady
 * wraps it between two status checks and turns errors other than cancellation into a result, so
 * callers must look at that result before using the digest. hashingWidth supplies the matching
 * thread count.
 */
#include "vault/file_hasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "platform/digest.h"
#include "platform/outside_file.h"
#include "platform/posix_error.h"

namespace orvel::vault::FileHasher {

namespace {

// One buffer per thread, reused by every file that thread hashes.
unsigned char* chunkBuffer() {
    // Belongs to the calling thread and is freed when that thread ends, so the pointer must not be
    // handed to another thread.
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkSize]);
    return buffer.get();
}

} // namespace

std::string sha256(const std::string& path, const Options& options) {
    platform::OpenedOutsideFile file =
        platform::openOutsideFileAt(AT_FDCWD, path, platform::LinkPolicy::follow, platform::AccessTime::keep);
    if (!file.ok()) throw platform::SystemError(file.error, path);
    // A regular file's reads ignore O_NONBLOCK, so the descriptor is read as
    // opened; UniqueFd closes it on every way out.

    const Clock now = options.now ? options.now : Clock(&std::chrono::steady_clock::now);
    platform::Sha256 digest;
    const auto started = now();
    // Checked before the first read, so even an empty file reports cancellation.
    options.cancel.throwIfCancelled();

    unsigned char* buffer = chunkBuffer();
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd.get(), buffer, kChunkSize);
        if (n < 0) {
            // A signal interrupted the read before it delivered any data, so repeating it neither
            // skips nor doubles bytes.
            if (errno == EINTR) continue;
            throw platform::SystemError(errno, path);
        }
        if (n == 0) break;
        digest.update(buffer, static_cast<size_t>(n));
        total += n;
        if (options.onBytes) options.onBytes(n);
        if (options.limiter) {
            const double elapsed = std::chrono::duration<double>(now() - started).count();
            const double wait = options.limiter->delay(total, elapsed);
            // At 1 MiB per second, 2 MiB read after 0.5 s gives a wait of 1.5 s. Waits of up to a
            // millisecond are skipped but not lost, since the next delay is again computed from
            // the total since the start.
            if (wait > 0.001) options.cancel.pause(std::chrono::duration<double>(wait));
        }
        options.cancel.throwIfCancelled();
    }
    return digest.finishHex();
}

} // namespace orvel::vault::FileHasher

namespace orvel::vault {

SteadyHash hashSteady(const std::string& path, const FileHasher::Options& options,
                      const std::function<void()>& beforeHash) {
    SteadyHash hash;
    try {
        hash.before = FileStat::of(path);
    } catch (const FileStat::Failure&) {
        hash.result = SteadyHash::Result::failed;
        return hash;
    }
    // The status does not follow links, so a link ends here as notRegular although sha256 itself
    // would follow it.
    if (hash.before.kind != FileStat::Kind::regular) {
        hash.result = SteadyHash::Result::notRegular;
        return hash;
    }
    if (beforeHash) beforeHash();
    try {
        hash.digest = FileHasher::sha256(path, options);
    } catch (const platform::Cancelled&) {
        // Handled ahead of the general case so that cancellation reaches the caller instead of
        // being recorded as failed.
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
        // The hash did complete, so a file that can no longer be examined counts as changed, not
        // failed; the digest stays filled in.
        hash.result = SteadyHash::Result::changed;
    }
    return hash;
}

size_t hashingWidth(const std::optional<int64_t>& bytesPerSecond) {
    if (bytesPerSecond) return 1;
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is needed.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace orvel::vault
