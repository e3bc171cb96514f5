#pragma once
// Numbers, sizes, lists and times as people read them. The byte count is the
// same text everywhere; the ICU formatters take a locale name, where the empty
// name means the user's current locale (ICU's default, from LANG/LC_*).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// File-style byte count in decimal units, the one way Orvel writes a size:
// "Zero KB", "1 byte", "999 bytes",
// "1 KB", "1.5 MB", "1.23 GB"; KB has no fraction digits, MB one, larger units
// two, trailing zeros dropped; the unit is the smallest whose rounded value
// stays below 1000. Negative counts get a leading "-".
std::string byteCountFile(int64_t bytes);

// "1 file", "0 files", "3 batches": the count in plain digits and the word,
// with the suffix unless the count is 1.
std::string plural(int64_t count, std::string_view word, std::string_view suffix = "s");

// "a, b, and c" in the locale's words.
std::string formatList(const std::vector<std::string>& items, const std::string& locale = "");

// The moment relative to now in short units ("5 min. ago", "in 2 hr."), by the
// largest calendar unit (year, month, week, day, hour, minute, second) that
// is not zero, counted in whole units in the system time zone.
std::string relativeTimeShort(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now,
                              const std::string& locale = "");

// The same choice of unit in full words, with the locale's names where it has
// them: "tomorrow", "yesterday", "in 3 days", "next week", "2 hours ago".
std::string relativeTimeNamed(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now,
                              const std::string& locale = "");

// The integer with the locale's grouping and minus sign ("1,234", "-5").
std::string groupedInteger(int64_t value, const std::string& locale = "");

} // namespace orvel::platform
