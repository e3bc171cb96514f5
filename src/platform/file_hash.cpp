/*
 * Hashes file content in chunks with SHA-256 or XXH3 through one shared read loop. A public
 * function opens the file, or rewinds a descriptor it is given, and passes it with a fresh digest
 * to hashFrom, which reads into the thread's buffer, feeds the digest, then reports, paces and
 * checks for a cancel. Failures travel as exceptions inside, and ifWhole turns them into an empty
 * result for the functions that promise one. The buffer's content lasts only until the next read
 * on that thread.
 */
#include "platform/file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

#include <xxhash.h>

#include "platform/digest.h"
#include "platform/page_buffer.h"
#include "platform/posix_error.h"

namespace orvel::platform {

namespace {

// XXH3's 64-bit hash, fed as Sha256 is.
class FastHash {
public:
    FastHash() : state_(XXH3_createState()) {
        // XXH3_createState gives null when out of memory. If the reset fails instead, state_ is
        // already constructed, so the throw still frees the state.
        if (!state_ || XXH3_64bits_reset(state_.get()) != XXH_OK) throw std::bad_alloc();
    }
    void update(const void* data, size_t size) { XXH3_64bits_update(state_.get(), data, size); }
    uint64_t finish() { return XXH3_64bits_digest(state_.get()); }

private:
    // The state comes from xxHash's own aligned allocation, so plain delete would not match it.
    struct Free {
        void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
    };
    std::unique_ptr<XXH3_state_t, Free> state_;
};

// The fast hash's chunks: copied from the page cache into a buffer this small,
// the bytes are still in the core's cache when they are hashed, which halves
// the memory traffic of a large file.
constexpr size_t kFastHashChunkBytes = 64 * 1024;

// Feeds the file's content from where fd stands to `digest`, `chunk` bytes a read.
template <class Digest>
void hashFrom(int fd, const std::string& path, const FileHashOptions& options, detail::ReadFunction read,
              Digest& digest, size_t chunk = kFileHashChunkBytes) {
    // `chunk` must not exceed kFileHashChunkBytes, the size of the buffer read into.
    const auto started = std::chrono::steady_clock::now();
    options.cancel.throwIfCancelled();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::span<char> buffer = threadReadBuffer();
    int64_t total = 0;
    while (true) {
        const ssize_t got = read(fd, buffer.data(), chunk);
        if (got < 0) {
            // An interrupted read consumed nothing, so repeating it neither skips nor doubles
            // bytes.
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        if (got == 0) break;
        digest.update(buffer.data(), static_cast<size_t>(got));
        total += got;
        if (options.onBytes) options.onBytes(got);
        if (options.limiter) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double wait = options.limiter->delay(total, elapsed);
            // At 1,000,000 bytes per second, 2,000,000 bytes read in 0.5 s leave 1.5 s to wait. A
            // wait of a millisecond or less is skipped but not lost: total and elapsed both count
            // from the start, so the next delay includes it.
            if (wait > 0.001) options.cancel.pause(std::chrono::duration<double>(wait));
        }
        // Also turns a pause cut short by a cancel into the exception, before another read.
        options.cancel.throwIfCancelled();
    }
}

// Only these two exceptions become none; others, such as bad_alloc, pass through.
template <class Hash>
auto ifWhole(Hash hash) -> std::optional<decltype(hash())> {
    try {
        return hash();
    } catch (const SystemError&) {
        return std::nullopt;
    } catch (const Cancelled&) {
        return std::nullopt;
    }
}

// A regular file's reads ignore O_NONBLOCK, so the descriptor is read as opened.
OpenedOutsideFile openToHash(int dirFd, const std::string& name, const FileHashOptions& options) {
    OpenedOutsideFile file = openOutsideFileAt(dirFd, name, options.links, options.access);
    if (!file.ok()) throw SystemError(file.error, name);
    return file;
}

} // namespace

std::span<char> threadReadBuffer() {
    thread_local const PageBuffer buffer(kFileHashChunkBytes);
    return {reinterpret_cast<char*>(buffer.data()), buffer.size()};
}

namespace detail {

std::string sha256OfFileWith(int dirFd, const std::string& name, const FileHashOptions& options, ReadFunction read) {
    const OpenedOutsideFile file = openToHash(dirFd, name, options);
    Sha256 digest;
    hashFrom(file.fd.get(), name, options, read, digest);
    return digest.finishHex();
}

} // namespace detail

std::string sha256OfFile(int dirFd, const std::string& name, const FileHashOptions& options) {
    return detail::sha256OfFileWith(dirFd, name, options, &::read);
}

std::optional<std::string> sha256IfWhole(int dirFd, const std::string& name, const FileHashOptions& options) {
    return ifWhole([&] { return sha256OfFile(dirFd, name, options); });
}

std::optional<std::string> sha256OfOpenFileIfWhole(int fd, const FileHashOptions& options) {
    return ifWhole([&] {
        // hashFrom reads from the current offset, so without the rewind a partly read file would
        // give the digest of its tail.
        if (::lseek(fd, 0, SEEK_SET) != 0) throw SystemError(errno, "");
        Sha256 digest;
        hashFrom(fd, "", options, &::read, digest);
        return digest.finishHex();
    });
}

std::optional<uint64_t> fastHashIfWhole(int dirFd, const std::string& name, const FileHashOptions& options) {
    return ifWhole([&] {
        const OpenedOutsideFile file = openToHash(dirFd, name, options);
        FastHash digest;
        hashFrom(file.fd.get(), name, options, &::read, digest, kFastHashChunkBytes);
        return digest.finish();
    });
}

} // namespace orvel::platform
