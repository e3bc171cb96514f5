#pragma once
// Facts about the volumes holding paths: identity, space, file-system type,
// clone support and the mounted volumes, read from stat, statvfs and
// /proc/self/mountinfo.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

struct VolumeSpace {
    int64_t capacity = 0;
    int64_t available = 0;
    // Linux keeps no purgeable reserve, so this equals `available`.
    int64_t availableForImportantUsage = 0;
    bool operator==(const VolumeSpace&) const = default;
};

struct MountedVolume {
    std::string mountPoint;
    std::string fileSystemType;
    std::string source;  // the device or the mount's source text
    uint64_t device = 0; // st_dev of files on it (major:minor)
    bool readOnly = false;
    bool operator==(const MountedVolume&) const = default;
};

// st_dev of the path, links followed. Throws SystemError when it cannot be read.
uint64_t volumeID(const std::string& path);

// Capacity and free bytes of the volume holding the path (statvfs). Throws SystemError.
VolumeSpace space(const std::string& path);

// The mounted file system's type ("ext4", "btrfs", "overlay" …) holding the
// path; the mount with the longest matching mount point wins. Throws SystemError
// when the path cannot be resolved.
std::string fileSystemType(const std::string& path);

// Whether files on the path's volume can be cloned (FICLONE): btrfs always;
// XFS when the volume was made with reflink, found by cloning an unnamed
// temporary file there once per volume. False when the path cannot be read.
bool canClone(const std::string& path);

// Every mount in /proc/self/mountinfo, in mount order. Empty when it cannot be read.
std::vector<MountedVolume> mountedVolumes();
// The parser behind mountedVolumes(), for one mountinfo text.
std::vector<MountedVolume> parseMountInfo(std::string_view text);

// The mount holding an absolute, resolved path: the longest mount point that
// is the path or a folder above it (the later mount wins on a tie).
std::optional<MountedVolume> mountContaining(const std::string& resolvedPath,
                                             const std::vector<MountedVolume>& volumes);

// Mount points of removable volumes: /media/USER/X, /run/media/USER/X and /mnt/X.
std::vector<std::string> removableVolumeRoots();
std::vector<std::string> removableVolumeRoots(const std::vector<MountedVolume>& volumes, const std::string& userName);

// The path itself when something exists there (a dangling link counts), else
// its nearest existing ancestor; none when nothing up to "/" exists. A leading
// tilde is expanded and "." and ".." are removed textually first.
std::optional<std::string> existingAncestor(const std::string& path);

// Whether the path (resolved) is the mount point of a mounted file system.
bool isMountPoint(const std::string& path);

} // namespace orvel::platform
