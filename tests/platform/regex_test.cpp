/*
 * Exercises compiled regular expressions: bad patterns, searching under a time limit, replacing,
 * and reading groups. A pattern is compiled once into a const object, which is then searched, also
 * from several threads at once. A search answers matched, noMatch or timedOut, so running out of
 * time is not mistaken for finding nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/regex.h"

using namespace orvel::platform;
using namespace std::chrono_literals;

TEST(Regex, BadPatternsThrow) {
    // An unclosed group, an unclosed class, a reversed range, a repeat of nothing and a lone
    // backslash: each fails while compiling, before there is any text to search.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "*a", "\\"}) {
        EXPECT_THROW(Regex::compile(pattern), RegexError) << pattern;
    }
}

TEST(Regex, SearchIsUnanchoredAndHonoursCase) {
    const Regex insensitive = Regex::compile("INVOICE", {.caseInsensitive = true});
    const Regex sensitive = Regex::compile("INVOICE");
    EXPECT_EQ(insensitive.search("2024 invoice.pdf", 50ms), MatchOutcome::matched);
    EXPECT_EQ(sensitive.search("2024 invoice.pdf", 50ms), MatchOutcome::noMatch);
    EXPECT_EQ(insensitive.search("receipt.pdf", 50ms), MatchOutcome::noMatch);
    // Case folding is Unicode-wide, and text that is not UTF-8 is still searched.
    EXPECT_EQ(Regex::compile("r\u00E9sum\u00E9", {.caseInsensitive = true}).search("R\u00C9SUM\u00C9.pdf", 50ms),
              MatchOutcome::matched);
    EXPECT_EQ(insensitive.search("bad\xFF invoice", 50ms), MatchOutcome::matched);
    EXPECT_TRUE(Regex::compile("s\\d{1,2}e\\d{1,2}", {.caseInsensitive = true}).contains("Show.S01E02.mkv"));
}

TEST(Regex, CatastrophicBacktrackingGivesUpAtTheLimit) {
    // Nested repetition that cannot match: exponential without the limit.
    const Regex slow = Regex::compile("((a+))+b");
    // Forty letters can be divided among the repeated groups in 2^39 ways, and no b follows to end
    // the attempt early.
    const std::string text(40, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slow.search(text, 50ms), MatchOutcome::timedOut);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Loose bound: proves the search stops, without timing the machine.
    EXPECT_LT(elapsed, 2s);
}

TEST(Regex, ReplaceAllRemovesCountersAndCopyMarkers) {
    const Regex counter = Regex::compile("\\s*\\(\\d+\\)\\s*$");
    // The separator before "copy" is required and the match must reach the end. In "report_copy 3"
    // it takes "_copy 3"; "copy of report" has neither a separator in front nor the end behind, so
    // it stays whole.
    const Regex copyMarker = Regex::compile("[\\s_-]+copy(?:\\s*\\d+)?\\s*$");
    EXPECT_EQ(counter.replaceAll("report (2)", ""), "report");
    EXPECT_EQ(copyMarker.replaceAll("report_copy 3", ""), "report");
    EXPECT_EQ(copyMarker.replaceAll("copy of report", ""), "copy of report");
    EXPECT_EQ(Regex::compile("(\\d+)").replaceAll("a1b22", "<$1>"), "a<1>b<22>");
}

TEST(Regex, OneCompiledExpressionServesManyThreads) {
    const Regex regex = Regex::compile("b+c", {.caseInsensitive = true});
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock; they are read after the
    // joins.
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Odd rounds search "aBBc" and match, even ones search "abd", which has no c after
                // its b: 250 hits out of 500.
                if (regex.search(i % 2 ? "aBBc" : "abd", 1s) == MatchOutcome::matched) ++hits[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : hits) EXPECT_EQ(count, 250);
}

TEST(Regex, FirstMatchGivesTheMatchAndItsGroups) {
    const Regex bar = Regex::compile("(\\d{1,3})%(?:\\s*\\((\\d+) (KB|MB)\\))?");
    auto sized = bar.firstMatch("[==  ] 45% (12 MB) then 60% (3 KB)");
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->text, "45% (12 MB)");
    // The size counts the pattern's three capturing groups without the whole match, which is in
    // text. Groups are therefore asked for from 1, and group(0) gives none.
    ASSERT_EQ(sized->groups.size(), 3u);
    EXPECT_EQ(sized->group(1), "45");
    EXPECT_EQ(sized->group(3), "MB");
    // An optional group that took no part is none, not empty text; so is a group that does not exist.
    auto bare = bar.firstMatch("done 100%");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->group(1), "100");
    EXPECT_EQ(bare->group(2), std::nullopt);
    EXPECT_EQ(bare->group(0), std::nullopt);
    EXPECT_EQ(bare->group(9), std::nullopt);
    // A group that matched empty text is present.
    EXPECT_EQ(Regex::compile("a(b*)c").firstMatch("xacx")->group(1), std::optional<std::string>(""));
    EXPECT_FALSE(bar.firstMatch("no numbers here"));
    // Groups come back as UTF-8 beyond the basic plane.
    EXPECT_EQ(Regex::compile("ErrorCode (-?\\d+): (.*)$").firstMatch("ErrorCode -7: caf\u00E9 \U0001F600")->group(2),
              "caf\u00E9 \U0001F600");
}
