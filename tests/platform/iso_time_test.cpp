/*
 * Checks the conversion between clock times and ISO 8601 text in both directions, table by table,
 * and then as a round trip. Times are written as milliseconds since 1970 in UTC, so the expected
 * values do not depend on the local zone. Formatting always gives UTC with a Z, while parsing also
 * takes numeric offsets and lets the caller say whether a fraction may, must or must not be
 * present.
 */
#include <gtest/gtest.h>

#include "platform/iso_time.h"

using namespace orvel::platform;
using namespace std::chrono;

namespace {
TimePoint at(int64_t millis) {
    return TimePoint(milliseconds(millis));
}
} // namespace

TEST(IsoTime, Format) {
    // The row for -1 guards the rounding before 1970: the seconds must be rounded down, giving
    // 23:59:59 of the day before. Cutting toward zero would give 00:00:00 of 1970.
    struct Case {
        int64_t millis;
        const char* withMillis;
        const char* withSeconds;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        {1767323045678, "2026-01-02T03:04:05.678Z", "2026-01-02T03:04:05Z"},
        {951782400000, "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00Z"},
        {-1, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
        {7258118399999, "2199-12-31T23:59:59.999Z", "2199-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoMillis(at(c.millis)), c.withMillis);
        EXPECT_EQ(isoSeconds(at(c.millis)), c.withSeconds);
    }
    // Sub-millisecond parts are cut off, never rounded up into the next second.
    EXPECT_EQ(isoMillis(TimePoint(nanoseconds(999'999'999))), "1970-01-01T00:00:00.999Z");
}

TEST(IsoTime, Parse) {
    const auto O = IsoFraction::optional, R = IsoFraction::required, X = IsoFraction::rejected;
    // An offset is subtracted to reach UTC: 05:04:05+02:00 and 01:34:05-0130 are both 03:04:05Z.
    // Fraction digits count from the left, so .6 is 600 ms, and digits past the third do not
    // change the millisecond. An empty millis means that the text must be refused.
    struct Case {
        const char* text;
        IsoFraction fraction;
        std::optional<int64_t> millis;
    } cases[] = {
        {"2026-01-02T03:04:05.678Z", O, 1767323045678},
        {"2026-01-02T03:04:05Z", O, 1767323045000},
        {"2026-01-02T03:04:05.678Z", R, 1767323045678},
        {"2026-01-02T03:04:05Z", R, std::nullopt},
        {"2026-01-02T03:04:05Z", X, 1767323045000},
        {"2026-01-02T03:04:05.678Z", X, std::nullopt},
        {"2026-01-02T03:04:05.6Z", O, 1767323045600},
        {"2026-01-02T03:04:05.123456789Z", O, 1767323045123},
        {"2026-01-02T05:04:05+02:00", O, 1767323045000},
        {"2026-01-02T01:34:05-0130", O, 1767323045000},
        {"1969-12-31T23:59:59.999Z", O, -1},
        {"2024-02-29T00:00:00Z", O, 1709164800000},
        {"9999-12-31T23:59:59Z", O, std::nullopt}, // beyond what the clock holds: no wrapped time
        {"0001-01-01T00:00:00Z", O, std::nullopt},
        // Bad inputs.
        {"", O, std::nullopt},
        {"2026-01-02", O, std::nullopt},
        {"2026-01-02T03:04:05", O, std::nullopt},          // no zone
        {"2026-01-02 03:04:05Z", O, std::nullopt},         // blank instead of T
        {"2026-01-02T03:04:05.Z", O, std::nullopt},        // dot without digits
        {"2026-01-02T03:04:05.678Zjunk", O, std::nullopt}, // trailing text
        {"2026-13-02T03:04:05Z", O, std::nullopt},
        {"2026-00-10T03:04:05Z", O, std::nullopt},
        {"2025-02-29T03:04:05Z", O, std::nullopt}, // not a leap year
        {"2026-04-31T03:04:05Z", O, std::nullopt},
        {"2026-01-02T24:00:00Z", O, std::nullopt},
        {"2026-01-02T03:60:05Z", O, std::nullopt},
        {"2026-01-02T03:04:60Z", O, std::nullopt},
        {"2026-1-02T03:04:05Z", O, std::nullopt},
        {"2026-01-02T03:04:05+2", O, std::nullopt},
        {"2026-01-02t03:04:05z", O, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseIso(c.text, c.fraction);
        if (!c.millis) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        // Compared in whole milliseconds because the parsed time may be finer, as with .123456789.
        // floor also rounds down for times before 1970.
        EXPECT_EQ(floor<milliseconds>(parsed->time_since_epoch()).count(), *c.millis) << c.text;
    }
}

TEST(IsoTime, RoundTripKeepsMillisecondsAndTextOrder) {
    int64_t earlier = 1767323045678;
    // The steps change the millisecond, the second and the day (86,400,000 ms).
    for (int64_t ms : {earlier, earlier + 1, earlier + 1000, earlier + 86'400'000}) {
        auto text = isoMillis(at(ms));
        EXPECT_EQ(parseIso(text, IsoFraction::required), at(ms)) << text;
        // On the first pass the text is compared with itself, so equality has to be allowed.
        EXPECT_LE(isoMillis(at(earlier)), text); // fixed width: text order is time order
    }
}
