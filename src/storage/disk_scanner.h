#pragma once
// Measures how much disk space every folder and file below a folder occupies
// and returns a bounded size tree ready to be drawn as a disk map.
//
// A scan stays on the root's volume, counts allocated blocks, never follows a
// symbolic link, never measures entries whose names mark them as keys or
// password stores, and lists at most `concurrency` folders at a time: that many
// workers take folders from one first-in, first-out queue, and each folder's
// node is built once its own listing and all its subfolders are done.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/error.h"
#include "storage/disk_node.h"

namespace orvel::storage {

class ScanCancelled : public orvel::Error {
public:
    ScanCancelled() : orvel::Error("The scan was cancelled.") {}
};

// The two questions a scan asks the system beyond reading folders; tests
// replace them to make folders unreadable or put them on another volume.
class FsProbe {
public:
    virtual ~FsProbe() = default;
    // Whether the current user may both read and search the folder, which is
    // open as `fd`.
    virtual bool mayList(const std::string& path, int fd) const;
    // The volume of an entry, given its lstat.
    virtual uint64_t volumeOf(const std::string& path, const struct stat& info) const;
};

struct DiskScanner {
    using ProgressFn = std::function<void(const ScanProgress&)>;

    DiskScanOptions options;

    explicit DiskScanner(DiskScanOptions options) : options(options) {}

    // Measures the folder at `root`. Synchronous; the progress callback runs on
    // the scan's workers, possibly at the same time, at most once every 0.1 s
    // plus one final call. Throws ScanCancelled once `cancel` is cancelled;
    // nothing partial is returned.
    DiskScanResult scan(const std::string& root, const ProgressFn& progress = {}, platform::CancelFlag cancel = {},
                        const FsProbe& probe = FsProbe()) const;

    // A folder's kept children: largest first (equal sizes by name), at most
    // maxChildren plus one folded node for two or more small ones, and the
    // unreadable marker last.
    static DiskNode::Children condense(DiskNode::Children nodes, const std::string& parentPath,
                                       const DiskScanOptions& options);
};

} // namespace orvel::storage
