#pragma once
// What the space explorer produces: the measured areas of the start-up volume,
// the volume's figures, the entries of a folder drilled into, and the
// reconciliation that sets the areas against the used space and explains the
// unmeasured remainder. Plain values, safe to hand between threads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/enum_text.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

enum class ExplorerGroup { home, homeLibrary, applications, library, system, trash };
std::span<const platform::EnumName<ExplorerGroup>> enumNames(ExplorerGroup);

struct ExplorerBucket {
    std::string id; // unique within a result
    std::string name;
    std::optional<std::string> path; // absent for the loose-files buckets
    int64_t bytes = 0;
    ExplorerGroup group = ExplorerGroup::home;
    bool complete = true; // false: bytes is a minimum
    bool denied = false;  // some entry could not be read
    bool operator==(const ExplorerBucket&) const = default;
};

struct ExplorerCapacity {
    int64_t total = 0;
    int64_t available = 0;
    int64_t availableForImportantUsage = 0;
    // Both at least 0.
    int64_t used() const;
    int64_t purgeable() const;
    bool operator==(const ExplorerCapacity&) const = default;
};

struct RemainderCause {
    std::string id; // "denied", "snapshots", "purgeable", "system" or "users"
    std::string text;
    bool operator==(const RemainderCause&) const = default;
};

struct Reconciliation {
    int64_t used = 0;
    std::vector<ExplorerBucket> buckets; // negative sizes raised to 0, largest first
    int64_t attributed = 0;
    int64_t remainder = 0;
    int64_t purgeable = 0;
    int snapshotCount = 0;
    int deniedCount = 0;
    bool attributedExceedsUsed = false;
    std::vector<RemainderCause> causes;

    static Reconciliation make(int64_t used, const std::vector<ExplorerBucket>& buckets, int64_t purgeable,
                               int snapshotCount, const std::vector<std::string>& denied);
    // x as a percentage of used; 0 when nothing is used.
    double percent(int64_t x) const;
    double remainderPercent() const;
    bool operator==(const Reconciliation&) const = default;
};

struct ExplorerResult {
    TimePoint scannedAt;
    std::optional<ExplorerCapacity> capacity;
    std::vector<ExplorerBucket> buckets; // largest first
    std::optional<int> snapshotCount;    // absent when not listed
    std::vector<std::string> denied;     // unique, ascending
    std::vector<std::string> notes;
    double seconds = 0;
    bool stoppedEarly = false;

    // Absent without capacity figures.
    std::optional<Reconciliation> reconciliation() const;
    bool operator==(const ExplorerResult&) const = default;
};

struct ExplorerItem {
    std::string name;
    std::string path;
    int64_t bytes = 0;
    bool isDirectory = false; // the entry itself, links not followed
    bool operator==(const ExplorerItem&) const = default;
};

struct ExplorerChildren {
    std::string path;                // as the caller named it
    std::vector<ExplorerItem> items; // the biggest, largest first
    int64_t smallerCount = 0;
    int64_t smallerBytes = 0;
    std::vector<std::string> denied; // unique, ascending
    bool complete = true;

    int64_t totalBytes() const;
    bool operator==(const ExplorerChildren&) const = default;
};

// Larger bytes first; equal sizes by name in code-point order; stable.
void sortBySize(std::vector<ExplorerBucket>& buckets);

} // namespace orvel::reclaim
