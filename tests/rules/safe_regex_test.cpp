#include "rules/safe_regex.h"

#include <gtest/gtest.h>

namespace orvel::rules {
namespace {

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(SafeRegexValidate, Table) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, five code points
    const std::optional<std::string> ok;
    const std::string nested = "Nested repetition like (a+)+ is not allowed; it can hang.";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", "The pattern is empty."},
        {"   ", ok},
        {repeat("a", 120), ok},
        {repeat("a", 121), "Pattern is longer than 120 characters."},
        {repeat(family, 120), ok},
        {repeat(family, 121), "Pattern is longer than 120 characters."},
        {"(a)\\1", "Back-references are not allowed."},
        {"(?<n>a)\\k<n>", "Back-references are not allowed."},
        {"\\d+\\s", ok},
        {"(a+)+", nested},
        {"(a*)*", nested},
        {"(a{2,3})+", nested},
        {"(a+) {2}", nested},
        {"(a|b)+", ok},
        {"(ab)*", ok},
        {"(a+)?", ok},
        {"((a+))+", ok}, // a group holding a parenthesis is not examined
        {"\\(a+\\)+", ok},
        {"(", "Not a valid regular expression."},
        {"[a-", "Not a valid regular expression."},
    };
    for (const auto& [pattern, problem] : cases) {
        EXPECT_EQ(SafeRegex::validate(pattern), problem) << pattern;
        EXPECT_EQ(SafeRegex::compile(pattern).has_value(), !problem.has_value()) << pattern;
    }
    // An escaped zero is no back-reference (whatever the engine then makes of it).
    EXPECT_NE(SafeRegex::validate("\\0"), "Back-references are not allowed.");
}

TEST(SafeRegexMatches, CaseInsensitiveUnanchoredAndRefusedPatternsNeverMatch) {
    EXPECT_TRUE(SafeRegex::matches("INVOICE", "invoice.pdf"));
    EXPECT_TRUE(SafeRegex::matches("\\d{4}", "Scan 2024-03.pdf"));
    EXPECT_FALSE(SafeRegex::matches("^scan", "my scan.pdf"));
    EXPECT_FALSE(SafeRegex::matches("(a+)+", "aaa"));
    EXPECT_FALSE(SafeRegex::matches("(", "("));
}

TEST(SafeRegexMatches, OnlyTheFirst512CharactersAreSearched) {
    const std::string name = repeat("x", 511) + "ab"; // "a" is character 512, "b" character 513
    EXPECT_TRUE(SafeRegex::matches("xa", name));
    EXPECT_FALSE(SafeRegex::matches("ab", name));
    EXPECT_FALSE(SafeRegex::matches("needle", repeat("y", 590) + "needle"));
    // Characters, not bytes: 511 accented letters in two code points each still leave room for one more.
    EXPECT_TRUE(SafeRegex::matches("e\u0301a$", repeat("e\u0301", 511) + "ab"));
}

TEST(SafeRegexMatches, BacktrackingPatternAnswersFalseWithinItsBound) {
    const auto regex = SafeRegex::compile("((a+))+b");
    ASSERT_TRUE(regex);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(SafeRegex::matches(*regex, repeat("a", 40), SafeRegex::timeout));
    // Far above the 0.05 s limit, far below the hours a full search would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

} // namespace
} // namespace orvel::rules
