#pragma once
// What the platform's ICU wrappers share (internal): UTF-8 ⇄ ICU strings,
// locale names and ICU dates.
#include <chrono>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orvel::platform::icu_support {

// Ill-formed UTF-8 becomes U+FFFD.
inline icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The empty name is the user's current locale.
inline icu::Locale localeNamed(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

// Milliseconds since 1970, as ICU counts time.
inline UDate toUDate(std::chrono::system_clock::time_point t) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

} // namespace orvel::platform::icu_support
