#pragma once
// Guards the user's regular expressions: refuses patterns that tend to hang,
// compiles the rest case-insensitively (ICU syntax) and bounds every search.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/regex.h"

namespace orvel::rules::SafeRegex {

inline constexpr std::size_t maxPatternLength = 120; // characters (graphemes)
inline constexpr std::size_t maxInputLength = 512;   // characters searched
inline constexpr std::chrono::milliseconds timeout{50};

// The first problem of a pattern, or nothing when it is acceptable.
std::optional<std::string> validate(std::string_view pattern);

// Nothing when validate() refuses the pattern or the engine cannot compile it.
std::optional<platform::Regex> compile(std::string_view pattern);

// A match within the first maxInputLength characters before the limit runs out;
// a search stopped by the limit answers false.
bool matches(const platform::Regex& regex, std::string_view text, std::chrono::milliseconds limit);
bool matches(std::string_view pattern, std::string_view text);

} // namespace orvel::rules::SafeRegex
