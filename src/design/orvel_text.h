#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Numbers for people: a count with its noun, a byte size, how long ago.
namespace orvel::design::OrvelText {

// "1 file", "0 files", "1,234 files"; the plural, when given, is used as is.
std::string count(int64_t value, const std::string& singular, const std::optional<std::string>& plural = std::nullopt);

// File-style byte count in decimal units ("1.5 MB").
std::string bytes(int64_t value);

// "just now" under 45 seconds (and for any future moment), else a short relative phrase.
std::string relative(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now);

} // namespace orvel::design::OrvelText
