#pragma once
// File-system helpers of the system detectors: the time-budgeted tree
// measurement, permission and link tests, protected paths,
// stop notes, sensitive names, volume figures and the small text formats.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/scan/measure.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

struct VolumeCapacity {
    int64_t importantUsage = 0;
    int64_t available = 0;
    bool operator==(const VolumeCapacity&) const = default;
};

namespace SysFS {

// Nothing for a missing path, a path that is itself a link, or a folder that
// cannot be opened. A single item is measured whatever the deadline. In a
// folder the cancel query and the deadline are asked before every entry;
// links are skipped, protected folders not entered, only regular files
// counted. Denied holds at most 20 refused paths, the first met. With
// throttle the walk sleeps 0.5 ms every 256 entries.
std::optional<Measure> measure(const std::string& path, const ReclaimContext& context, Deadline deadline,
                               bool throttle);
// EPERM and EACCES.
bool isPermission(int error);
bool isSymlink(const std::string& path);
// The path is a protected path or lies inside one.
bool isProtected(const std::string& path, const ReclaimContext& context);
std::string stopNote(StopReason reason, const std::string& lookingAt);
// Password managers, keychains and key folders, whatever the case.
bool isSensitiveName(const std::string& name);
// The path with the home folder written as "~" when it lies inside it.
std::string homeShown(const std::string& path, const std::string& home);
// A modification time from lstat figures.
TimePoint modified(const struct stat& info);

} // namespace SysFS

namespace SysSpotlight {
// When the application bundle was last used: the access time of its
// executable (CFBundleExecutable of Contents/Info.plist), never of the bundle
// folder, which measuring it touches. Nothing when that cannot be read.
std::optional<TimePoint> lastUsed(const std::string& bundlePath);
} // namespace SysSpotlight

namespace SysVolume {
// Linux keeps no purgeable reserve: both figures are the available bytes.
std::optional<VolumeCapacity> real(const std::string& path);
} // namespace SysVolume

namespace Fmt {
// yyyy-MM-dd in the local zone.
std::string date(TimePoint moment);
// date + " (" + whole days to now (0 when below 1) + " days ago)".
std::string ago(TimePoint moment, TimePoint now);
// The folder name when it has the shape of a bundle identifier (three or more dotted parts).
std::optional<std::string> bundleID(const std::string& folderName);
// A folder of the XDG folders (~/.cache, ~/.config, ~/.local/share) as people
// read it: the app's own name for a known app folder ("google-chrome" is
// "Google Chrome"), what a shared folder holds ("applications" is "App menu
// entries"), an app ID's last part ("org.gimp.GIMP" is "GIMP"), else the name
// with a leading lower-case letter raised ("mozilla" is "Mozilla").
std::string folderTitle(const std::string& folderName);
} // namespace Fmt

// The relative path's non-empty pieces appended to base.
std::string sub(const std::string& base, const std::string& relative);

} // namespace orvel::reclaim
