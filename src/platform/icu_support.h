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

// The empty name is the user's current locale. The C/POSIX locale (ICU's
// "en_US_POSIX", the default of many Linux sessions) reads as US English, so
// people still get grouped digits and ordinary dates.
inline icu::Locale localeNamed(const std::string& name) {
    if (!name.empty()) return icu::Locale(name.c_str());
    const icu::Locale& current = icu::Locale::getDefault();
    if (std::string_view(current.getName()) == "en_US_POSIX") return icu::Locale::getUS();
    return current;
}

// Milliseconds since 1970, as ICU counts time.
inline UDate toUDate(std::chrono::system_clock::time_point t) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

} // namespace orvel::platform::icu_support
