/*
 * Checks the value types of a search on their own, with no index open: typed text becomes a match
 * expression, marked text becomes segments, and a page, a query and a date range answer from their
 * own fields. The first two tests walk tables of input and expected output, and print the input of
 * a row that fails.
 */
#include <gtest/gtest.h>

#include "search/search_query.h"

namespace orvel::search {
namespace {

TEST(FTSQuoting, TurnsTypedTextIntoQuotedPrefixTerms) {
    // A term keeps at most 64 of these letters, and its prefix star stays. The row above it has
    // thirteen terms, a to m, and stops at l: twelve terms are the limit.
    const std::string hundred(100, 'a');
    const struct {
        std::string text;
        std::optional<std::string> expression;
    } cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"!?*-_\"()", std::nullopt},
        {"tax return 2023!", R"("tax"* "return"* "2023"*)"},
        {"e-mail", R"("e"* "mail"*)"},
        {"report.pdf", R"("report"* "pdf"*)"},
        {"Café 42", R"("Café"* "42"*)"},
        // Operators, columns and brackets of the match language are only separators.
        {"name:secret OR (NEAR x) NOT\"y", R"("name"* "secret"* "OR"* "NEAR"* "x"* "NOT"* "y"*)"},
        {"a b c d e f g h i j k l m", R"("a"* "b"* "c"* "d"* "e"* "f"* "g"* "h"* "i"* "j"* "k"* "l"*)"},
        {hundred, "\"" + std::string(64, 'a') + "\"*"},
        {"bad\xff"
         "bytes",
         R"("bad"* "bytes"*)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FTSQuoting::match(c.text), c.expression) << c.text;
}

// Byte 1 opens a match and byte 2 closes it. A match left open runs to the end of the text, and an
// opening marker with nothing after it adds no empty segment.
TEST(HighlightedText, SplitsAtTheMarkers) {
    using S = HighlightedText::Segment;
    const struct {
        std::string marked;
        std::vector<S> segments;
    } cases[] = {
        {"", {}},
        {"plain", {{"plain", false}}},
        {"\x01"
         "abc\x02"
         "def",
         {{"abc", true}, {"def", false}}},
        {"\x01"
         "a\x02\x01"
         "b\x02",
         {{"a", true}, {"b", true}}},
        {"x\x01"
         "rest",
         {{"x", false}, {"rest", true}}},
        {"text\x01", {{"text", false}}},
    };
    for (const auto& c : cases) {
        const HighlightedText text(c.marked);
        EXPECT_EQ(text.segments, c.segments) << c.marked;
    }
    // Split into pieces because a hex escape swallows the hex digits after it: \x01abc would be
    // read as one character.
    const HighlightedText marked("\x01"
                                 "abc\x02"
                                 "def");
    EXPECT_EQ(marked.plain(), "abcdef");
    EXPECT_TRUE(marked.hasMatch());
    const HighlightedText empty("");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.hasMatch());
    EXPECT_EQ(empty.plain(), "");
}

TEST(SearchResults, HasMoreAndFilters) {
    SearchResults page;
    page.items.resize(50);
    page.total = 120;
    EXPECT_TRUE(page.hasMore());
    // 100 + 20 reaches the total of 120, so no page follows; above, 0 + 50 did not.
    page.items.resize(20);
    page.offset = 100;
    EXPECT_FALSE(page.hasMore());
    EXPECT_FALSE(SearchResults{}.hasMore());

    SearchQuery query;
    // Text, limit and offset do not count as filters; a size bound does.
    query.text = "x";
    query.limit = 7;
    query.offset = 3;
    EXPECT_FALSE(query.hasFilters());
    query.maxSize = 10;
    EXPECT_TRUE(query.hasFilters());
}

TEST(SearchQuery, DateRangeIsHalfOpenAtLocalMidnight) {
    const platform::LocalCalendar berlin{"Europe/Berlin", 2};
    const auto year = SearchQuery::dateRange(2023, std::nullopt, berlin);
    ASSERT_TRUE(year);
    EXPECT_EQ(year->first, platform::fromLocal(2023, 1, 1, 0, 0, 0, "Europe/Berlin"));
    EXPECT_EQ(year->second, platform::fromLocal(2024, 1, 1, 0, 0, 0, "Europe/Berlin"));
    // The end is the first moment after the range, so December ends in the next year.
    const auto december = SearchQuery::dateRange(2023, 12, berlin);
    ASSERT_TRUE(december);
    EXPECT_EQ(december->first, platform::fromLocal(2023, 12, 1, 0, 0, 0, "Europe/Berlin"));
    EXPECT_EQ(december->second, platform::fromLocal(2024, 1, 1, 0, 0, 0, "Europe/Berlin"));
    // March holds the change to summer time: the month is one hour short.
    const auto march = SearchQuery::dateRange(2025, 3, berlin);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->second - march->first, std::chrono::hours(31 * 24 - 1));
    EXPECT_FALSE(SearchQuery::dateRange(99999, std::nullopt, berlin));
}

} // namespace
} // namespace orvel::search
