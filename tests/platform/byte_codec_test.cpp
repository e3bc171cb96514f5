/*
 * Checks that the hex and Base64 decoders refuse malformed input as a whole instead of skipping
 * bad characters, and that encoding and decoding undo each other. Tables cover the strict cases,
 * and a loop runs growing inputs through both alphabets and both padding modes.
 */
#include "platform/byte_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::platform {
namespace {

// Turns a refusal into a visible marker, so it stays distinct from an empty but valid result.
std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<refused>");
}

TEST(ByteCodecTest, HexIsStrictAboutLengthAndDigits) {
    struct Case {
        std::string_view input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"4a6B", "Jk"},
        {"00ff", std::string("\0\xff", 2)},
        {"abc", "<refused>"},
        {"0g", "<refused>"},
        {" 0a", "<refused>"},
        {"0a\n", "<refused>"},
        {"0x0a", "<refused>"},
        {"+1", "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(decodeHex(c.input)), c.expected) << c.input;
    const uint8_t bytes[] = {0x00, 0x7f, 0xab};
    // Each byte gives two lowercase digits, with the leading zero kept.
    EXPECT_EQ(encodeHex(bytes, 3), "007fab");
}

TEST(ByteCodecTest, Base64StandardRefusesAnythingOutsideTheAlphabet) {
    struct Case {
        // A view carries its own length, so the case with embedded zero bytes reaches the decoder
        // in full.
        std::string_view input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zm9v\nYmFy", "<refused>"},
        {"Zm9v YmFy", "<refused>"},
        {"Zm9vYmF", "<refused>"},
        {"Zg", "<refused>"},
        {"Zg=", "<refused>"},
        {"Z===", "<refused>"},
        {"Zg=a", "<refused>"},
        {"Zm=v", "<refused>"},
        {"-_-_", "<refused>"},
        {std::string_view("Zm9v\0\0\0\0", 8), "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(decodeBase64(c.input)), c.expected) << c.input;
}

TEST(ByteCodecTest, Base64UrlWithoutPaddingRoundTripsEveryLength) {
    std::string bytes;
    // Lengths 0 to 39 cover each remainder modulo 3, and thus each padding form.
    for (int i = 0; i < 40; ++i) {
        for (auto alphabet : {Base64Alphabet::standard, Base64Alphabet::url})
            for (auto padding : {Base64Padding::required, Base64Padding::none}) {
                const std::string encoded = encodeBase64(bytes, alphabet, padding);
                EXPECT_EQ(text(decodeBase64(encoded, alphabet, padding)), bytes) << encoded;
            }
        // The cast keeps the low eight bits: 0xf0 first, then 0x15 for i = 1.
        bytes.push_back(static_cast<char>(0xf0 + i * 37));
    }
    // The 16 bits split into 62, 63 and, filled with two zero bits, 60, which gives "-_8".
    EXPECT_EQ(encodeBase64(std::string_view("\xfb\xff"), Base64Alphabet::url, Base64Padding::none), "-_8");
    EXPECT_EQ(text(decodeBase64("Zg==", Base64Alphabet::url, Base64Padding::none)), "<refused>");
    // One character holds six bits, too few for a byte.
    EXPECT_EQ(text(decodeBase64("Z", Base64Alphabet::url, Base64Padding::none)), "<refused>");
    EXPECT_EQ(text(decodeBase64("+/8", Base64Alphabet::url, Base64Padding::none)), "<refused>");
}

} // namespace
} // namespace orvel::platform
