#pragma once
// The SHA-256 of a file's content as 64 lower-case hex digits, read in 1 MiB
// chunks. Only a whole, successful read gives a digest: a file that cannot be
// opened, is not a regular file, fails a read half-way or is cancelled gives
// none, so two files that fail alike are never taken for identical.
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/cancel_flag.h"
#include "platform/outside_file.h"

namespace orvel::library {

namespace ContentHasher {

inline constexpr size_t kChunkBytes = 1024 * 1024;

// The cancel flag is asked before the first read and after every chunk.
std::optional<std::string> sha256Hex(const std::string& path, const platform::CancelFlag& cancel = {});
// The same for `name` in the folder open as dirFd.
std::optional<std::string> sha256HexAt(int dirFd, const std::string& name, const platform::CancelFlag& cancel = {},
                                       platform::LinkPolicy links = platform::LinkPolicy::follow);

// The same for a regular file already open for reading, from its first byte
// (its offset moves).
std::optional<std::string> sha256HexOfOpenFile(int fd, const platform::CancelFlag& cancel = {});

namespace detail {
// The read the hasher uses, so a test can make one fail.
using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);
std::optional<std::string> sha256HexWith(int dirFd, const std::string& name, const platform::CancelFlag& cancel,
                                         platform::LinkPolicy links, ReadFunction read);
} // namespace detail

} // namespace ContentHasher

} // namespace orvel::library
