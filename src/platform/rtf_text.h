#pragma once
// The plain characters of an RTF document: paragraphs and line breaks become
// newlines, tabs stay tabs, \uN and \'hh characters are decoded (\'hh by the
// document's ANSI code page), and the groups that hold no body text (font and
// colour tables, style sheets, document info, pictures, objects, and every
// \* destination) are left out. Formatting is dropped.
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

// Groups nested deeper than this make the document unreadable.
inline constexpr int kMaxRtfGroupDepth = 512;

// None when the bytes are no RTF document (no leading "{\rtf") or nest too deeply.
std::optional<std::string> rtfPlainText(std::string_view document);

} // namespace orvel::platform
