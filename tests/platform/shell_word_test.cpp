/*
 * Checks that text becomes one shell word, quoted when needed.
 */
#include <gtest/gtest.h>

#include "platform/shell_word.h"

TEST(ShellWord, PlainWordsStayOthersAreQuoted) {
    // A single quote cannot stand inside single quotes, so the quoting closes, adds an escaped
    // quote and opens again.
    const std::pair<const char*, const char*> cases[] = {
        {"stable-aarch64-apple-darwin", "stable-aarch64-apple-darwin"},
        {"1.75.0_x+y", "1.75.0_x+y"},
        {"", "''"},
        {"x; rm -rf ~", "'x; rm -rf ~'"},
        {"$(touch /tmp/p)", "'$(touch /tmp/p)'"},
        {"it's", "'it'\\''s'"},
        {"a`b`", "'a`b`'"},
        {"new\nline", "'new\nline'"},
    };
    for (const auto& [text, word] : cases) EXPECT_EQ(orvel::platform::shellWord(text), word) << text;
}
