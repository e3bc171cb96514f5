#pragma once
// Copies one file, link or folder tree into a folder: cloned where the file
// system can (FICLONE), else copied in chunks with copy_file_range, with
// modes, owner, times and extended attributes carried over. The copy is
// built under a temporary name in the target folder and renamed into place
// without replacing, so the final name only ever holds a whole copy.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/cancel_flag.h"
#include "platform/error.h"
#include "platform/file_identity.h"

namespace orvel::platform {

struct CopyOptions {
    // Bytes of file data copied so far over the whole item, after every chunk
    // and every cloned file, on the copying thread.
    std::function<void(int64_t)> progress;
    // Asked before every chunk and every item of a folder; once cancelled the copy stops.
    CancelFlag cancel;
    int64_t chunkBytes = 8 * 1024 * 1024;
    // Sync every copied file and folder and the target folder, so the copy
    // survives a power cut; wanted before an original is moved away.
    bool durable = true;
    // Called with the finished copy (the open file or folder and its status)
    // before it gets its final name. Whatever it throws stops the copy as a
    // failure would: the temporary is removed and the exception passed on.
    std::function<void(int fd, const struct stat& finished)> checkFinished;
    // Leave out the setuid, setgid and sticky bits: a copied photo must not
    // become a program that runs as its owner.
    bool dropSpecialModeBits = false;
    // The caller saw the source as a regular file: it is opened at once and
    // its status read from the descriptor, sparing a status by path. Whatever
    // is found there is still copied as what it is.
    bool likelyFile = false;
};

enum class CopyStatus {
    copied,
    // Something appeared under the target name; nothing was left behind and
    // the caller may pick the next name.
    targetExists,
};

struct CopyOutcome {
    CopyStatus status = CopyStatus::copied;
    std::string path;    // targetFolder/targetName
    bool cloned = false; // every regular file was cloned (false when there was none)
    int64_t bytes = 0;   // file data bytes copied or cloned
    // A copied regular file's modification time (seconds, nanoseconds), as given
    // to the copy from the source's status; none for anything else.
    std::optional<std::pair<int64_t, long>> fileModified;
    // Who the source was as the copy began reading it, from the descriptor it
    // read (a file's change time with it); none when that could not be told.
    std::optional<FileIdentity> source = std::nullopt;
    bool operator==(const CopyOutcome&) const = default;
};

// The copy stopped because its flag was cancelled; nothing was left behind.
class CopyCancelled : public Error {
public:
    CopyCancelled() : Error("Cancelled") {}
};

// The hidden temporary a copy is built under: ".orvel-copy-" and 16 hex digits.
inline constexpr const char* kCopyTemporaryPrefix = ".orvel-copy-";

// Symbolic links, at the top as inside folders, are recreated and never
// followed. On failure or cancellation only the temporary the copy created is
// removed, and the error (SystemError, CopyCancelled or what a callback threw)
// is passed on. With `durable` every copied file and folder is synced, and the
// target folder after the rename, so a finished copy survives a power cut.
CopyOutcome copyItem(const std::string& source, const std::string& targetFolder, const std::string& targetName,
                     const CopyOptions& options = {});

// The same into the folder open as targetFolderFd: everything in the target is
// created, renamed and removed relative to it, never by path, so a folder
// swapped for a link while the copy runs cannot redirect it. targetFolder only
// names it in paths and errors.
// A clone needs both files on one mount, and there a file system that cannot
// clone answers EOPNOTSUPP for every file: after that answer no clone from the
// source's device is tried again, so each small file spares the attempt. Other
// refusals (a target on another mount, a file the clone does not suit) are
// about the pair of files and are not remembered.
bool mayClone(dev_t sourceDevice);
void noteCloneRefused(dev_t sourceDevice, int error);

CopyOutcome copyItemAt(const std::string& source, int targetFolderFd, const std::string& targetFolder,
                       const std::string& targetName, const CopyOptions& options = {});

} // namespace orvel::platform
