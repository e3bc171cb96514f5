/*
 * Extracts the readable text of RTF as UTF-8 and compares it with a table of inputs. Font tables,
 * document information and unknown starred groups add no text, and input that is not RTF gives
 * none.
 */
#include <gtest/gtest.h>

#include "platform/rtf_text.h"

namespace orvel::platform {
namespace {

TEST(RtfText, PlainCharactersOfTheBody) {
    const struct {
        std::string rtf;
        std::optional<std::string> text;
    } cases[] = {
        {"plain", std::nullopt},
        {"", std::nullopt},
        {R"({\rtf1 Hello\par World})", "Hello\nWorld"},
        {R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red0\green0\blue0;}{\*\generator Writer;}Body})", "Body"},
        {R"({\rtf1{\info{\title Secret title}}{\*\unknowndest hidden}Shown})", "Shown"},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "При"},
        {R"({\rtf1\uc1 caf\u233e and \uc2\u8364xx euro})", "café and € euro"},
        {R"({\rtf1 smile \u-10179?\u-8704?!})", "smile 😀!"},
        {R"({\rtf1 a\tab b\line c\~d\{e\}\\})", "a\tb\nc\u00A0d{e}\\"},
        {R"({\rtf1 {\b bold} and {\i italic}})", "bold and italic"},
        {"{\\rtf1 x\\bin3 {}\\y}", "xy"},
        {"{\\rtf1 A\r\nB}", "AB"},
        {"{\\rtf1" + std::string(600, '{') + "deep", std::nullopt},
        {"{\\rtf1 unclosed", "unclosed"},
    };
    for (const auto& c : cases) EXPECT_EQ(rtfPlainText(c.rtf), c.text) << c.rtf;
}

} // namespace
} // namespace orvel::platform
