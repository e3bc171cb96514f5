#pragma once
// The mounted volumes with their capacity and free space, the volume holding a
// path, free space where a copy would land, and the fractions and whole
// percentages the views show. Computed fresh from the system on every call.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::storage {

namespace StorageMath {
// 0 when the total is 0 or less; otherwise part ÷ total limited to 0…1.
double fraction(int64_t part, int64_t total);
// The fraction × 100, halves rounded away from zero: 0…100.
int percent(int64_t part, int64_t total);
} // namespace StorageMath

struct UsageSegment {
    enum class Kind { used, free };
    Kind kind = Kind::used;
    int64_t bytes = 0;
    bool operator==(const UsageSegment&) const = default;
};

// "used", "free".
std::span<const platform::EnumName<UsageSegment::Kind>> enumNames(UsageSegment::Kind);

struct VolumeInfo {
    std::string name;
    std::string path;
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;
    bool isInternal = false;
    bool isReadOnly = false;
    bool isEjectable = false;

    VolumeInfo() = default;
    // totalBytes is kept at 0 or more and freeBytes within 0…totalBytes.
    VolumeInfo(std::string name, std::string path, int64_t totalBytes, int64_t freeBytes, bool isInternal,
               bool isReadOnly, bool isEjectable);

    int64_t usedBytes() const { return totalBytes - freeBytes; }
    double usedFraction() const { return StorageMath::fraction(usedBytes(), totalBytes); }
    int usedPercent() const { return StorageMath::percent(usedBytes(), totalBytes); }
    int freePercent() const { return StorageMath::percent(freeBytes, totalBytes); }
    std::vector<UsageSegment> segments() const;
    bool operator==(const VolumeInfo&) const = default;
};

struct SpaceCheck {
    int64_t freeBytes = 0;
    int64_t selectionBytes = 0;
    int64_t cushionBytes = 0;

    SpaceCheck() = default;
    // Each count is kept at 0 or more.
    SpaceCheck(int64_t freeBytes, int64_t selectionBytes, int64_t cushionBytes);

    // Saturates instead of overflowing.
    int64_t requiredBytes() const;
    bool enough() const { return freeBytes >= requiredBytes(); }
    int64_t shortfallBytes() const;
    int64_t headroomBytes() const;
    bool operator==(const SpaceCheck&) const = default;
};

// What the system reports of one volume; absent values are none.
struct VolumeFacts {
    std::optional<std::string> name;
    std::optional<int64_t> totalCapacity;
    std::optional<int64_t> availableForImportantUsage;
    std::optional<int64_t> availableCapacity;
    std::optional<bool> isInternal;
    std::optional<bool> isReadOnly;
    std::optional<bool> isEjectable;
    std::optional<bool> isRemovable;
};

// Where the volume list and its values come from; tests give fixed answers.
class VolumeProvider {
public:
    virtual ~VolumeProvider() = default;
    // Mount points of the visible volumes in the system's order.
    virtual std::vector<std::string> mountedVolumePaths() const = 0;
    // The values of the volume mounted at the path; none when they cannot be read.
    virtual std::optional<VolumeFacts> facts(const std::string& mountPath) const = 0;
    // The computer's name, which names "/" when its file system has no label;
    // empty when unknown.
    virtual std::string hostName() const;
};

// The running system: "/" always, plus every mounted disk file system outside
// the system's own folders, one per device (the shortest mount path), without
// network and other FUSE mounts, whose space queries can hang.
const VolumeProvider& systemVolumes();

namespace VolumeLister {
// The visible volumes, "/" first, the others by name in the user's locale.
std::vector<VolumeInfo> mounted(const VolumeProvider& provider = systemVolumes());
// The volume mounted at the path, or none when its capacity is missing or 0.
std::optional<VolumeInfo> info(const std::string& mountPath, const VolumeProvider& provider = systemVolumes());
// The listed volume whose mount point holds the path: the longest one.
std::optional<VolumeInfo> volumeContaining(const std::string& path, const std::vector<VolumeInfo>& volumes);
// Tilde expanded, "." and ".." removed, links resolved, no trailing "/".
std::string normalize(const std::string& path);
} // namespace VolumeLister

namespace FreeSpace {
// Free bytes on the volume holding the path or, when it does not exist yet,
// its nearest existing ancestor; none when that cannot be read.
std::optional<int64_t> available(const std::string& path);
std::optional<SpaceCheck> check(int64_t selectionBytes, int64_t cushionBytes, const std::string& destinationPath);
} // namespace FreeSpace

} // namespace orvel::storage
