/*
 * Turns counts, byte sizes and moments into display text, leaving number and time formats to the
 * platform formatters.
 */
#include "design/orvel_text.h"

#include "platform/formatters.h"

namespace orvel::design::OrvelText {

std::string count(int64_t value, const std::string& singular, const std::optional<std::string>& plural) {
    // Only exactly 1 is singular: 0 and -1 take the plural, which adds an "s" unless given.
    std::string noun = value == 1 ? singular : plural.value_or(singular + "s");
    return platform::groupedInteger(value) + " " + noun;
}

std::string bytes(int64_t value) {
    return platform::byteCountFile(value);
}

std::string relative(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now) {
    // A moment after now gives a negative difference and also reads "just now".
    if (now - moment < std::chrono::seconds(45)) return "just now";
    return platform::relativeTimeShort(moment, now);
}

} // namespace orvel::design::OrvelText
