/*
 * Collects the biggest and the longest-unused files during a single walk. The walk's callback
 * filters each file and appends it to the result lists, which are trimmed along the way so memory
 * depends on topN and not on the size of the folder. A final sort and cut then puts both lists in
 * order.
 */
#include "vault/large_file_finder.h"

#include <algorithm>

#include "platform/paths.h"

namespace orvel::vault {

// Falls back to the modification date, and is none without either. Whole days are counted, so
// 200,000 seconds give 2, and a date in the future gives 0.
std::optional<int64_t> LargeFileItem::daysSinceAccess(TimePoint now) const {
    const auto last = accessed ? accessed : modified;
    if (!last) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
    return std::max<int64_t>(seconds / 86400, 0);
}

namespace LargeFileFinder {

const char* const accessTimeCaveat =
    "Last-opened dates come from the file system and can be wrong: indexing, backups and previews can refresh them, "
    "and some drives never record them. Treat age as information only. Being old is never a reason to delete a "
    "document.";

namespace {

TimePoint lastUse(const LargeFileItem& item) {
    if (item.accessed) return *item.accessed;
    if (item.modified) return *item.modified;
    // An undated item sorts behind the dated ones, as if used most recently.
    return TimePoint::max();
}

void sortByLastUse(std::vector<LargeFileItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const LargeFileItem& a, const LargeFileItem& b) { return lastUse(a) < lastUse(b); });
}

void sortBySize(std::vector<LargeFileItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const LargeFileItem& a, const LargeFileItem& b) { return a.size > b.size; });
}

} // namespace

LargeFileResult find(const std::string& root, const std::vector<std::string>& protectedPaths,
                     const LargeFileOptions& options, TimePoint now, const platform::CancelFlag& cancel) {
    const auto n = static_cast<size_t>(std::max(options.topN, 1));
    std::optional<TimePoint> cutoff;
    // Widened before multiplying, as a large day count times 86400 would overflow an int.
    if (options.notAccessedDays)
        cutoff = now - std::chrono::seconds(static_cast<int64_t>(*options.notAccessedDays) * 86400);

    LargeFileResult result;
    VaultWalker::WalkOptions walkOptions;
    walkOptions.cancel = cancel;
    result.stats = VaultWalker::walk(
        root, protectedPaths,
        [&](const WalkedFile& file) {
            // Counted before the filters, so it covers files that reach neither list.
            ++result.scanned;
            if (file.size < options.minBytes) return;
            LargeFileItem item;
            item.name = platform::lastComponent(file.path);
            item.kind = core::Catalog::kind(item.name);
            if (options.kinds && !options.kinds->contains(item.kind)) return;
            item.path = file.path;
            item.size = file.size;
            item.modified = file.modified;
            item.accessed = file.accessed;
            // An age limit applies to both lists: a file used too recently, or one without dates,
            // is left out of the biggest as well.
            if (cutoff) {
                if (!item.accessed && !item.modified) return;
                if (!(lastUse(item) < *cutoff)) return;
                // Copied, because the item is moved into the other list further down.
                result.notAccessed.push_back(item);
                // Trimming at twice the limit spares a sort per file. With n at 50, the 101st
                // entry triggers a sort that keeps 50, and a dropped item already has n others
                // ranked ahead of it.
                if (result.notAccessed.size() > 2 * n) {
                    sortByLastUse(result.notAccessed);
                    result.notAccessed.resize(n);
                }
            }
            result.biggest.push_back(std::move(item));
            if (result.biggest.size() > 2 * n) {
                sortBySize(result.biggest);
                result.biggest.resize(n);
            }
        },
        walkOptions);
    std::stable_sort(result.biggest.begin(), result.biggest.end(), [](const LargeFileItem& a, const LargeFileItem& b) {
        if (a.size != b.size) return a.size > b.size;
        // Paths settle equal sizes, so the listed order does not depend on the order of the walk.
        return a.path < b.path;
    });
    if (result.biggest.size() > n) result.biggest.resize(n);
    sortByLastUse(result.notAccessed);
    // Up to 2n entries can remain after the walk, hence the last cut. Without an age limit this
    // list is empty.
    if (result.notAccessed.size() > n) result.notAccessed.resize(n);
    return result;
}

} // namespace LargeFileFinder

} // namespace orvel::vault
