#include "platform/file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/digest.h"
#include "platform/posix_error.h"

namespace orvel::platform {

namespace {

std::string hashFrom(int fd, const std::string& path, const FileHashOptions& options, detail::ReadFunction read) {
    const auto started = std::chrono::steady_clock::now();
    options.cancel.throwIfCancelled();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    thread_local const std::unique_ptr<char[]> buffer(new char[kFileHashChunkBytes]);
    Sha256 digest;
    int64_t total = 0;
    while (true) {
        const ssize_t got = read(fd, buffer.get(), kFileHashChunkBytes);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        if (got == 0) break;
        digest.update(buffer.get(), static_cast<size_t>(got));
        total += got;
        if (options.onBytes) options.onBytes(got);
        if (options.limiter) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double wait = options.limiter->delay(total, elapsed);
            if (wait > 0.001) options.cancel.pause(std::chrono::duration<double>(wait));
        }
        options.cancel.throwIfCancelled();
    }
    return digest.finishHex();
}

template <class Hash>
std::optional<std::string> ifWhole(Hash hash) {
    try {
        return hash();
    } catch (const SystemError&) {
        return std::nullopt;
    } catch (const Cancelled&) {
        return std::nullopt;
    }
}

} // namespace

namespace detail {

std::string sha256OfFileWith(int dirFd, const std::string& name, const FileHashOptions& options, ReadFunction read) {
    const OpenedOutsideFile file = openOutsideFileAt(dirFd, name, options.links, options.access);
    if (!file.ok()) throw SystemError(file.error, name);
    // A regular file's reads ignore O_NONBLOCK, so the descriptor is read as opened.
    return hashFrom(file.fd.get(), name, options, read);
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
        if (::lseek(fd, 0, SEEK_SET) != 0) throw SystemError(errno, "");
        return hashFrom(fd, "", options, &::read);
    });
}

} // namespace orvel::platform
