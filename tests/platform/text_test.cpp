/*
 * Checks UTF-8 text handling through tables of inputs and exact expected bytes: counting and
 * cutting by visible character, normalising, folding, comparing, repairing, trimming, splitting
 * and ordering. The sample strings at the top are shared between tests, because one text that is
 * several code points long, or that has two encodings, exposes code working on bytes or code
 * points. Ill-formed input appears in several tables, as these functions must give a defined
 * result for it too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace Text = orvel::platform::Text;

namespace {

// Four emoji held together by three zero-width joiners: seven code points and 25 bytes, yet one
// grapheme cluster.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"; // man, woman, girl, boy
// Two regional indicators form one flag, so a run of them has to be paired off from the start.
const std::string flagDE = "\U0001F1E9\U0001F1EA";
const std::string thumbsMedium = "\U0001F44D\U0001F3FD";
// The same word composed and decomposed: six code points here, eight in the next string, where
// each accent is a mark of its own after the e.
const std::string resumeNFC = "R\u00E9sum\u00E9";
const std::string resumeNFD = "Re\u0301sume\u0301";

} // namespace

TEST(Text, GraphemeCountTreatsClustersAsOneCharacter) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {resumeNFD, 6},
        {family, 1},
        {flagDE + "\U0001F1EB\U0001F1F7", 2}, // two flags side by side
        {thumbsMedium, 1},
        {"a" + family + "b" + thumbsMedium, 4},
        {"\r\n", 1},
        {"a\r\n\r\rb\n\r", 7}, // only CR LF joins
        {"\xFF\xFE", 2},       // ill-formed bytes still count, one each
    };
    for (const Case& c : cases) EXPECT_EQ(Text::graphemeCount(c.text), c.count) << c.text;
}

TEST(Text, TruncateNeverSplitsACluster) {
    // The limit counts clusters, not bytes: a is the first, the whole 25-byte family the second,
    // and b is dropped.
    EXPECT_EQ(Text::truncateGraphemes("a" + family + "b", 2), "a" + family);
    // The accent belongs to the second cluster, so three code points are kept for a limit of 2.
    EXPECT_EQ(Text::truncateGraphemes(resumeNFD, 2), "Re\u0301");
    EXPECT_EQ(Text::truncateGraphemes(thumbsMedium + thumbsMedium, 1), thumbsMedium);
    EXPECT_EQ(Text::truncateGraphemes("abc", 0), "");
    EXPECT_EQ(Text::truncateGraphemes("abc", 3), "abc");
    EXPECT_EQ(Text::truncateGraphemes(family, 5), family);
    const std::string long600(600, 'x');
    EXPECT_EQ(Text::truncateGraphemes(long600, 512), std::string(512, 'x'));
}

TEST(Text, NormalisationRoundTrips) {
    EXPECT_EQ(Text::nfc(resumeNFD), resumeNFC);
    EXPECT_EQ(Text::nfd(resumeNFC), resumeNFD);
    EXPECT_EQ(Text::nfc(Text::nfd(resumeNFC)), resumeNFC);
    const std::string hangul = "\uD55C\uAE00"; // 한글 decomposes into jamo
    // Shows that nfd changed the text; otherwise the round trip below would pass even if both
    // functions did nothing.
    EXPECT_NE(Text::nfd(hangul), hangul);
    EXPECT_EQ(Text::nfc(Text::nfd(hangul)), hangul);
    EXPECT_EQ(Text::nfc("plain"), "plain");
}

TEST(Text, FoldingIgnoresCaseAndDiacritics) {
    EXPECT_EQ(Text::foldForMatch(resumeNFC), "resume");
    EXPECT_EQ(Text::foldForMatch(resumeNFD), "resume");
    EXPECT_EQ(Text::foldForMatch("RESUME"), "resume");
    // Full case folding turns the sharp s into ss, so the folded text can have more letters than
    // the input.
    EXPECT_EQ(Text::foldForMatch("Stra\u00DFe"), Text::foldForMatch("STRASSE"));
    EXPECT_EQ(Text::foldForMatch("\u00C5ngstr\u00F6m"), "angstrom");
    // Folding keeps letters that are not a base plus a mark.
    EXPECT_EQ(Text::foldForMatch("\u00D8"), "\u00F8");

    EXPECT_EQ(Text::foldCase("Stra\u00DFe"), "strasse");
    // Unlike foldForMatch, foldCase keeps the accents.
    EXPECT_EQ(Text::foldCase(resumeNFC), "r\u00E9sum\u00E9");
    EXPECT_EQ(Text::lowercased("\u00C0B"), "\u00E0b");
    // The last sigma takes a different form from one inside a word, so lowering needs the
    // neighbouring letters and cannot go character by character.
    EXPECT_EQ(Text::lowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2"); // final sigma
    EXPECT_EQ(Text::lowercased("I"), "i");                                               // root locale, not Turkish
    // Every ASCII character lowers alone as it does beside a non-ASCII one.
    for (int c = 0; c < 0x80; ++c) {
        // Built by count, so c = 0 gives a string holding one NUL byte, not an empty one.
        const std::string alone(1, static_cast<char>(c));
        EXPECT_EQ(Text::lowercased(alone + "\u00C9"), Text::lowercased(alone) + "\u00E9") << c;
    }
}

TEST(Text, CompareIsCaseInsensitiveAndNumeric) {
    struct Case {
        std::string a;
        std::string b;
        int sign;
    };
    // A result of 0 means equivalent, not identical: File2 and file2 tie, as do x007 and x7, whose
    // leading zeros add nothing to the value. A caller that needs a fixed order among such names
    // must break the tie itself.
    const std::vector<Case> cases = {
        {"file2", "file10", -1},
        {"file9", "file10", -1},
        {"IMG_2", "img_10", -1},
        {"File2", "file2", 0},
        {"x007", "x7", 0},
        {"x007", "x8", -1},
        {"a", "B", -1},
        {"ab", "abc", -1},
        {"file", "file1", -1},
        {"", "a", -1},
        {resumeNFC, resumeNFD, 0},
        {resumeNFC, "RÉSUMÉ", 0},
        {"Stra\u00DFe", "STRASSE", 0},
        // Longer than any integer type: compared as digit runs, not parsed.
        {"n99999999999999999999", "n100000000000000000000", -1},
        {"v1.10", "v1.9", 1},
        {"\u0662", "10", -1}, // Arabic-Indic two
    };
    for (const Case& c : cases) {
        // Only the sign of the result matters, so any magnitude is reduced to -1, 0 or 1: -7 gives
        // 0 - 1 = -1.
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(Text::compareCaseInsensitiveNumeric(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which sorting relies on.
        EXPECT_EQ(sign(Text::compareCaseInsensitiveNumeric(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(Text, Utf8ValidityAndRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string sanitized;
    };
    const std::string fffd = "\uFFFD";
    // A cut-off sequence that began correctly becomes one replacement, but a byte that can't
    // continue what came before is replaced separately. So E2 82 gives one, while in ED A0 80 the
    // A0 is not allowed after ED and the three bytes give three. The text with a zero byte is
    // built with its length, since a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"", true, ""},
        {resumeNFC + family, true, resumeNFC + family},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"a\xFF"
         "b",
         false, "a" + fffd + "b"},
        {"\xC3", false, fffd},                                  // truncated two-byte sequence
        {"\xE2\x82", false, fffd},                              // truncated three-byte sequence: one replacement
        {"\xC0\xAF", false, fffd + fffd},                       // overlong "/"
        {"\xED\xA0\x80", false, fffd + fffd + fffd},            // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd}, // above U+10FFFF
    };
    for (const Case& c : cases) {
        // The message prints the repaired text, as the raw bytes may not be printable UTF-8.
        EXPECT_EQ(Text::isValidUtf8(c.bytes), c.valid) << c.sanitized;
        EXPECT_EQ(Text::sanitizeUtf8(c.bytes), c.sanitized);
        EXPECT_TRUE(Text::isValidUtf8(Text::sanitizeUtf8(c.bytes)));
    }
}

namespace orvel::platform {
namespace {

// Invisible characters go wherever they stand, including the variation selector after an accented
// letter. Tabs, carriage returns and ill-formed bytes stay, so this neither trims nor repairs.
TEST(Text, DefaultIgnorablesLeaveTheRestAsItWas) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain", "plain"},
        {"pa\u200Bss\u00ADword", "password"},
        {"\u200E\u202Eright\u2060\uFEFF", "right"},
        {"caf\u00E9\uFE0F \U0001F44D", "caf\u00E9 \U0001F44D"},
        {"bad\xFF\u200Bbyte", "bad\xFF"
                              "byte"},
        {"tab\tand\rcr", "tab\tand\rcr"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::withoutDefaultIgnorables(c.text), c.expected) << c.text;
}

// With newlines false a line break is not trimmed and also stops the trimming, so "\nreport\n"
// comes back whole. An ill-formed byte is not white space and ends it too.
TEST(Text, TrimmedRemovesUnicodeWhiteSpaceAtBothEnds) {
    const struct {
        const char* text;
        bool newlines;
        const char* expected;
    } cases[] = {
        {"  Anna  ", true, "Anna"},
        {"\t\n Anna Ben \r\n", true, "Anna Ben"},
        {"\u00a0\u2003Anna\u3000", true, "Anna"},
        {"\u2028Anna\u0085", true, "Anna"},
        {" \t", true, ""},
        {"", true, ""},
        {"\t report \u00a0", false, "report"},
        {"\nreport\n", false, "\nreport\n"},
        {" \xff ", true, "\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::trimmed(c.text, c.newlines), c.expected) << c.text;
}

} // namespace
} // namespace orvel::platform

TEST(TextPieces, SplitAndReplace) {
    using orvel::platform::Text::replacingAll;
    using orvel::platform::Text::splitNonEmpty;
    EXPECT_EQ(splitNonEmpty("-a--b-", '-'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitNonEmpty("", '-'), std::vector<std::string>{});
    EXPECT_EQ(splitNonEmpty("abc", '-'), std::vector<std::string>{"abc"});
    EXPECT_EQ(replacingAll("models--org--name", "--", "/"), "models/org/name");
    // Matches are taken from the left without overlap: the first two dashes become the slash and
    // the third has no partner.
    EXPECT_EQ(replacingAll("a---b", "--", "/"), "a/-b");
    // The search goes on after the inserted text; looking at it again would find a new match each
    // time and never end.
    EXPECT_EQ(replacingAll("aaa", "a", "aa"), "aaaaaa");
    // An empty pattern would match at every position, so the text is returned unchanged.
    EXPECT_EQ(replacingAll("abc", "", "x"), "abc");
}

TEST(Text, BytewiseOrderKeepsPlainByteOrder) {
    // Ties on the first eight bytes, prefixes, zero bytes inside a text and
    // bytes above 0x7F (unsigned, so after every ASCII name).
    using namespace std::string_literals;
    // Folder_10 comes before Folder_2 here, unlike in the numeric comparison, because only bytes
    // count. The s suffix keeps embedded zero bytes, so "a\0"s is two bytes long and sorts after
    // "a" but before "a\x01".
    const std::vector<std::string> sorted = {
        ""s,  "Folder_1"s, "Folder_10"s, "Folder_2"s, "IMG_0001.jpg"s, "IMG_0001.jpg.xmp"s,  "IMG_0002.jpg"s,
        "a"s, "a\0"s,      "a\0b"s,      "a\x01"s,    "doc_0001.txt"s, "\xC3\xA9t\xC3\xA9"s,
    };
    std::vector<std::string> names;
    // Shuffles the same way on each run. Steps of 5 through 13 names visit each index once (0, 5,
    // 10, 2, ...), as the two share no factor; with a count divisible by 5 some names would repeat
    // and others be left out.
    for (size_t i = 0; i < sorted.size(); ++i) names.push_back(sorted[(i * 5) % sorted.size()]);
    std::vector<std::string> ordered;
    // The result holds indices into names, which have to be looked up to get the sorted texts.
    for (const uint32_t i : Text::bytewiseOrder(names)) ordered.push_back(names[i]);
    EXPECT_EQ(ordered, sorted);
}
