#pragma once
// The reader's view of the platform's outside-file kit: files of a backup
// folder are opened non-blocking, must be regular files, and anything else (a
// FIFO, a device, a folder, a refused link) is reported as missing from the
// backup. Failures come back as the reader's own errors.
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
// A file at the top of a backup folder (its parent): what to open with links
// refused. The file may be a link, but only to a file inside that folder; a
// link that leaves it makes the folder no backup (notABackup with the reason),
// so a planted link cannot make Orvel parse another backup's or any readable file.
std::string topFileTarget(const std::string& path);
// A name below an open folder, never following a link.
OpenedFile openOutsideAt(int folderFd, const std::string& name, const std::string& pathForErrors);
// A folder below an open folder (AT_FDCWD for a path), never following a link.
platform::UniqueFd openFolderAt(int folderFd, const std::string& name, const std::string& pathForErrors);

// Reads up to `length` bytes at `offset`; fewer only at the end of the file.
size_t readAt(int fd, void* out, size_t length, int64_t offset, const std::string& path);

// Where private copies of outside databases go: $TMPDIR when absolute, else /tmp.
std::string temporaryRoot();
// A new 0600 file with these bytes, created exclusively and never through a link.
void writeNewPrivateFile(const std::string& path, const uint8_t* data, size_t size);

} // namespace orvel::iosbackup::detail
