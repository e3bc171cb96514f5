/*
 * Decides which journal records pass a filter and splits a list of records into days with readable
 * headings. A filter stops at the first condition that fails, and the text search runs last.
 * Grouping keeps the incoming order, turns each timestamp into a local calendar day and takes the
 * heading from dayLabel.
 */
#include "activity/activity_filter.h"

#include <cstdio>

#include "platform/calendar.h"
#include "platform/text.h"

namespace orvel::activity {

bool ActivityFilter::matches(const ActivityRecord& record) const {
    // Unset kinds let every kind through, whereas a set that is present but empty rejects every
    // record.
    if (kinds && !kinds->contains(record.kind)) return false;
    if (result && *result != record.result) return false;
    if (since && record.at < *since) return false;
    if (until && *until < record.at) return false;
    // Blanks and tabs only: a trailing line break is part of the search.
    std::string needle = platform::Text::trimmed(search, false);
    if (needle.empty()) return true;
    // The line breaks keep the fields apart, so a one-line search cannot match across the end of
    // one and the start of the next.
    std::string haystack = record.detail + "\n" + record.source.value_or("") + "\n" + record.destination.value_or("");
    return platform::Text::foldCase(haystack).find(platform::Text::foldCase(needle)) != std::string::npos;
}

const std::vector<KindGroup>& ActivityGroups::all() {
    using K = ActivityKind;
    static const std::vector<KindGroup> groups{
        {"all", "All", std::nullopt},
        {"copies", "Copies", std::set<K>{K::transfer, K::transferFailed, K::revert}},
        {"verification", "Verification", std::set<K>{K::verification}},
        {"cleanup", "Cleanup", std::set<K>{K::cleanup, K::spaceReclaimed, K::appRemoval}},
        {"scans", "Scans", std::set<K>{K::scan}},
        {"private", "Private vault", std::set<K>{K::vaultChange}},
    };
    return groups;
}

std::vector<DayGroup> ActivityGrouping::groupByDay(const std::vector<ActivityRecord>& records,
                                                   std::chrono::system_clock::time_point now,
                                                   const std::string& timeZone) {
    std::vector<DayGroup> groups;
    for (const auto& record : records) {
        std::string key = "unknown";
        std::string heading = "Unknown date";
        if (auto date = record.date()) {
            auto local = platform::localDate(*date, timeZone);
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
            key = buffer;
            heading = dayLabel(*date, now, timeZone);
        }
        // Only the last group is compared, so records must arrive in time order; otherwise one day
        // can show up as several groups.
        if (groups.empty() || groups.back().key != key)
            groups.push_back(DayGroup{key, heading, {record}});
        else
            groups.back().records.push_back(record);
    }
    return groups;
}

std::string ActivityGrouping::dayLabel(std::chrono::system_clock::time_point date,
                                       std::chrono::system_clock::time_point now, const std::string& timeZone) {
    int64_t days = platform::calendarDaysBetween(date, now, timeZone);
    if (days < 1) return "Today";
    if (days == 1) return "Yesterday";
    // Weekday names cover 2 to 6 days back. At 7 the name would be the same as today's, so the
    // full date takes over.
    if (days >= 7)
        return platform::formatDateTime(date, platform::DateStyle::longStyle, platform::DateStyle::none, timeZone);
    return platform::formatDateSkeleton(date, "EEEE", timeZone);
}

} // namespace orvel::activity
