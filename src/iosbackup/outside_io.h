#pragma once
// Opening and reading files of a backup folder, which may be hostile: opened
// non-blocking, regular files only, read with pread up to what was asked.
// Anything that is not a regular file (a FIFO, a device, a refused link) is
// reported as missing.
#include <cstdint>
#include <string>

#include "platform/fs_ops.h"

namespace orvel::iosbackup::detail {

struct OpenedFile {
    platform::UniqueFd fd;
    int64_t size = 0;
};

// By path. With followLink false the last component must not be a link.
OpenedFile openOutside(const std::string& path, bool followLink);
// A name below an open folder, never following a link.
OpenedFile openOutsideAt(int folderFd, const std::string& name, const std::string& pathForErrors);
// A folder below an open folder (or by path when folderFd is AT_FDCWD), never following a link.
platform::UniqueFd openFolderAt(int folderFd, const std::string& name, const std::string& pathForErrors);

// Reads up to `length` bytes at `offset` into `out`; fewer only at end of file.
// Throws the classified error of `path` on a read failure.
size_t readAt(int fd, void* out, size_t length, int64_t offset, const std::string& path);

} // namespace orvel::iosbackup::detail
