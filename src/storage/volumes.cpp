/*
 * Turns mount and capacity data from the platform layer into sorted volume records, and works out
 * how much room a path has. SystemVolumes picks the mount points and gathers facts on a mount;
 * VolumeLister::info turns those facts into a VolumeInfo, and mounted() runs it over the
 * provider's list. volumeContaining searches a list the caller passes in, while FreeSpace bypasses
 * that list and queries the file system directly. A failed space query ends as an empty optional,
 * and the constructors clamp byte counts so later arithmetic starts from non-negative values.
 */
#include "storage/volumes.h"

#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/volume.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string_view>

namespace orvel::storage {

namespace StorageMath {

double fraction(int64_t part, int64_t total) {
    if (total <= 0) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(total), 0.0, 1.0);
}

// Used and free percentages are rounded separately, so they need not add up to 100: with 1 of 8
// bytes used, 12.5 becomes 13 and 87.5 becomes 88.
int percent(int64_t part, int64_t total) {
    if (total <= 0) return 0;
    return static_cast<int>(std::round(fraction(part, total) * 100.0));
}

} // namespace StorageMath

// The upper bound for freeBytes is itself raised to 0, because std::clamp needs its low bound not
// to exceed its high one. A total of 100 with 150 free is stored as 100 free, which makes
// usedBytes() 0.
VolumeInfo::VolumeInfo(std::string name_, std::string path_, int64_t totalBytes_, int64_t freeBytes_, bool isInternal_,
                       bool isReadOnly_, bool isEjectable_)
    : name(std::move(name_)), path(std::move(path_)), totalBytes(std::max<int64_t>(totalBytes_, 0)),
      freeBytes(std::clamp<int64_t>(freeBytes_, 0, std::max<int64_t>(totalBytes_, 0))), isInternal(isInternal_),
      isReadOnly(isReadOnly_), isEjectable(isEjectable_) {}

std::span<const platform::EnumName<UsageSegment::Kind>> enumNames(UsageSegment::Kind) {
    // Static storage keeps the returned span valid after the call.
    static constexpr platform::EnumName<UsageSegment::Kind> names[] = {{UsageSegment::Kind::used, "used"},
                                                                       {UsageSegment::Kind::free, "free"}};
    return names;
}

// The two sizes add up to totalBytes, since usedBytes() is derived from freeBytes.
std::vector<UsageSegment> VolumeInfo::segments() const {
    return {UsageSegment{UsageSegment::Kind::used, usedBytes()}, UsageSegment{UsageSegment::Kind::free, freeBytes}};
}

SpaceCheck::SpaceCheck(int64_t free, int64_t selection, int64_t cushion)
    : freeBytes(std::max<int64_t>(free, 0)), selectionBytes(std::max<int64_t>(selection, 0)),
      cushionBytes(std::max<int64_t>(cushion, 0)) {}

int64_t SpaceCheck::requiredBytes() const {
    // Compares before adding, because signed overflow is undefined. With a cushion of 10, a
    // selection above INT64_MAX - 10 gives INT64_MAX.
    return selectionBytes > INT64_MAX - cushionBytes ? INT64_MAX : selectionBytes + cushionBytes;
}

// At most one of shortfall and headroom is above 0. With 100 free, a selection of 80 and a cushion
// of 30, 110 is required: the shortfall is 10 and the headroom 0.
int64_t SpaceCheck::shortfallBytes() const {
    return std::max<int64_t>(requiredBytes() - freeBytes, 0);
}

int64_t SpaceCheck::headroomBytes() const {
    return std::max<int64_t>(freeBytes - requiredBytes(), 0);
}

namespace {

// Matched exactly against the mount's type; a type absent here keeps its volume out of the list.
// The array size has to grow with the entries.
constexpr std::array<std::string_view, 15> kDiskTypes = {"ext2",    "ext3",    "ext4",    "xfs",  "btrfs",
                                                         "f2fs",    "vfat",    "exfat",   "ntfs", "ntfs3",
                                                         "fuseblk", "hfsplus", "iso9660", "udf",  "zfs"};

bool isSystemFolder(const std::string& mountPoint) {
    // Must come before the loop: /run/media lies inside /run, which the loop rejects.
    if (platform::isInside(mountPoint, "/run/media")) return false;
    for (std::string_view folder : {"/proc", "/sys", "/dev", "/boot", "/snap", "/run"})
        if (platform::isInside(mountPoint, folder)) return true;
    return false;
}

std::string resolvedOr(const std::string& path, const std::string& fallback) {
    // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
    // It returns null when the path cannot be resolved, and the fallback is used.
    std::unique_ptr<char, decltype(&std::free)> buffer(::realpath(path.c_str(), nullptr), &std::free);
    return buffer ? std::string(buffer.get()) : fallback;
}

// Labels in /dev/disk/by-label escape unsafe bytes as \xNN.
std::string unescapeLabel(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test makes sure both hex digits exist before they are read; an incomplete
        // escape is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(text[i + 2]) &&
            std::isxdigit(text[i + 3])) {
            // "My\x20Disk" yields "20", which is 32 in base 16, a space. The skip of 3 below plus
            // the loop's own step passes all four characters of the escape.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
            continue;
        }
        out += text[i];
    }
    // Runs on the finished string because a multi-byte character can arrive as several escapes,
    // and its bytes form valid UTF-8 only once joined.
    return platform::Text::sanitizeUtf8(out);
}

std::optional<std::string> labelOf(const std::string& source) {
    if (!source.starts_with("/dev/")) return std::nullopt;
    // The entries are links to device nodes and the source may be a link too, so both sides are
    // resolved before they are compared.
    const std::string device = resolvedOr(source, source);
    for (const auto& entry : platform::folderNames("/dev/disk/by-label"))
        if (resolvedOr("/dev/disk/by-label/" + entry, "") == device) return unescapeLabel(entry);
    return std::nullopt;
}

bool readsOne(const std::string& path) {
    std::ifstream in(path);
    char c = 0;
    // A file that is missing, unreadable or empty counts as false.
    return in.get(c) && c == '1';
}

// The block device's sysfs flag, or its whole disk's for a partition.
bool sysfsRemovable(const std::string& source) {
    if (!source.starts_with("/dev/")) return false;
    const std::string name = platform::lastComponent(resolvedOr(source, source));
    if (name.empty()) return false;
    const std::string block = "/sys/class/block/" + name;
    // The sysfs entry is a link into the device tree, and ".." is taken from the link's target.
    // For sdb1 that leads to the folder of sdb, which holds the flag a partition lacks.
    return readsOne(block + "/removable") || readsOne(block + "/../removable");
}

class SystemVolumes : public VolumeProvider {
public:
    std::vector<std::string> mountedVolumePaths() const override {
        std::vector<std::string> paths = {"/"};
        std::map<std::string, std::string> shortestBySource;
        // Keeps the order in which devices were first seen, which the map, sorted by source, would
        // lose.
        std::vector<std::string> order;
        for (const auto& volume : platform::mountedVolumes()) {
            if (volume.mountPoint == "/" || isSystemFolder(volume.mountPoint)) continue;
            if (std::find(kDiskTypes.begin(), kDiskTypes.end(), volume.fileSystemType) == kDiskTypes.end()) continue;
            auto found = shortestBySource.find(volume.source);
            if (found == shortestBySource.end()) {
                shortestBySource.emplace(volume.source, volume.mountPoint);
                order.push_back(volume.source);
            } else if (volume.mountPoint.size() < found->second.size()) {
                // A device mounted at /srv/files/data and at /data ends up as /data; between paths
                // of equal length the earlier one stays.
                found->second = volume.mountPoint;
            }
        }
        // The device holding "/" is listed once, as "/".
        std::string rootSource;
        for (const auto& volume : platform::mountedVolumes())
            if (volume.mountPoint == "/") rootSource = volume.source;
        // Compared by device rather than path, so a second mount of the root device, such as
        // another subvolume, does not appear as a volume of its own.
        for (const auto& source : order)
            if (source != rootSource) paths.push_back(shortestBySource[source]);
        return paths;
    }

    std::optional<VolumeFacts> facts(const std::string& mountPath) const override {
        platform::VolumeSpace space;
        try {
            space = platform::space(mountPath);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        VolumeFacts facts;
        facts.totalCapacity = space.capacity;
        facts.availableForImportantUsage = space.availableForImportantUsage;
        facts.availableCapacity = space.available;

        const auto volumes = platform::mountedVolumes();
        auto mount = platform::mountContaining(mountPath, volumes);
        // mountContaining may return a mount further up when mountPath is an ordinary folder. The
        // name and flags are then left unset, so the folder does not take on that mount's label.
        if (mount && mount->mountPoint == mountPath) {
            facts.name = labelOf(mount->source);
            facts.isReadOnly = mount->readOnly;
            bool underRemovable = false;
            for (const auto& root : platform::removableVolumeRoots())
                underRemovable = underRemovable || root == mountPath;
            // Either sign is enough: a listed removable root or the kernel's removable flag. The
            // three fields below follow from this one value, internal being its opposite.
            const bool ejectable = underRemovable || sysfsRemovable(mount->source);
            facts.isEjectable = ejectable;
            facts.isRemovable = ejectable;
            facts.isInternal = !ejectable;
        }
        return facts;
    }
};

} // namespace

const VolumeProvider& systemVolumes() {
    static const SystemVolumes provider;
    return provider;
}

std::string VolumeProvider::hostName() const {
    char name[256] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so a name cut to fit
    // is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

namespace VolumeLister {

std::optional<VolumeInfo> info(const std::string& mountPath, const VolumeProvider& provider) {
    auto facts = provider.facts(mountPath);
    // Pseudo mounts or unreadable volumes without a positive capacity end here, so a VolumeInfo
    // built below has a total of at least 1.
    if (!facts || !facts->totalCapacity || *facts->totalCapacity < 1) return std::nullopt;
    const int64_t total = *facts->totalCapacity;
    // Prefers the important-usage figure whenever it is present, even at 0, then the plain one. If
    // neither is known the volume shows as full.
    int64_t free = facts->availableForImportantUsage ? *facts->availableForImportantUsage
                   : facts->availableCapacity        ? *facts->availableCapacity
                                                     : 0;
    // The label comes first, then the computer's name for "/", then the last path component: an
    // unlabelled /mnt/backup is called "backup".
    std::string name;
    if (facts->name && !facts->name->empty()) {
        name = *facts->name;
    } else if (mountPath == "/") {
        name = provider.hostName();
        if (name.empty()) name = "This computer";
    } else {
        name = platform::lastComponent(mountPath);
    }
    // Unknown flags count as false, and a volume that is merely removable is also reported as
    // ejectable.
    return VolumeInfo(name, mountPath, total, free, facts->isInternal.value_or(false),
                      facts->isReadOnly.value_or(false),
                      facts->isEjectable.value_or(false) || facts->isRemovable.value_or(false));
}

std::vector<VolumeInfo> mounted(const VolumeProvider& provider) {
    std::vector<VolumeInfo> volumes;
    for (const auto& path : provider.mountedVolumePaths())
        if (auto volume = info(path, provider)) volumes.push_back(std::move(*volume));
    std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
        // Decides only when exactly one side is "/"; otherwise names are compared, and the stable
        // sort leaves equal names in the provider's order.
        if ((a.path == "/") != (b.path == "/")) return a.path == "/";
        return platform::Text::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    });
    return volumes;
}

std::string normalize(const std::string& path) {
    std::string standardized = platform::standardize(platform::AppPaths::expandTilde(path));
    // Resolving fails for a path that does not exist, so such a path keeps its standardized form
    // with links unresolved.
    return platform::withoutTrailingSlash(resolvedOr(standardized, standardized));
}

std::optional<VolumeInfo> volumeContaining(const std::string& path, const std::vector<VolumeInfo>& volumes) {
    const std::string target = normalize(path);
    const VolumeInfo* best = nullptr;
    size_t bestLength = 0;
    for (const auto& volume : volumes) {
        const std::string mount = normalize(volume.path);
        const bool matches = platform::isInside(target, mount);
        // "/" contains every absolute path, so the longest mount has to win: /mnt/data/a matches
        // both "/" (length 1) and "/mnt/data" (length 9), and the second is taken.
        if (matches && (!best || mount.size() > bestLength)) {
            best = &volume;
            bestLength = mount.size();
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

} // namespace VolumeLister

namespace FreeSpace {

std::optional<int64_t> available(const std::string& path) {
    auto found = platform::existingAncestor(path);
    if (!found) return std::nullopt;
    try {
        auto space = platform::space(resolvedOr(*found, *found));
        // A figure of 0 or less is not taken as the answer here; the plain available count is
        // returned instead.
        if (space.availableForImportantUsage > 0) return space.availableForImportantUsage;
        return space.available;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SpaceCheck> check(int64_t selectionBytes, int64_t cushionBytes, const std::string& destinationPath) {
    auto free = available(destinationPath);
    // None means the space is unknown, which callers must keep apart from a check whose enough()
    // is false.
    if (!free) return std::nullopt;
    return SpaceCheck(*free, selectionBytes, cushionBytes);
}

} // namespace FreeSpace

} // namespace orvel::storage
