#pragma once
// Narrowing the journal (kinds, result, time range, search text) and grouping it by day.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/activity_record.h"

namespace orvel::activity {

struct ActivityFilter {
    std::optional<std::set<ActivityKind>> kinds = std::nullopt;
    std::optional<ActivityResult> result = std::nullopt;
    // Inclusive bounds compared as text against the record's timestamp.
    std::optional<std::string> since = std::nullopt;
    std::optional<std::string> until = std::nullopt;
    std::string search = {};

    bool matches(const ActivityRecord& record) const;
    bool operator==(const ActivityFilter&) const = default;
};

struct ActivityPageResult {
    std::vector<ActivityRecord> records;
    int total = 0;
    bool operator==(const ActivityPageResult&) const = default;
};

struct KindGroup {
    std::string id;
    std::string label;
    std::optional<std::set<ActivityKind>> kinds;
    bool operator==(const KindGroup&) const = default;
};

namespace ActivityGroups {
const std::vector<KindGroup>& all();
} // namespace ActivityGroups

struct DayGroup {
    std::string key; // "YYYY-MM-DD" or "unknown"
    std::string label;
    std::vector<ActivityRecord> records;
    bool operator==(const DayGroup&) const = default;
};

// The calendar is a time zone name; empty means the system zone.
namespace ActivityGrouping {
std::vector<DayGroup> groupByDay(const std::vector<ActivityRecord>& records, std::chrono::system_clock::time_point now,
                                 const std::string& timeZone = "");
std::string dayLabel(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                     const std::string& timeZone = "");
} // namespace ActivityGrouping

} // namespace orvel::activity
