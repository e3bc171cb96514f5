/*
 * Decides which scanned items are shown, in what order, and which are chosen for filing. visible
 * applies the filter and the search text and then sorts, while the selection is a separate set of
 * paths that filtering and sorting leave alone. stats and copyList walk the list the caller
 * passes, so a selected path absent from that list adds nothing. Preview-only items are kept out
 * of the view, the duplicate groups and the selection.
 */
#include "core/review_selection.h"

#include <algorithm>
#include <array>

#include "core/catalog.h"
#include "platform/regex.h"
#include "platform/saturating.h"
#include "platform/text.h"

namespace orvel::core {

namespace {

using Clock = std::chrono::system_clock;

constexpr std::array<platform::EnumName<ReviewFilter>, 6> kFilters{{
    {ReviewFilter::all, "all"},
    {ReviewFilter::large, "large"},
    {ReviewFilter::recent, "recent"},
    {ReviewFilter::duplicates, "duplicates"},
    {ReviewFilter::folders, "folders"},
    {ReviewFilter::files, "files"},
}};

constexpr std::array<platform::EnumName<SortKey>, 5> kSortKeys{{
    {SortKey::name, "name"},
    {SortKey::size, "size"},
    {SortKey::date, "date"},
    {SortKey::type, "type"},
    {SortKey::destination, "destination"},
}};

// Reduces a comparison to -1, 0 or 1, so that compare can negate it for descending order; negating
// the smallest int would overflow.
int sign(int value) {
    return (value > 0) - (value < 0);
}

template <class T>
int compareValues(const T& a, const T& b) {
    return (a > b) - (a < b);
}

int compareNames(const std::string& a, const std::string& b) {
    return sign(platform::Text::compareCaseInsensitiveNumeric(a, b));
}

// Lower-cased name from its last "." on; empty without a dot or for a hidden name.
std::string duplicateExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return platform::Text::lowercased(name.substr(dot));
}

} // namespace

// The argument's value is ignored; its type alone picks the table.
std::span<const platform::EnumName<ReviewFilter>> enumNames(ReviewFilter) {
    return kFilters;
}
std::span<const platform::EnumName<SortKey>> enumNames(SortKey) {
    return kSortKeys;
}

// The duplicates set matters to one filter only, and visible passes an empty one for the others.
bool ReviewSelection::matches(const ReviewItem& item, ReviewFilter filter, Clock::time_point now,
                              const std::set<std::string>& duplicates) {
    switch (filter) {
    case ReviewFilter::all: return true;
    case ReviewFilter::large: return item.sizeBytes >= largeFileBytes;
    case ReviewFilter::recent: {
        const auto age = std::chrono::duration_cast<std::chrono::duration<double>>(now - item.modifiedAt).count();
        // A time slightly ahead of now still counts as recent: one hour ahead gives an age of
        // -3600 and passes, two days ahead gives -172800 and does not.
        return age <= recentDays * 86'400.0 && age >= -86'400.0;
    }
    case ReviewFilter::duplicates: return duplicates.contains(item.path);
    case ReviewFilter::folders: return item.isDirectory;
    case ReviewFilter::files: return !item.isDirectory;
    }
    return false;
}

// The query is sought as one piece, not word by word: "tax 2023" does not match the text
// "tax-2023". A blank query matches everything.
bool ReviewSelection::matches(const ReviewItem& item, const std::string& query) {
    const std::string needle = platform::Text::lowercased(platform::Text::trimmed(query));
    if (needle.empty()) return true;
    const std::string haystack =
        platform::Text::lowercased(item.name + " " + item.path + " " + item.destinationRelative);
    return haystack.find(needle) != std::string::npos;
}

// Gives copies of a file the same stem. "Report copy 2 (1).pdf" loses its extension, is
// lower-cased to suit the lower-case pattern, then loses " (1)" and " copy 2", leaving "report".
// The counter must go first because both patterns match only at the end. The word copy needs a
// space, "_" or "-" before it, so "photocopy" stays whole.
std::string ReviewSelection::normalizeDuplicateName(const std::string& name) {
    static const auto counter = platform::Regex::compile(R"(\s*\(\d+\)\s*$)");
    static const auto copyMarker = platform::Regex::compile(R"([\s_-]+copy(?:\s*\d+)?\s*$)");
    const auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    stem = platform::Text::lowercased(stem);
    stem = counter.replaceAll(stem, "");
    stem = copyMarker.replaceAll(stem, "");
    return platform::Text::trimmed(stem, false);
}

// Groups files by stem, extension and size; contents are not compared, so a group is a likeness
// and no proof. "Photo.jpg" and "photo (1).JPG" of 2048 bytes share the key "photo|.jpg|2048".
// Each member of a group is returned, the presumed original included. The groups hold pointers
// into items, and only the result copies the paths.
std::set<std::string> ReviewSelection::duplicatePaths(const std::vector<ReviewItem>& items) {
    std::map<std::string, std::vector<const std::string*>> groups;
    for (const auto& item : items) {
        // Empty files would match on name alone, and a folder's size may be unmeasured and still
        // 0.
        if (item.previewOnly || item.isDirectory || item.sizeBytes <= 0) continue;
        const std::string key = normalizeDuplicateName(item.name) + "|" + duplicateExtension(item.name) + "|" +
                                std::to_string(item.sizeBytes);
        groups[key].push_back(&item.path);
    }
    std::set<std::string> result;
    for (const auto& [key, paths] : groups)
        if (paths.size() >= 2)
            for (const auto* path : paths) result.insert(*path);
    return result;
}

// Ties fall back to the name and then to the path. The direction flips the fallbacks too: two
// items of equal size sorted descending appear in reverse name order.
int ReviewSelection::compare(const ReviewItem& a, const ReviewItem& b, SortKey key, SortDirection direction,
                             const DestinationOf& destinationOf) {
    int result = 0;
    switch (key) {
    case SortKey::name: break;
    case SortKey::size: result = compareValues(a.sizeBytes, b.sizeBytes); break;
    case SortKey::date: result = compareValues(a.modifiedAt, b.modifiedAt); break;
    case SortKey::type: result = compareNames(a.kindLabel(), b.kindLabel()); break;
    case SortKey::destination:
        // Called anew for each comparison, so it must give the same answer for an item throughout
        // a sort. Without the function the item's own proposed shelf is compared.
        result = destinationOf ? compareNames(destinationOf(a), destinationOf(b))
                               : compareNames(a.destinationRelative, b.destinationRelative);
        break;
    }
    if (result == 0) result = compareNames(a.name, b.name);
    if (result == 0) result = sign(platform::Text::nfc(a.path).compare(platform::Text::nfc(b.path)));
    return direction == SortDirection::ascending ? result : -result;
}

std::vector<ReviewItem> ReviewSelection::visible(const std::vector<ReviewItem>& items, const ReviewView& view,
                                                 Clock::time_point now, const DestinationOf& destinationOf) {
    // Built from the full list before the search text applies, so a file still counts as a
    // duplicate when the search hides its twin.
    const std::set<std::string> duplicates =
        view.filter == ReviewFilter::duplicates ? duplicatePaths(items) : std::set<std::string>{};
    std::vector<ReviewItem> shown;
    for (const auto& item : items)
        if (!item.previewOnly && matches(item, view.filter, now, duplicates) && matches(item, view.query))
            shown.push_back(item);
    std::stable_sort(shown.begin(), shown.end(), [&](const ReviewItem& a, const ReviewItem& b) {
        return compare(a, b, view.sortKey, view.sortDirection, destinationOf) < 0;
    });
    return shown;
}

bool ReviewSelection::isSelected(const ReviewItem& item) const {
    return !item.previewOnly && included.contains(item.path);
}

void ReviewSelection::set(const ReviewItem& item, bool selected) {
    if (item.previewOnly) return;
    if (selected)
        included.insert(item.path);
    else
        included.erase(item.path);
}

// Items not in the list keep their state, so passing only the shown ones leaves hidden selections
// as they were.
void ReviewSelection::setAll(const std::vector<ReviewItem>& items, bool selected) {
    for (const auto& item : items) set(item, selected);
}

ReviewSelection::Stats ReviewSelection::stats(const std::vector<ReviewItem>& items) const {
    Stats stats;
    for (const auto& item : items) {
        if (!isSelected(item)) continue;
        ++stats.count;
        ++(item.isDirectory ? stats.folders : stats.files);
        // The sum stops at the type's limit instead of wrapping to a negative total.
        stats.bytes = platform::saturatingAdd(stats.bytes, item.sizeBytes);
    }
    return stats;
}

// Returns copies in the order of the input, which stays unchanged. A destination given for the
// path replaces the proposed shelf; a missing or empty one leaves the proposal in place.
std::vector<ReviewItem> ReviewSelection::copyList(const std::vector<ReviewItem>& items,
                                                  const std::map<std::string, std::string>& destinations) const {
    std::vector<ReviewItem> list;
    for (const auto& item : items) {
        if (item.previewOnly || !included.contains(item.path)) continue;
        ReviewItem copy = item;
        if (auto found = destinations.find(item.path); found != destinations.end() && !found->second.empty())
            copy.destinationRelative = found->second;
        list.push_back(std::move(copy));
    }
    return list;
}

} // namespace orvel::core
