#include <gtest/gtest.h>

#include "search/natural_query.h"

namespace orvel::search {
namespace {

using core::CatalogKind;
using platform::LocalCalendar;

constexpr const char* kZone = "Europe/Berlin";

TimePoint local(int y, int m, int d, int h = 0, int min = 0) {
    return platform::fromLocal(y, m, d, h, min, 0, kZone);
}

// Monday 30 June 2025, mid-afternoon in Berlin.
const TimePoint kNow = local(2025, 6, 30, 15, 30);
const LocalCalendar kMondayFirst{kZone, 2};
const LocalCalendar kSundayFirst{kZone, 1};

struct Expected {
    std::string text;
    std::optional<TimePoint> after;
    std::optional<TimePoint> before;
    std::optional<int64_t> minSize;
    std::optional<int64_t> maxSize;
    std::vector<std::pair<std::string, std::string>> filters; // phrase, label
    std::set<CatalogKind> kinds = {};
    std::set<std::string> extensions = {};
};

void check(const std::string& typed, const Expected& e, TimePoint now = kNow,
           const LocalCalendar& calendar = kMondayFirst) {
    SCOPED_TRACE(typed);
    const ParsedQuery parsed = NaturalQuery::parse(typed, now, calendar);
    const SearchQuery& q = parsed.query;
    EXPECT_EQ(q.text, e.text);
    EXPECT_EQ(q.modifiedAfter, e.after);
    EXPECT_EQ(q.modifiedBefore, e.before);
    EXPECT_EQ(q.minSize, e.minSize);
    EXPECT_EQ(q.maxSize, e.maxSize);
    EXPECT_EQ(q.kinds, e.kinds);
    EXPECT_EQ(q.extensions, e.extensions);
    EXPECT_EQ(q.limit, 50);
    EXPECT_EQ(q.offset, 0);
    std::vector<std::pair<std::string, std::string>> filters;
    for (const auto& f : parsed.recognized) filters.emplace_back(f.phrase, f.label);
    EXPECT_EQ(filters, e.filters);
}

TEST(NaturalQuery, WordsKindsExtensionsAndFillers) {
    check("", {});
    check(" \t\u00a0\n ", {});
    check("show me all", {});
    check("invoice PDF", {.text = "invoice", .filters = {{"PDF", ".pdf"}}, .extensions = {"pdf"}});
    check(".Pdf", {.filters = {{".Pdf", ".pdf"}}, .extensions = {"pdf"}});
    check("Photos,", {.filters = {{"Photos,", "Photos"}}, .kinds = {CatalogKind::photo}});
    check("photos.", {.text = "photos."});
    check("\"docs\"", {.text = "\"docs\""});
    check("Tax Return 2021", {.text = "Tax Return 2021"});
    check("find my songs and ebooks", {.text = "and",
                                       .filters = {{"songs", "Audio"}, {"ebooks", "Books"}},
                                       .kinds = {CatalogKind::audio, CatalogKind::book}});
}

TEST(NaturalQuery, Sizes) {
    const int64_t mb = 1'000'000;
    check("photos from 2023 over 10mb",
          {.after = local(2023, 1, 1),
           .before = local(2024, 1, 1),
           .minSize = 10 * mb,
           .filters = {{"photos", "Photos"}, {"from 2023", "2023"}, {"over 10mb", "Larger than 10 MB"}},
           .kinds = {CatalogKind::photo}});
    check("over 10 mb", {.minSize = 10 * mb, .filters = {{"over 10 mb", "Larger than 10 MB"}}});
    check("bigger 1.5gb", {.minSize = 1'500'000'000, .filters = {{"bigger 1.5gb", "Larger than 1.5 GB"}}});
    check("under 0.1 kb", {.maxSize = 100, .filters = {{"under 0.1 kb", "Smaller than 100 bytes"}}});
    check("over 0 kb", {.minSize = 0, .filters = {{"over 0 kb", "Larger than Zero KB"}}});
    check("larger than 2 gb", {.minSize = 2000 * mb, .filters = {{"larger than 2 gb", "Larger than 2 GB"}}});
    // The binary units count 1024s; the label says the size in the units every size is shown in.
    check("over 10mib", {.minSize = 10'485'760, .filters = {{"over 10mib", "Larger than 10.5 MB"}}});
    check("under 1 gib", {.maxSize = 1'073'741'824, .filters = {{"under 1 gib", "Smaller than 1.07 GB"}}});
    check("over 5", {.text = "over 5"});
    check("over 5 files", {.text = "over 5"});
    check("under -5 mb", {.text = "under -5 mb"});
    check("over 1.2.3 mb", {.text = "over 1.2.3 mb"});
    check("over 0x10 kb", {.text = "over 0x10 kb"});
    check("over inf kb", {.text = "over inf kb"});
    check("over 1e30 gb", {.text = "over 1e30 gb"});
    check(">5mb", {.text = ">5mb"});
    check("> 5mb", {.minSize = 5 * mb, .filters = {{"> 5mb", "Larger than 5 MB"}}});
    check("over 1mb over 5mb",
          {.minSize = 5 * mb, .filters = {{"over 1mb", "Larger than 1 MB"}, {"over 5mb", "Larger than 5 MB"}}});
    check("over 5mb under 1mb", {.minSize = 5 * mb,
                                 .maxSize = mb,
                                 .filters = {{"over 5mb", "Larger than 5 MB"}, {"under 1mb", "Smaller than 1 MB"}}});
}

TEST(NaturalQuery, DaysWeeksMonthsAndYears) {
    const TimePoint today = local(2025, 6, 30);
    check("today today", {.after = today, .filters = {{"today", "Today"}, {"today", "Today"}}});
    check("yesterday", {.after = local(2025, 6, 29), .before = today, .filters = {{"yesterday", "Yesterday"}}});
    check("this week", {.after = today, .filters = {{"this week", "This week"}}});
    check("this week", {.after = local(2025, 6, 29), .filters = {{"this week", "This week"}}}, kNow, kSundayFirst);
    check("last week", {.after = local(2025, 6, 23), .before = today, .filters = {{"last week", "Last week"}}});
    check("last week",
          {.after = local(2025, 6, 22), .before = local(2025, 6, 29), .filters = {{"last week", "Last week"}}}, kNow,
          kSundayFirst);
    check("Past Month",
          {.after = local(2025, 5, 1), .before = local(2025, 6, 1), .filters = {{"Past Month", "Last month"}}});
    check("this year", {.after = local(2025, 1, 1), .filters = {{"this year", "This year"}}});
    check("last year",
          {.after = local(2024, 1, 1), .before = local(2025, 1, 1), .filters = {{"last year", "Last year"}}});
    check("last 3 days", {.after = local(2025, 6, 27, 15, 30), .filters = {{"last 3 days", "Last 3 days"}}});
    check("past 2 weeks", {.after = local(2025, 6, 16, 15, 30), .filters = {{"past 2 weeks", "Last 2 weeks"}}});
    check("last 1 months", {.after = local(2025, 5, 30, 15, 30), .filters = {{"last 1 months", "Last 1 months"}}});
    check("this 3 days", {.text = "this 3 days"});
    check("last 0 days", {.text = "last 0 days"});
    check("last 3651 days", {.text = "last 3651 days"});
    check("report last", {.text = "report last"});
    check("report last week",
          {.text = "report", .after = local(2025, 6, 23), .before = today, .filters = {{"last week", "Last week"}}});
}

TEST(NaturalQuery, WordsThatLeadIntoADateOrKindAreNotSearchedFor) {
    const TimePoint today = local(2025, 6, 30);
    check("photos from last year", {.after = local(2024, 1, 1),
                                    .before = local(2025, 1, 1),
                                    .filters = {{"photos", "Photos"}, {"from last year", "Last year"}},
                                    .kinds = {CatalogKind::photo}});
    check("photos from the last year", {.after = local(2024, 1, 1),
                                        .before = local(2025, 1, 1),
                                        .filters = {{"photos", "Photos"}, {"from the last year", "Last year"}},
                                        .kinds = {CatalogKind::photo}});
    // "since" a period: from its start on, with no end, as "since 2019" is.
    check("notes since Yesterday",
          {.text = "notes", .after = local(2025, 6, 29), .filters = {{"since Yesterday", "Since yesterday"}}});
    check("since last week", {.after = local(2025, 6, 23), .filters = {{"since last week", "Since last week"}}});
    check("since the last month",
          {.after = local(2025, 5, 1), .filters = {{"since the last month", "Since last month"}}});
    check("since past 2 days",
          {.after = kNow - std::chrono::hours(48), .filters = {{"since past 2 days", "Since last 2 days"}}});
    check("scans of pdf", {.text = "scans", .filters = {{"of pdf", ".pdf"}}, .extensions = {"pdf"}});
    check("during this week", {.after = today, .filters = {{"during this week", "This week"}}});
    check("from from 2023",
          {.after = local(2023, 1, 1), .before = local(2024, 1, 1), .filters = {{"from from 2023", "2023"}}});
    // Anywhere else they are words like any other.
    check("letters from bob", {.text = "letters from bob"});
    check("invoice from", {.text = "invoice from"});
    check("of in since", {.text = "of in since"});
    check("reports from the", {.text = "reports from"});
}

TEST(NaturalQuery, YearAndMonthPhrases) {
    check("since 2019 after 2021",
          {.after = local(2022, 1, 1), .filters = {{"since 2019", "Since 2019"}, {"after 2021", "After 2021"}}});
    check("before 2020 before 2018",
          {.before = local(2018, 1, 1), .filters = {{"before 2020", "Before 2020"}, {"before 2018", "Before 2018"}}});
    check("year 2024", {.after = local(2024, 1, 1), .before = local(2025, 1, 1), .filters = {{"year 2024", "2024"}}});
    check("in 1969", {.text = "in 1969"});
    check("in 2101", {.text = "in 2101"});
    check("in 0999", {.text = "in 0999"});
    check("in March 2023",
          {.after = local(2023, 3, 1), .before = local(2023, 4, 1), .filters = {{"in March 2023", "March 2023"}}});
    check("in sept",
          {.after = local(2024, 9, 1), .before = local(2024, 10, 1), .filters = {{"in sept", "September 2024"}}});
    check("during june",
          {.after = local(2025, 6, 1), .before = local(2025, 7, 1), .filters = {{"during june", "June 2025"}}});
    check("from may 1969", {.text = "1969",
                            .after = local(2025, 5, 1),
                            .before = local(2025, 6, 1),
                            .filters = {{"from may", "May 2025"}}});
    check("in jan", {.text = "in jan"});
    check("since march", {.text = "since march"});
    check("before may 2023", {.text = "before may 2023"});
}

TEST(NaturalQuery, DaysAcrossTheChangeToSummerTime) {
    // Sunday 30 March 2025: Berlin's clocks skip from 02:00 to 03:00.
    const TimePoint now = local(2025, 3, 30, 12);
    check("yesterday",
          {.after = local(2025, 3, 29), .before = local(2025, 3, 30), .filters = {{"yesterday", "Yesterday"}}}, now);
    // One calendar day back keeps the wall time: 23 hours earlier.
    const ParsedQuery day = NaturalQuery::parse("last 1 days", now, kMondayFirst);
    ASSERT_TRUE(day.query.modifiedAfter);
    EXPECT_EQ(now - *day.query.modifiedAfter, std::chrono::hours(23));
    check("this week", {.after = local(2025, 3, 24), .filters = {{"this week", "This week"}}}, now);
    check("this week", {.after = local(2025, 3, 30), .filters = {{"this week", "This week"}}}, now, kSundayFirst);
}

TEST(NaturalQuery, AnUnknownZoneLeavesDatesAsText) {
    const ParsedQuery parsed = NaturalQuery::parse("yesterday in 2023 over 1kb", kNow, {"Nowhere/Atlantis", 1});
    EXPECT_EQ(parsed.query.text, "yesterday in 2023");
    EXPECT_EQ(parsed.query.minSize, 1000);
}

} // namespace
} // namespace orvel::search
