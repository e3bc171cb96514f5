/*
 * Pins down how names taken from a backup become path segments below an export folder. safeSegment
 * rewrites one name or refuses it with nullopt, safeRelativeSegments splits a whole path and
 * throws when it would escape, and containedJoin puts segments under a root and throws unless the
 * result lies strictly below it. The throwing calls run through failure, which reduces each
 * outcome to a sentence that can be compared.
 */
#include "iosbackup/safe_paths.h"

#include <gtest/gtest.h>

#include "iosbackup/errors.h"
#include "platform/text.h"

namespace orvel::iosbackup {
namespace {

// Returns "ok" when nothing is thrown. The kind check does not end the function, so a wrong kind
// is reported and the description still reaches the caller's comparison.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const IOSBackupError& error) {
        EXPECT_EQ(error.kind(), IOSBackupError::Kind::unsafePath);
        return error.description();
    }
    return "ok";
}

TEST(SafePaths, MakesPortableSegments) {
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a:b?c", "a_b_c"},
        {"a\tb\x7F"
         "c",
         "a_b_c"},
        {"<>\"|*\\", "______"},
        {"notes. ", "notes__"},
        {"...", "___"},
        {" ", "_"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Lpt1.log", "_Lpt1.log"},
        {"com\u00B9", "_com\u00B9"},
        {"conin$", "_conin$"},
        {"console", "console"},
        {"con_txt", "con_txt"},
        {"con.", "con_"}, // the trailing dot is replaced before the reserved test
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        // Bidirectional controls would make "x\u202Etxt.exe" show as ending in ".exe.txt".
        {"note \u202Etxt.exe", "note _txt.exe"},
        {"a\u061Cb\u200Ec\u200Fd\u202Ae\u2066f\u2069g", "a_b_c_d_e_f_g"},
        {"\u2065\u202F\u2010", "\u2065\u202F\u2010"}, // neighbours of the controls stay
    };
    // Replacement works character by character, so "notes. " becomes "notes__" with its length
    // kept. Only an empty name, "." and "..", and names with a NUL are refused; "..." becomes
    // "___".
    for (const Case& c : cases) EXPECT_EQ(SafePaths::safeSegment(c.name), c.expected) << c.name;
}

TEST(SafePaths, ShortensLongNamesWithinTheByteLimit) {
    EXPECT_EQ(SafePaths::safeSegment(std::string(180, 'a')), std::string(180, 'a'));
    const auto over = SafePaths::safeSegment(std::string(181, 'a'));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->size(), 180u);
    // A shortened name without an extension is 171 bytes of head, the "~" and 8 digits: 171 + 1 +
    // 8 = 180.
    EXPECT_EQ(over->substr(171, 1), "~");
    const std::string longName = std::string(200, 'a') + ".jpeg";
    const auto shortened = SafePaths::safeSegment(longName);
    ASSERT_TRUE(shortened);
    EXPECT_EQ(shortened->size(), 180u);
    // The extension is paid for out of the head: 166 + 1 + 8 digits + 5 for ".jpeg" = 180.
    EXPECT_EQ(shortened->substr(0, 167), std::string(166, 'a') + "~");
    EXPECT_EQ(shortened->substr(175), ".jpeg");
    // The digits come from the whole name, so names sharing their head differ.
    EXPECT_NE(SafePaths::safeSegment(std::string(200, 'a') + "b.jpeg"), shortened);
    // A long extension is cut to its dot and 16 letters, 17 bytes, so it starts at 180 - 17 = 163.
    EXPECT_EQ(SafePaths::safeSegment(std::string(200, 'a') + ".abcdefghijklmnopqrstuvwxyz")->substr(163),
              ".abcdefghijklmnop");

    // Sixteen characters of an extension can be far more than the budget;
    // the segment still ends within 180 bytes and never splits a character.
    std::string heavy;
    // Each round adds one letter and 12 two-byte accents, 25 bytes, so the extension comes to 400
    // bytes.
    for (int i = 0; i < 16; ++i) {
        heavy += "e";
        for (int m = 0; m < 12; ++m) heavy += "\xCC\x81"; // combining acute accents
    }
    const auto capped = SafePaths::safeSegment(std::string(200, 'x') + "." + heavy);
    ASSERT_TRUE(capped);
    EXPECT_LE(capped->size(), 180u);
    EXPECT_TRUE(platform::Text::isValidUtf8(*capped));
    EXPECT_NE(capped->find('~'), std::string::npos);
}

TEST(SafePaths, SplitsRelativePathsAndRefusesEscapes) {
    using Segments = std::vector<std::string>;
    // Empty and "." parts are dropped, so doubled and trailing slashes add no segment.
    EXPECT_EQ(SafePaths::safeRelativeSegments("a/./b//c/"), (Segments{"a", "b", "c"}));
    EXPECT_EQ(SafePaths::safeRelativeSegments("a\\b"), (Segments{"a_b"}));
    // A drive prefix needs a letter, so the digit passes and just the colon is replaced. Likewise
    // "~x" below passes because no separator follows the tilde.
    EXPECT_EQ(SafePaths::safeRelativeSegments("1:x"), (Segments{"1_x"}));
    EXPECT_EQ(SafePaths::safeRelativeSegments("~x"), (Segments{"~x"}));
    // The leading space keeps this part from counting as a climb, unlike ".. " and "..." in the
    // cases below; all three characters are then replaced.
    EXPECT_EQ(SafePaths::safeRelativeSegments("a/ ../b"), (Segments{"a", "___", "b"}));
    // An empty path is no error here. containedJoin is the one that refuses an empty list.
    EXPECT_EQ(SafePaths::safeRelativeSegments(""), Segments{});
    struct Case {
        std::string path;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {std::string("a\0b", 3), "Path contains a NUL byte."},
        {"/etc/passwd", "Path is absolute."},
        {"\\x", "Path is absolute."},
        {"C:x", "Path starts with a drive letter."},
        {"~/x", "Path starts with a home reference."},
        {"~\\x", "Path starts with a home reference."},
        {"a/../b", "Path climbs out of its folder."},
        {"a/.. /b", "Path climbs out of its folder."},
        {"a/.../b", "Path climbs out of its folder."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { SafePaths::safeRelativeSegments(c.path); }), c.sentence) << c.path;
}

TEST(SafePaths, JoinsOnlyStrictlyInsideTheRoot) {
    EXPECT_EQ(SafePaths::containedJoin("/dest", {"x", "y"}), "/dest/x/y");
    // Without segments the result would be the root itself, which is not strictly inside it.
    EXPECT_EQ(failure([] { SafePaths::containedJoin("/dest", {}); }), "Path would leave the export folder.");
    EXPECT_EQ(failure([] { SafePaths::containedJoin("/dest", {"..", "etc"}); }), "Path would leave the export folder.");
    EXPECT_EQ(failure([] {
                  // The segments resolve step by step to /dest/x, /dest and then /, which is
                  // outside.
                  SafePaths::containedJoin("/dest", {"x", "..", ".."});
              }),
              "Path would leave the export folder.");
}

} // namespace
} // namespace orvel::iosbackup
