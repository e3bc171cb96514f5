#pragma once
// What the developer, system and deep detectors share about the file system:
// one measure of a file or folder (each framework measures with its own stop
// and skip rules, all on platform::measureFiles) and one folder listing.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/tree_measure.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

using Deadline = std::chrono::steady_clock::time_point;

enum class StopReason { timeBudget, cancelled };

// Allocated bytes of the regular files at or below a path, every hard link
// counted: each name a detector offers is removed on its own.
struct Measure {
    bool exists = true;
    int64_t bytes = 0;
    int64_t files = 0;
    std::optional<StopReason> stop{}; // the walk ended early; the figures are a minimum
    std::vector<std::string> denied{};
    std::optional<TimePoint> newest{};       // latest modification of a counted file
    std::optional<TimePoint> newestAccess{}; // latest access of one
    std::vector<std::string> otherVolumes{}; // folders inside on another volume, not entered
    int64_t excludedBytes = 0;
    int64_t excludedFiles = 0;

    bool complete() const { return !stop; }
    // Sums the counts of a measure of another path into this one: the later
    // newest modification, incomplete when either is; nothing else is taken.
    void add(const Measure& part);
    bool operator==(const Measure&) const = default;
};

// The regular-file figures of a tree measured with HardLinks::eachName.
Measure measureOf(const platform::TreeMeasure& tree);

// Why a walk is to stop now: cancellation first, then the deadline.
std::optional<StopReason> stopReason(const platform::CancelFlag& cancel, std::optional<Deadline> deadline);

// One folder's entries, a link to a folder followed.
struct Listing {
    enum class Kind {
        missing, // nothing there
        denied,  // refused: EACCES or EPERM
        failed,  // anything else (no folder, a read that failed)
        listed,
    };
    Kind kind = Kind::missing;
    std::string folder{};
    std::vector<std::string> names{}; // sorted by byte order, with listed
    // Per name, the type the listing gave (DT_UNKNOWN where the file system
    // does not say), so a walk needs no lstat for what is plainly no folder.
    std::vector<unsigned char> types{};

    // The folder joined with each name.
    std::vector<std::string> paths() const;
};

Listing listFolder(const std::string& folder);

} // namespace orvel::reclaim
