/*
 * Turns a flat list of media items into month sections for each browse filter.
 * LibrarySection::build sorts once by capture time, splits the sorted list by kind and hands each
 * list to group, which files it under numeric month keys. The lists hold pointers until group
 * copies the items into their sections. One title map serves all the lists of a build.
 */
#include "app/pages/library/library_sections.h"

#include <algorithm>
#include <chrono>

#include "platform/calendar.h"

namespace orvel::app {

using library::MediaItem;
using library::MediaKind;

// Compares through rawValue, so the spellings live in one place. The match is case-sensitive:
// "All" gives none.
std::optional<LibraryFilter> libraryFilterFromRaw(std::string_view raw) {
    for (const LibraryFilter filter : kLibraryFilters)
        if (rawValue(filter) == raw) return filter;
    return std::nullopt;
}

std::string_view rawValue(LibraryFilter filter) {
    switch (filter) {
    case LibraryFilter::all: return "all";
    case LibraryFilter::photos: return "photos";
    case LibraryFilter::videos: return "videos";
    }
    // Reached only by a value outside the three enumerators.
    return "all";
}

std::string_view filterTitle(LibraryFilter filter) {
    switch (filter) {
    case LibraryFilter::all: return "All";
    case LibraryFilter::photos: return "Photos";
    case LibraryFilter::videos: return "Videos";
    }
    return "All";
}

namespace {

// March 2024 gives 202403. The clamp keeps key % 100 a valid month when group splits the key
// again: month 0 files under 01, month 13 under 12.
int monthKey(const MediaItem& item) {
    return item.year * 100 + std::clamp(item.month, 1, 12);
}

// Titles are made once per month of a build: each asks ICU for a formatter.
using Titles = std::map<int, std::string>;

// Expects its input newest first: push_back keeps that order inside a month, and std::greater
// makes the map run from the latest month down.
std::vector<LibrarySection> group(const std::vector<const MediaItem*>& sorted, Titles& titles,
                                  const std::string& locale) {
    std::map<int, std::vector<MediaItem>, std::greater<>> byKey;
    for (const MediaItem* item : sorted) byKey[monthKey(*item)].push_back(*item);
    std::vector<LibrarySection> sections;
    sections.reserve(byKey.size());
    for (auto& [key, items] : byKey) {
        auto title = titles.find(key);
        if (title == titles.end()) {
            const auto first = platform::startOfLocalDay(key / 100, key % 100, 1);
            const auto date = first ? *first : std::chrono::system_clock::now();
            title = titles.emplace(key, platform::formatDateSkeleton(date, "MMMMyyyy", "", locale)).first;
        }
        sections.push_back({key, title->second, std::move(items)});
    }
    return sections;
}

} // namespace

std::map<LibraryFilter, std::vector<LibrarySection>> LibrarySection::build(std::vector<MediaItem> items,
                                                                           const std::string& locale) {
    std::vector<const MediaItem*> sorted;
    sorted.reserve(items.size());
    // These pointers look into the by-value parameter, so items must not be resized or reordered
    // before the sections are built.
    for (const MediaItem& item : items) sorted.push_back(&item);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MediaItem* a, const MediaItem* b) { return a->takenAt > b->takenAt; });
    std::vector<const MediaItem*> photos;
    std::vector<const MediaItem*> videos;
    for (const MediaItem* item : sorted) (item->kind == MediaKind::image ? photos : videos).push_back(item);
    Titles titles;
    // Braced initializers run left to right, so the full list fills titles first and the other two
    // lists find their months already there.
    return {{LibraryFilter::all, group(sorted, titles, locale)},
            {LibraryFilter::photos, group(photos, titles, locale)},
            {LibraryFilter::videos, group(videos, titles, locale)}};
}

int64_t itemCount(const std::vector<LibrarySection>& sections) {
    int64_t count = 0;
    for (const auto& section : sections) count += int64_t(section.items.size());
    return count;
}

} // namespace orvel::app
