/*
 * Checks how activity records are filtered, sorted into kind groups and split by day. Most tests
 * build records with make(), which fixes the fields that don't matter here, and compare the result
 * with a table of expected values. The day tests pass in both the current time and the zone, so
 * their labels don't depend on when or where they run.
 */
#include "activity/activity_filter.h"

#include <gtest/gtest.h>

#include "platform/iso_time.h"

namespace orvel::activity {
namespace {

// The timestamp is taken as plain text, so a test can also pass one that is no date.
ActivityRecord make(const std::string& at, ActivityKind kind = ActivityKind::transfer, std::string detail = "",
                    std::optional<std::string> destination = std::nullopt, ActivityResult result = ActivityResult::ok) {
    return ActivityRecord("I", at, kind, 0, 0, std::nullopt, std::move(destination), result, std::move(detail));
}

TEST(ActivityFilter, MatchesEachCondition) {
    // One record is held against every filter below, so each case differs from the others only in
    // its filter.
    const auto record =
        make("2024-03-05T10:00:00.000Z", ActivityKind::transfer, "Copied 3 files", "/vault/People/Ann/INVOICES");
    struct Case {
        const char* name;
        ActivityFilter filter;
        bool matches;
    };
    // Both time bounds accept a bare day. It stands for the start of that day, so as a lower bound
    // it lets the 10:00 record in and as an upper bound it keeps it out. Blanks around a search
    // are ignored, here even the wide space U+3000, but a line break counts as part of the text
    // sought.
    const Case cases[] = {
        {"blanks and tabs only", {.search = " \t \xE3\x80\x80"}, true},
        {"empty kinds set", {.kinds = std::set<ActivityKind>{}, .search = ""}, false},
        {"other kind", {.kinds = std::set<ActivityKind>{ActivityKind::scan}, .search = ""}, false},
        {"other result", {.result = ActivityResult::failed, .search = ""}, false},
        {"since and until equal to at",
         {.since = "2024-03-05T10:00:00.000Z", .until = "2024-03-05T10:00:00.000Z", .search = ""},
         true},
        {"day prefix as since includes the day", {.since = "2024-03-05", .search = ""}, true},
        {"day prefix as until excludes the day", {.until = "2024-03-05", .search = ""}, false},
        {"search in the destination, any case", {.search = "  invoice "}, true},
        {"kind label is not searched", {.search = "Copy "}, false},
        {"trailing line break is kept", {.search = "files\n"}, true},
        {"line break not in text", {.search = "INVOICES\n"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter.matches(record), c.matches) << c.name;
}

TEST(ActivityGroups, DeviceBackupsOnlyUnderAll) {
    auto backup = make("2024-01-01T00:00:00.000Z", ActivityKind::deviceBackup);
    for (const auto& group : ActivityGroups::all()) {
        // The group's own kinds serve as the filter, so this checks the sets that the groups hand
        // out.
        ActivityFilter filter{.kinds = group.kinds, .search = ""};
        EXPECT_EQ(filter.matches(backup), group.id == "all") << group.id;
    }
    EXPECT_EQ(ActivityGroups::all().size(), 6u);
}

TEST(ActivityGrouping, LabelsDaysInTheGivenZone) {
    // This is a Thursday, which makes June 17 the Monday of the same week and June 8 twelve days
    // back.
    const auto now = *platform::parseIso("2024-06-20T12:00:00.000Z");
    const std::vector<ActivityRecord> records{
        make("2024-06-21T08:00:00.000Z"), // tomorrow (clock skew)
        make("2024-06-20T09:00:00.000Z"),
        make("2024-06-19T09:00:00.000Z"),
        make("2024-06-17T09:00:00.000Z"),
        make("2024-06-08T09:00:00.000Z"),
        make("garbage"),
        make("also garbage"),
        make("2024-06-08T10:00:00.000Z"),
    };
    auto groups = ActivityGrouping::groupByDay(records, now, "UTC");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& group : groups) seen.emplace_back(group.key, group.label);
    // Eight records give seven groups, because only neighbours with the same key are joined. The
    // two unreadable dates share one group, while June 8 appears twice with that group between its
    // records. A day after today is labelled "Today" but keeps its own key.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"2024-06-21", "Today"},        {"2024-06-20", "Today"},        {"2024-06-19", "Yesterday"},
        {"2024-06-17", "Monday"},       {"2024-06-08", "June 8, 2024"}, {"unknown", "Unknown date"},
        {"2024-06-08", "June 8, 2024"},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(groups[5].records.size(), 2u);

    // 23:30 UTC is already the next day two hours east.
    auto late = ActivityGrouping::groupByDay({make("2024-06-20T23:30:00.000Z")}, now, "Europe/Athens");
    // The key follows the local day in the zone, not the date written in the timestamp.
    EXPECT_EQ(late.front().key, "2024-06-21");
    EXPECT_TRUE(ActivityGrouping::groupByDay({}, now, "UTC").empty());
}

} // namespace
} // namespace orvel::activity
