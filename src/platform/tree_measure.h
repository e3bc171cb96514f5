#pragma once
// Measuring a file or folder tree, on the one walk of tree_walk.h: no link
// followed, every kind of entry totalled apart, and a file with several hard
// links counted by the policy the caller names. The rules (when to stop, what
// to leave out) belong to the caller; the counting happens here only.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/iso_time.h"

namespace orvel::platform {

enum class HardLinks {
    // Every name counts its file: what the names found add up to. The reclaim
    // figures use it, as each name they offer is removed on its own.
    eachName,
    // A file with several names in the tree counts at its first name only: the
    // space the tree takes on disk.
    once,
};

struct MeasureRules {
    HardLinks hardLinks = HardLinks::once;
    // A link at the top is measured as what it leads to.
    bool followTop = false;
    // Asked every `pollEvery` entries with the number of entries met so far;
    // true stops the walk (stopped). Not asked when empty.
    std::function<bool(int64_t entries)> stop{};
    int64_t pollEvery = 1;
    // Asked about every entry below the top but links: true leaves it out,
    // neither counted nor entered.
    std::function<bool(const std::string& path, const struct stat& info)> leaveOut{};
    // A folder on another volume than the top is neither counted nor entered,
    // only listed in otherVolumes.
    bool oneVolume = false;
    // Asked about every regular file with its allocated bytes: true counts it
    // apart, as excluded.
    std::function<bool(const std::string& path, int64_t bytes)> exclude{};
};

// Byte totals saturate at the 64-bit limit.
struct TreeMeasure {
    bool exists = false;     // something is at the path (a link is not followed)
    struct stat top {};      // lstat (stat with followTop) of the path, when it exists
    int64_t fileBytes = 0;   // allocated bytes (st_blocks × 512) of regular files
    int64_t fileSize = 0;    // their st_size
    int64_t files = 0;       // regular files
    int64_t folderBytes = 0; // allocated bytes of folders, the top one included
    int64_t linkBytes = 0;   // symbolic links: allocated bytes and st_size
    int64_t linkSize = 0;
    int64_t otherBytes = 0; // devices, FIFOs and sockets: allocated bytes and st_size
    int64_t otherSize = 0;
    int64_t entries = 0;                     // every entry met below the top, counted or not
    std::optional<TimePoint> newest{};       // latest modification of a counted regular file
    std::optional<TimePoint> newestAccess{}; // latest access of one
    int64_t excludedBytes = 0;
    int64_t excludedFiles = 0;
    std::vector<std::string> otherVolumes{};
    bool stopped = false;
    int rootError = 0; // the top folder could not be opened (nothing below it counted)
    // What could not be examined or read through, with its errno, in walk order.
    std::vector<std::pair<std::string, int>> unreadable{};
};

// A missing path measures as not existing. A path that is no folder is counted
// as itself, whatever the rules. A folder's contents are walked under the
// path as given, also when a link on the way leads elsewhere.
TreeMeasure measureFiles(const std::string& path, const MeasureRules& rules);
// The same for `name` in the folder open as dirFd (AT_FDCWD: a path), never
// entering a link at the top; `path` names it to the rules and in the results.
TreeMeasure measureFilesAt(int dirFd, const std::string& name, const std::string& path, const MeasureRules& rules);

} // namespace orvel::platform
