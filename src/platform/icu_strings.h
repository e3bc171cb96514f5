#pragma once
// UTF-8 ⇄ ICU string conversion for the platform's ICU wrappers (internal).
#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace orvel::platform::icu_strings {

// Ill-formed UTF-8 becomes U+FFFD.
inline icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace orvel::platform::icu_strings
