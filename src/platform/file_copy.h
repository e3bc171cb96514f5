#pragma once
// Copies one file, link or folder tree into a folder: cloned where the file
// system can (FICLONE), else copied in chunks with copy_file_range, with
// modes, owner, times and extended attributes carried over. The copy is
// built under a temporary name in the target folder and renamed into place
// without replacing, so the final name only ever holds a whole copy.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"

namespace orvel::platform {

struct CopyOptions {
    // Bytes of file data copied so far over the whole item, after every chunk
    // and every cloned file, on the copying thread.
    std::function<void(int64_t)> progress;
    // Asked before every chunk and every item of a folder; true stops the copy.
    std::function<bool()> isCancelled;
    int64_t chunkBytes = 8 * 1024 * 1024;
};

enum class CopyStatus {
    copied,
    // Something appeared under the target name; nothing was left behind and
    // the caller may pick the next name.
    targetExists,
};

struct CopyOutcome {
    CopyStatus status = CopyStatus::copied;
    std::string path;      // targetFolder/targetName
    bool cloned = false;   // every regular file was cloned (false when there was none)
    int64_t bytes = 0;     // file data bytes copied or cloned
    bool operator==(const CopyOutcome&) const = default;
};

// The copy stopped because isCancelled answered true; nothing was left behind.
class CopyCancelled : public Error {
public:
    CopyCancelled() : Error("Cancelled") {}
};

// Symbolic links, at the top as inside folders, are recreated and never
// followed. On failure or cancellation only the temporary the copy created is
// removed, and the error (SystemError, CopyCancelled or what a callback threw)
// is passed on.
CopyOutcome copyItem(const std::string& source, const std::string& targetFolder, const std::string& targetName,
                     const CopyOptions& options = {});

} // namespace orvel::platform
