#pragma once
// The library folder's items as month sections, newest first, for each of
// the browse filters at once, so switching the filter costs nothing.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/media_item.h"

namespace orvel::app {

enum class LibraryFilter { all, photos, videos };

// "all", "photos", "videos" exactly; anything else is none.
std::optional<LibraryFilter> libraryFilterFromRaw(std::string_view raw);
std::string_view rawValue(LibraryFilter filter);
// The label on the page's filter control.
std::string_view filterTitle(LibraryFilter filter);
inline constexpr LibraryFilter kLibraryFilters[] = {LibraryFilter::all, LibraryFilter::photos, LibraryFilter::videos};

struct LibrarySection {
    int id = 0;                            // year × 100 + month
    std::string title;                     // "March 2024", as the locale writes month and year
    std::vector<library::MediaItem> items; // newest first

    // Every filter maps to its sections, newest month first (possibly none).
    // Items are filed by their year and month fields (month clamped to 1…12)
    // and ordered by capture date inside a month, equal dates keeping the
    // input order. The empty locale is the user's.
    static std::map<LibraryFilter, std::vector<LibrarySection>> build(std::vector<library::MediaItem> items,
                                                                      const std::string& locale = "");
    bool operator==(const LibrarySection&) const = default;
};

// The items of a filter: the sum over its sections.
int64_t itemCount(const std::vector<LibrarySection>& sections);

} // namespace orvel::app
