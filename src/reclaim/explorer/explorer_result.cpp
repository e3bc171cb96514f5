/*
 * Does the arithmetic on a finished scan: it derives used and purgeable space from the volume
 * figures, orders buckets by size, and sets the buckets against the used space.
 * ExplorerResult::reconciliation feeds the capacity figures, buckets and denied paths into
 * Reconciliation::make, which computes the remainder and lists texts that explain it. Sizes are
 * clamped to at least 0 and sums saturate, so odd input cannot produce negative or wrapped totals.
 */
#include "reclaim/explorer/explorer_result.h"

#include <algorithm>
#include <array>

#include "platform/formatters.h"
#include "platform/saturating.h"

namespace orvel::reclaim {

// The argument only selects the overload. These names are stored in the cache file, so renaming
// one makes older files with that group fail to decode.
std::span<const platform::EnumName<ExplorerGroup>> enumNames(ExplorerGroup) {
    static constexpr std::array<platform::EnumName<ExplorerGroup>, 6> names{{
        {ExplorerGroup::home, "home"},
        {ExplorerGroup::homeLibrary, "homeLibrary"},
        {ExplorerGroup::applications, "applications"},
        {ExplorerGroup::library, "library"},
        {ExplorerGroup::system, "system"},
        {ExplorerGroup::trash, "trash"},
    }};
    return names;
}

// With total 100 and available 30 this gives 70; available figures above the total give 0.
int64_t ExplorerCapacity::used() const {
    return total > available ? total - available : 0;
}

int64_t ExplorerCapacity::purgeable() const {
    return availableForImportantUsage > available ? availableForImportantUsage - available : 0;
}

void sortBySize(std::vector<ExplorerBucket>& buckets) {
    std::stable_sort(buckets.begin(), buckets.end(), [](const ExplorerBucket& a, const ExplorerBucket& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name; // byte order of UTF-8 is code-point order
    });
}

// Buckets of 40 and 30 against 100 used give attributed 70 and remainder 30. Buckets of 60 and 60
// give attributed 120, remainder 0 and attributedExceedsUsed true.
Reconciliation Reconciliation::make(int64_t used, const std::vector<ExplorerBucket>& buckets, int64_t purgeable,
                                    int snapshotCount, const std::vector<std::string>& denied) {
    Reconciliation r;
    r.used = std::max<int64_t>(0, used);
    r.buckets = buckets;
    // Raising negatives comes before the sort: -5 and 0 both become 0, and such a tie must then be
    // ordered by name.
    for (auto& bucket : r.buckets) bucket.bytes = std::max<int64_t>(0, bucket.bytes);
    sortBySize(r.buckets);
    for (const auto& bucket : r.buckets) r.attributed = platform::saturatingAdd(r.attributed, bucket.bytes);
    const int64_t difference = r.used - r.attributed; // both at least 0: no overflow
    r.remainder = std::max<int64_t>(0, difference);
    r.purgeable = std::max<int64_t>(0, purgeable);
    r.snapshotCount = std::max(0, snapshotCount);
    r.deniedCount = static_cast<int>(denied.size());
    r.attributedExceedsUsed = r.used < r.attributed;
    // With no remainder there is nothing to explain, so the only cause worth giving is unreadable
    // locations, which may hide further bytes. An exact match also ends here, with
    // attributedExceedsUsed false.
    if (difference <= 0) {
        if (r.deniedCount > 0)
            r.causes.push_back({"denied", platform::plural(r.deniedCount, "location") +
                                              " could not be read, so some sizes may be too low."});
        return r;
    }
    if (r.snapshotCount > 0)
        r.causes.push_back({"snapshots", "Snapshots: the snapshot tool lists " +
                                             platform::plural(r.snapshotCount, "snapshot") +
                                             ". They hold older copies of files, and no tool reports their size."});
    if (r.purgeable > 0)
        r.causes.push_back({"purgeable", "Purgeable space: the system marks about " +
                                             platform::byteCountFile(r.purgeable) +
                                             " as purgeable. It counts as used until the system needs it, and part "
                                             "of it may sit inside the folders above."});
    // This cause and the next two are added for any positive remainder, since no figure passed in
    // can confirm or exclude them.
    r.causes.push_back({"system", "File-system metadata: the journal, the inode tables and the folders' own blocks "
                                  "use space that no folder shows."});
    r.causes.push_back({"users", "Other users: files of other accounts, and system folders your user may not read, "
                                 "cannot be counted."});
    r.causes.push_back({"mounts", "Other file systems are left out: a folder another disk is mounted on shows that "
                                  "disk, and files hidden beneath it still use this one."});
    if (r.deniedCount > 0)
        r.causes.push_back({"denied", "Folders Orvel may not read: " + platform::plural(r.deniedCount, "location") +
                                          ". Your user may not read these folders, so their sizes are missing."});
    return r;
}

// 30 of 200 used gives 15. The value is not capped, so an x above used gives more than 100.
double Reconciliation::percent(int64_t x) const {
    return used > 0 ? double(x) / double(used) * 100.0 : 0.0;
}

double Reconciliation::remainderPercent() const {
    return percent(remainder);
}

// Computed anew on each call and not stored in the cache. An unknown snapshot count is passed as
// 0, so it adds no snapshot cause.
std::optional<Reconciliation> ExplorerResult::reconciliation() const {
    if (!capacity) return std::nullopt;
    return Reconciliation::make(capacity->used(), buckets, capacity->purgeable(), snapshotCount.value_or(0), denied);
}

// Starts from the bytes folded into smallerBytes, so the total covers entries that are not listed:
// items of 50 and 30 with smallerBytes 20 give 100.
int64_t ExplorerChildren::totalBytes() const {
    int64_t total = smallerBytes;
    for (const auto& item : items) total = platform::saturatingAdd(total, item.bytes);
    return total;
}

} // namespace orvel::reclaim
