/*
 * Shared helpers for the system detectors: measuring a folder within limits, deciding which paths
 * to leave alone, reading last-use times and volume capacity, and wording dates, names and paths
 * for display. Most failures come back as an empty optional or false instead of an exception, so a
 * detector can skip one item and carry on. Measuring is the central piece: it walks a tree until
 * it finishes, is cancelled or reaches the deadline, and returns the partial total together with
 * the reason for stopping.
 */
#include "reclaim/system/sys_fs.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/calendar.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/property_list.h"
#include "platform/text.h"
#include "platform/tree_measure.h"
#include "platform/volume.h"
#include "reclaim/deep/app_database_detector.h"

namespace orvel::reclaim {

namespace SysFS {

namespace {

// Upper limit on the unreadable paths kept for one measurement, so a tree full of them cannot grow
// the list without end.
constexpr size_t kDeniedCap = 20;

} // namespace

TimePoint modified(const struct stat& info) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Returns nothing for a missing path, a symbolic link or a root that cannot be read. A stop is not
// a failure: the sizes so far come back with stop set, and callers should then treat them as a
// minimum.
std::optional<Measure> measure(const std::string& path, const ReclaimContext& context, Deadline deadline,
                               bool throttle) {
    struct stat top;
    if (::lstat(path.c_str(), &top) != 0 || S_ISLNK(top.st_mode)) return std::nullopt;
    std::optional<StopReason> stop;
    const auto tree = platform::measureFiles(
        path, {.hardLinks = platform::HardLinks::eachName,
               .stop =
                   [&](int64_t entries) {
                       // Stored outside the callback, because the walk itself learns only that it
                       // must stop, not whether the cause was a cancel or the deadline.
                       stop = stopReason(context.cancel, deadline);
                       // With throttling on, pauses for half a millisecond whenever the entry
                       // count is a multiple of 256, to leave the disk and processor to other
                       // work.
                       if (!stop && throttle && entries % 256 == 0)
                           std::this_thread::sleep_for(std::chrono::microseconds(500));
                       return stop.has_value();
                   },
               .leaveOut =
                   [&](const std::string& entry, const struct stat& info) {
                       // Protected folders are left out of the walk and so of the total. Testing
                       // for an empty list first spares a path comparison on each folder.
                       return S_ISDIR(info.st_mode) && !context.protectedPaths.empty() && isProtected(entry, context);
                   }});
    if (tree.rootError != 0) return std::nullopt;
    Measure result = measureOf(tree);
    // Whatever it is, a single item counts as one file.
    if (!S_ISDIR(top.st_mode)) {
        // Counts space allocated on disk, not file length: st_blocks is in units of 512 bytes
        // here, so 8 blocks make 4096 bytes.
        result.bytes = static_cast<int64_t>(top.st_blocks) * 512;
        result.files = 1;
        result.newest = modified(top);
    }
    result.stop = stop;
    // Other errors are not reported as denied, since the user could not cure them by granting
    // access.
    for (const auto& [entry, error] : tree.unreadable)
        if (isPermission(error) && result.denied.size() < kDeniedCap) result.denied.push_back(entry);
    return result;
}

bool isPermission(int error) {
    return platform::isPermissionDenied(error);
}

// Uses lstat, because stat would follow the link and describe its target. A path that cannot be
// examined counts as not a link.
bool isSymlink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Empty entries in the protected list are ignored and not compared with the path.
bool isProtected(const std::string& path, const ReclaimContext& context) {
    return std::any_of(context.protectedPaths.begin(), context.protectedPaths.end(),
                       [&](const std::string& p) { return !p.empty() && platform::isInside(path, p); });
}

std::string stopNote(StopReason reason, const std::string& lookingAt) {
    if (reason == StopReason::timeBudget)
        return "Stopped early while looking at " + lookingAt +
               ": the time budget ran out, so sizes shown are a minimum.";
    return "Cancelled while looking at " + lookingAt + "; results so far are shown.";
}

// Matches anywhere in the name and ignores case, so "org.keepassxc.KeePassXC" is caught by
// "keepass". It may also catch unrelated names that contain a mark, which only leaves them out.
bool isSensitiveName(const std::string& name) {
    static constexpr std::array<std::string_view, 12> kMarks{"1password", "agilebits", "bitwarden", "keepass",
                                                             "lastpass",  "dashlane",  "enpass",    "keychain",
                                                             "keyring",   ".ssh",      "gnupg",     "gpg"};
    std::string lower = platform::Text::lowercased(name);
    return std::any_of(kMarks.begin(), kMarks.end(),
                       [&](std::string_view mark) { return lower.find(mark) != std::string::npos; });
}

// With home "/home/a/" the path "/home/a/docs" becomes "~/docs". A home of "/" is refused, because
// cutting off one character would turn "/etc" into "~etc".
std::string homeShown(const std::string& path, const std::string& home) {
    const std::string base = platform::withoutTrailingSlash(home);
    if (base.empty() || base == "/" || !platform::isInside(path, base)) return path;
    return "~" + path.substr(base.size());
}

} // namespace SysFS

namespace SysSpotlight {

// Uses the access time of the program file as the sign of last use, so it is only as fresh as the
// volume's recording of access times. For a bundle folder the program's name comes from
// Info.plist; a missing or unusable name gives no answer.
std::optional<TimePoint> lastUsed(const std::string& bundlePath) {
    auto accessed = [](const struct stat& file) {
        return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
            std::chrono::seconds(file.st_atim.tv_sec) + std::chrono::nanoseconds(file.st_atim.tv_nsec)));
    };
    // An AppImage is one file: its own access time.
    struct stat self;
    if (::lstat(bundlePath.c_str(), &self) == 0 && S_ISREG(self.st_mode)) return accessed(self);
    auto info = platform::readPropertyList(sub(bundlePath, "Contents/Info.plist"));
    if (!info) return std::nullopt;
    const auto* entry = info->find("CFBundleExecutable");
    const std::string* name = entry ? entry->string() : nullptr;
    // A name that could lead out of the bundle's MacOS folder is not followed.
    if (!name || name->find('/') != std::string::npos || !platform::isSafeRelative(*name)) return std::nullopt;
    struct stat executable;
    // Looks at the entry itself: for a link, the time is that of the link and not of its target.
    if (::lstat(sub(bundlePath, "Contents/MacOS/" + *name).c_str(), &executable) != 0) return std::nullopt;
    return accessed(executable);
}

} // namespace SysSpotlight

namespace SysVolume {

std::optional<VolumeCapacity> real(const std::string& path) {
    try {
        auto space = platform::space(path);
        // The values are filled in by position: the figure for important use must come first and
        // the plainly available one second.
        return VolumeCapacity{space.availableForImportantUsage, space.available};
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace SysVolume

namespace Fmt {

std::string date(TimePoint moment) {
    auto day = platform::localDate(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

// Whole days of 86400 seconds, rounded down: 200000 seconds give 2 days. Less than a day, or a
// moment later than now, gives 0.
std::string ago(TimePoint moment, TimePoint now) {
    auto seconds = std::chrono::duration<double>(now - moment).count();
    int64_t days = seconds >= 86400 ? static_cast<int64_t>(seconds / 86400) : 0;
    return date(moment) + " (" + std::to_string(days) + " days ago)";
}

// Accepts names of at least three non-empty parts, such as "com.example.app", and returns them
// unchanged. "a.b" has too few parts and "com..app" has an empty one. An underscore is allowed
// only after the first dot.
std::optional<std::string> bundleID(const std::string& folderName) {
    auto allowed = [](char c, bool later) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               (later && c == '_');
    };
    size_t parts = 0, start = 0;
    while (true) {
        size_t dot = folderName.find('.', start);
        std::string_view part(folderName.data() + start, (dot == std::string::npos ? folderName.size() : dot) - start);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (!allowed(c, parts > 0)) return std::nullopt;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts < 3) return std::nullopt;
    return folderName;
}

// Tries the known app names first, by exact spelling, then the shared folders in any case, and
// last builds a title: "org.example.player", if in neither list, becomes "Player".
std::string folderTitle(const std::string& folderName) {
    // What the shared XDG folders hold, by their lower-cased names.
    static const std::map<std::string, std::string> shared{{"applications", "App menu entries"},
                                                           {"flatpak", "Flatpak apps and runtimes"},
                                                           {"fonts", "Fonts"},
                                                           {"fontconfig", "Font cache"},
                                                           {"icons", "Icons"},
                                                           {"mesa_shader_cache", "Graphics shader cache"},
                                                           {"themes", "Themes"},
                                                           {"thumbnails", "Thumbnails"}};
    if (auto app = DeepAppDB::friendly().find(folderName); app != DeepAppDB::friendly().end()) return app->second;
    if (auto folder = shared.find(platform::Text::lowercased(folderName)); folder != shared.end())
        return folder->second;
    std::string name = folderName;
    // A valid bundle ID holds at least two dots, so rfind finds one and the part after it is not
    // empty.
    if (bundleID(folderName)) name = folderName.substr(folderName.rfind('.') + 1);
    // Changes ASCII letters only, which leaves the bytes of a UTF-8 first letter intact.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    return name;
}

} // namespace Fmt

// Adds the relative path one component at a time, after removing a trailing slash from the base:
// "/home/a/" and "Library/Caches" give "/home/a/Library/Caches".
std::string sub(const std::string& base, const std::string& relative) {
    std::string out = platform::withoutTrailingSlash(base);
    for (const auto& part : platform::components(relative)) out = platform::joinPath(out, part);
    return out;
}

} // namespace orvel::reclaim
