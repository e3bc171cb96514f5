#pragma once
// The one ISO 8601 formatter and parser of the stores: UTC, "Z", Gregorian,
// independent of locale and time zone.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

using TimePoint = std::chrono::system_clock::time_point;

// Whether parseIso accepts, demands or refuses fractional seconds.
enum class IsoFraction { optional, required, rejected };

// "2026-01-02T03:04:05.678Z"; the fraction is cut off, never rounded up.
std::string isoMillis(TimePoint moment);

// "2026-01-02T03:04:05Z".
std::string isoSeconds(TimePoint moment);

// YYYY-MM-DDTHH:MM:SS[.fraction] followed by "Z" or a "+HH:MM" / "+HHMM" offset.
// Fields out of range (month 13, 30 February, hour 24) and times the clock cannot
// hold (before 1678 or after 2261) give nothing.
std::optional<TimePoint> parseIso(std::string_view text, IsoFraction fraction = IsoFraction::optional);

} // namespace orvel::platform
