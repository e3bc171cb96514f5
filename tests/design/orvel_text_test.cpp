/*
 * Pins the wording OrvelText gives to counts, byte sizes and relative times. Most expected strings
 * are built with the platform formatters, so the tests fix what is added around them (the noun,
 * the "just now" cut-off) and leave number grouping to the platform. Each check passes its own
 * input and shares nothing with the others.
 */
#include "design/orvel_text.h"

#include <gtest/gtest.h>

#include "platform/formatters.h"

namespace orvel::design {
namespace {

TEST(OrvelText, CountPicksTheNoun) {
    struct Case {
        int64_t n;
        const char* singular;
        std::optional<std::string> plural;
        std::string noun;
    };
    // A missing plural falls back to the singular plus "s", and a given plural replaces that whole
    // word. Zero and -1 take the plural too.
    const Case cases[] = {
        {1, "file", std::nullopt, "file"},
        {1, "invalid entry", "invalid entries", "invalid entry"}, // singular wins at exactly 1
        {0, "file", std::nullopt, "files"},
        {-1, "file", std::nullopt, "files"},
        {2, "backup", std::nullopt, "backups"},
        {3, "invalid entry", "invalid entries", "invalid entries"},
        {2, "box", std::nullopt, "boxs"}, // only a plain "s", no inflection
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrvelText::count(c.n, c.singular, c.plural), platform::groupedInteger(c.n) + " " + c.noun)
            << c.n << " " << c.singular;
    EXPECT_EQ(OrvelText::count(1, "file"), "1 file");
    EXPECT_EQ(OrvelText::count(1234567, "file").back(), 's');
    EXPECT_EQ(OrvelText::count(1234567, "file"), platform::groupedInteger(1234567) + " files");
}

TEST(OrvelText, BytesIsTheFileStyleCount) {
    for (int64_t n : {int64_t(0), int64_t(-1500), int64_t(1), int64_t(1'500'000), int64_t(1'230'000'000)})
        EXPECT_EQ(OrvelText::bytes(n), platform::byteCountFile(n)) << n;
}

TEST(OrvelText, RelativeSaysJustNowUnder45Seconds) {
    using namespace std::chrono;
    // A fixed time passed as now keeps the wall clock out of the result.
    const auto now = system_clock::time_point(seconds(1'800'000'000));
    // 44.9 s must stay below the limit, so an age rounded to whole seconds (45) would fail here.
    EXPECT_EQ(OrvelText::relative(now - milliseconds(44'900), now), "just now");
    EXPECT_EQ(OrvelText::relative(now, now), "just now");
    EXPECT_EQ(OrvelText::relative(now + hours(24 * 400), now), "just now"); // the future, however far
    EXPECT_NE(OrvelText::relative(now - seconds(45), now), "just now");
    EXPECT_EQ(OrvelText::relative(now - seconds(45), now), platform::relativeTimeShort(now - seconds(45), now));
    EXPECT_EQ(OrvelText::relative(now - hours(3), now), platform::relativeTimeShort(now - hours(3), now));
}

} // namespace
} // namespace orvel::design
