/*
 * Answers questions about the file system behind a path: its device number, space and type,
 * whether it can clone files, and whether the path is a mount point. Mount data comes from
 * /proc/self/mountinfo, is parsed into records, and is matched to a path by the longest mount
 * point that contains it. Some functions take that list as an argument, and others fetch the live
 * one and pass it on. A failed system call throws SystemError from volumeID, space and
 * fileSystemType, while canClone and isMountPoint answer false.
 */
#include "platform/volume.h"

#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace orvel::platform {

namespace {

// Mount points are compared as text, so symbolic links must be resolved first. realpath fails for
// a path that does not exist, and with a null buffer it allocates the result, which is freed here
// on every way out.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> buffer(::realpath(path.c_str(), nullptr), &std::free);
    if (!buffer) throw SystemError(errno, path);
    return buffer.get();
}

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescapeMountField(std::string_view field) {
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // \040 gives 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits after it
        // is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        // Runs of spaces yield no empty fields, so the indexes used on the result stay aligned.
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool hasOption(std::string_view options, std::string_view wanted) {
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        // Compares whole options: "ro" is not found in "rw,errors=remount-ro".
        if (options.substr(start, end - start) == wanted) return true;
        start = end + 1;
    }
    return false;
}

// Clones one unnamed temporary file onto another in the folder; nothing is
// left behind whatever happens.
bool probeClone(const std::string& folder) {
    // O_TMPFILE creates files that have no name, so closing the descriptors is the whole cleanup.
    // A folder that refuses such files counts as unable to clone.
    UniqueFd source(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    UniqueFd target(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!source.valid() || !target.valid()) return false;
    const char byte = 0;
    if (::write(source.get(), &byte, 1) != 1) return false;
    return ::ioctl(target.get(), FICLONE, source.get()) == 0;
}

} // namespace

uint64_t volumeID(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) throw SystemError(errno, path);
    return static_cast<uint64_t>(info.st_dev);
}

VolumeSpace space(const std::string& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) throw SystemError(errno, path);
    // Block counts are in units of f_frsize: 1000 blocks of 4096 make 4096000 bytes. The product
    // is formed in 128 bits and capped at INT64_MAX, so a huge volume cannot overflow into a
    // negative size.
    auto bytes = [&](fsblkcnt_t blocks) {
        __int128 total = static_cast<__int128>(blocks) * info.f_frsize;
        return total > INT64_MAX ? INT64_MAX : static_cast<int64_t>(total);
    };
    VolumeSpace result;
    result.capacity = bytes(info.f_blocks);
    // f_bavail leaves out blocks reserved for privileged users, which f_bfree would include.
    result.available = bytes(info.f_bavail);
    result.availableForImportantUsage = result.available;
    return result;
}

std::vector<MountedVolume> parseMountInfo(std::string_view text) {
    std::vector<MountedVolume> volumes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto fields = splitSpaces(text.substr(start, end - start));
        // Moved on before the checks below, so a line skipped with continue cannot be read again
        // forever.
        start = end + 1;
        // id parent major:minor root mountpoint options [optional…] - type source superoptions
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // The number of optional fields varies, so later positions are counted from the dash. With
        // one optional field the dash is at 7, the type at 8 and the source at 9; a line without
        // both is dropped.
        if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
        MountedVolume volume;
        unsigned major = 0, minor = 0;
        std::string numbers(fields[2]);
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) continue;
        volume.device = static_cast<uint64_t>(makedev(major, minor));
        volume.mountPoint = unescapeMountField(fields[4]);
        volume.fileSystemType = unescapeMountField(fields[dash + 1]);
        volume.source = unescapeMountField(fields[dash + 2]);
        // A writable file system can be mounted read-only at one place, so the mount's own options
        // and the file system's are both checked.
        volume.readOnly = hasOption(fields[5], "ro") || (dash + 3 < fields.size() && hasOption(fields[dash + 3], "ro"));
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::vector<MountedVolume> mountedVolumes() {
    std::ifstream in("/proc/self/mountinfo");
    // An unreadable table counts as no mounts: fileSystemType then gives an empty string and
    // isMountPoint false.
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return parseMountInfo(text.str());
}

std::optional<MountedVolume> mountContaining(const std::string& resolvedPath,
                                             const std::vector<MountedVolume>& volumes) {
    const MountedVolume* best = nullptr;
    for (const auto& volume : volumes) {
        if (!isInside(resolvedPath, volume.mountPoint)) continue;
        // For /home/a, /home beats /. On equal length the later entry wins, since a later mount on
        // the same point covers the earlier one.
        if (!best || volume.mountPoint.size() >= best->mountPoint.size()) best = &volume;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::string fileSystemType(const std::string& path) {
    auto volume = mountContaining(resolved(path), mountedVolumes());
    return volume ? volume->fileSystemType : std::string();
}

bool canClone(const std::string& path) {
    std::string type;
    uint64_t device = 0;
    try {
        type = fileSystemType(path);
        device = volumeID(path);
    } catch (const SystemError&) {
        return false;
    }
    // btrfs can clone as a matter of course, but xfs only if it was created with that feature, so
    // xfs has to be tried out.
    if (type == "btrfs") return true;
    if (type != "xfs") return false;

    static std::mutex mutex;
    static std::map<uint64_t, bool> known;
    {
        // The lock is released before the probe, which touches the disk. Two threads may then both
        // probe one device, and the later answer is stored over the earlier.
        std::lock_guard lock(mutex);
        auto found = known.find(device);
        if (found != known.end()) return found->second;
    }
    struct stat info;
    // The probe opens a folder, so for a file its parent is used.
    std::string folder = path;
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) folder = parentPath(path);
    bool answer = probeClone(folder);
    std::lock_guard lock(mutex);
    known[device] = answer;
    return answer;
}

std::vector<std::string> removableVolumeRoots(const std::vector<MountedVolume>& volumes, const std::string& userName) {
    std::vector<std::string> folders = {"/mnt"};
    if (!userName.empty()) {
        folders.push_back("/media/" + userName);
        folders.push_back("/run/media/" + userName);
    }
    std::vector<std::string> roots;
    for (const auto& volume : volumes) {
        for (const auto& folder : folders) {
            // The search starts past the folder's own slash: under /mnt, /mnt/usb is taken and
            // /mnt/usb/sub is not.
            const std::string& point = volume.mountPoint;
            // Only a mount point directly inside one of the folders.
            if (!isBelow(point, folder) || point.find('/', folder.size() + 1) != std::string::npos) continue;
            // Several mounts can be stacked on one point; it is listed once, in order of first
            // appearance.
            bool seen = false;
            for (const auto& root : roots) seen = seen || root == point;
            if (!seen) roots.push_back(point);
        }
    }
    return roots;
}

std::vector<std::string> removableVolumeRoots() {
    return removableVolumeRoots(mountedVolumes(), AppPaths::userName());
}

std::optional<std::string> existingAncestor(const std::string& path) {
    std::string expanded = AppPaths::expandTilde(path);
    if (expanded.empty()) return std::nullopt;
    if (expanded.front() != '/') return std::nullopt;
    std::string probe = standardize(expanded);
    // Climbs until something exists: /mnt/a/b gives /mnt when neither a nor b is there. A path
    // that is its own parent ends the climb.
    for (;;) {
        if (lexists(probe)) return probe;
        std::string parent = parentPath(probe);
        if (parent == probe) return std::nullopt;
        probe = parent;
    }
}

bool isMountPoint(const std::string& path) {
    std::string target;
    try {
        // Resolving first means a symbolic link to a mount point counts as one.
        target = resolved(path);
    } catch (const SystemError&) {
        return false;
    }
    for (const auto& volume : mountedVolumes())
        if (volume.mountPoint == target) return true;
    return false;
}

} // namespace orvel::platform
