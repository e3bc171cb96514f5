/*
 * Pins the exact text the formatters give for byte counts, lists, integers and relative times. The
 * list and time tests name their locale, and the time tests also pass a fixed present, so neither
 * the machine's language nor its clock sways them. The last test changes ICU's process-wide
 * default locale and puts the old one back.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/formatters.h"
#include "platform/iso_time.h"

using namespace orvel::platform;
using namespace std::chrono_literals;

namespace {

// Mid-January: no summer-time change near it in any zone the tests may run in.
const TimePoint now = *parseIso("2026-01-15T12:00:00Z");

} // namespace

TEST(Formatters, ByteCountAtEveryUnitBoundary) {
    struct Case {
        int64_t bytes;
        std::string text;
    };
    // Units step by 1,000. KB shows no decimals, MB at most one and the larger units at most two,
    // with trailing zeros dropped. The unit is settled after rounding: 999,950,000 bytes is 999.95
    // MB, which rounds to 1000.0 and so reads 1 GB.
    const std::vector<Case> cases = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // 1000 KB after rounding moves up a unit
        {1'000'000, "1 MB"},
        {1'050'000, "1.1 MB"},
        {1'500'000, "1.5 MB"},
        {12'345'678, "12.3 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1 GB"},
        {1'200'000'000, "1.2 GB"},
        {1'230'000'000, "1.23 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'005'000'000, "1.01 GB"},
        {999'995'000'000, "1 TB"},
        {2'500'000'000'000, "2.5 TB"},
        {1'000'000'000'000'000, "1 PB"},
        {1'000'000'000'000'000'000, "1 EB"},
        {std::numeric_limits<int64_t>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-999, "-999 bytes"},
        {-1500, "-2 KB"},
        {-1'500'000, "-1.5 MB"},
        {std::numeric_limits<int64_t>::min(), "-9.22 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(byteCountFile(c.bytes), c.text) << c.bytes;
}

TEST(Formatters, ListInTheLocalesWords) {
    EXPECT_EQ(formatList({}, "en_US"), "");
    EXPECT_EQ(formatList({"Photos"}, "en_US"), "Photos");
    EXPECT_EQ(formatList({"Photos", "Video"}, "en_US"), "Photos and Video");
    EXPECT_EQ(formatList({"a", "b", "c"}, "en_US"), "a, b, and c");
    EXPECT_EQ(formatList({"a", "b", "c"}, "de_DE"), "a, b und c");
}

// The largest unit that is not zero, rounded to the nearest whole one.
TEST(Formatters, RelativeTimeUsesTheLargestUnitRounded) {
    struct Case {
        std::chrono::seconds ago;
        std::string text;
    };
    // Rounding happens within the chosen unit: 47 hours is 1.96 days and reads 2 days, while 30
    // hours is 1.25 and reads 1. A negative age lies in the future.
    const std::vector<Case> cases = {
        {45s, "45 sec. ago"},    {5min + 29s, "5 min. ago"}, {5min + 30s, "6 min. ago"}, {2h + 10min, "2 hr. ago"},
        {47h, "2 days ago"},     {30h, "1 day ago"},         {6 * 24h, "6 days ago"},    {15 * 24h, "2 wk. ago"},
        {60 * 24h, "2 mo. ago"}, {800 * 24h, "2 yr. ago"},   {-5min, "in 5 min."},
    };
    for (const Case& c : cases) EXPECT_EQ(relativeTimeShort(now - c.ago, now, "en_US"), c.text) << c.ago.count();
}

TEST(Formatters, GroupedIntegerFollowsTheLocale) {
    EXPECT_EQ(groupedInteger(1'234'567, "en_US"), "1,234,567");
    EXPECT_EQ(groupedInteger(1'234'567, "de_DE"), "1.234.567");
    EXPECT_EQ(groupedInteger(999, "en_US"), "999");
    EXPECT_EQ(groupedInteger(-1, "en_US"), "-1");
    // The lowest int64_t has no positive counterpart in its own type, so negating it before
    // formatting would overflow.
    EXPECT_EQ(groupedInteger(std::numeric_limits<int64_t>::min(), "en_US"), "-9,223,372,036,854,775,808");
}

TEST(Formatters, NamedRelativeTimeUsesTheLocalesWords) {
    struct Case {
        std::chrono::seconds later;
        std::string text;
    };
    // One unit away takes the locale's own word: 33 days back rounds to one month, so last month,
    // while 60 days rounds to two and keeps its number.
    const std::vector<Case> cases = {
        {24h, "tomorrow"},    {-24h, "yesterday"},         {3 * 24h, "in 3 days"},    {7 * 24h, "next week"},
        {-2h, "2 hours ago"}, {-60 * 24h, "2 months ago"}, {-33 * 24h, "last month"},
    };
    for (const Case& c : cases) EXPECT_EQ(relativeTimeNamed(now + c.later, now, "en_US"), c.text) << c.later.count();
}

TEST(Formatters, TheCLocaleReadsAsUsEnglish) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status); // what LANG=C gives
    EXPECT_EQ(groupedInteger(1'234'567), "1,234,567");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(groupedInteger(1'234'567), "1.234.567");
    // EXPECT lets the test run on after a mismatch, so this restore is still reached and later
    // tests see the default they started with.
    icu::Locale::setDefault(saved, status);
}
