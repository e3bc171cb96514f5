/*
 * Turns counts, sizes, lists and moments into text for people. Sizes and plurals are built by hand
 * with integer arithmetic and do not depend on a locale; the rest goes through ICU with a locale
 * resolved from its name. Both relative-time functions share one helper that picks the unit and
 * rounds, and differ only in style and in whether words like "yesterday" may replace the number.
 * ICU failures do not throw: relative times come back empty, while lists and integers fall back to
 * plain text.
 */
#include "platform/formatters.h"
#include "platform/icu_support.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <unicode/calendar.h>
#include <unicode/listformatter.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace orvel::platform {
namespace {

using icu_support::localeNamed;
using icu_support::toUDate;
using icu_support::toUnicode;
using icu_support::toUtf8;

// Whole calendar units from the moment up to now, the largest that is not
// zero, formatted in the given style.
std::string relativeTime(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now,
                         const std::string& locale, UDateRelativeDateTimeFormatterStyle style, bool named) {
    const icu::Locale loc = localeNamed(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(loc, status));
    icu::RelativeDateTimeFormatter formatter(loc, nullptr, style, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};

    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest, as the loop below stops at the first unit with a count
    // other than zero.
    static constexpr std::array<Step, 7> steps{{{UCAL_YEAR, UDAT_REL_UNIT_YEAR},
                                                {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
                                                {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
                                                {UCAL_DATE, UDAT_REL_UNIT_DAY},
                                                {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
                                                {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
                                                {UCAL_SECOND, UDAT_REL_UNIT_SECOND}}};
    // Each step moves the calendar on by the whole units it counted.
    calendar->setTime(toUDate(moment), status);
    const UDate target = toUDate(now);
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        // The count is positive for a moment in the past and negative for one ahead. A count of
        // zero leaves the calendar where it was, so the next smaller unit still measures from the
        // moment itself. When every unit gives zero, the result is 0 seconds.
        amount = calendar->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) return {};
        if (amount != 0) {
            unit = step.unit;
            // The largest unit, to the nearest whole one: 60 days are 2 months
            // ago, not "last month"; 47 hours are 2 days.
            const UDate reached = calendar->getTime(status);
            // The step to the next whole unit is made on a clone, because its length depends on
            // where the calendar stands: a month from 1 April is 30 days, one from 1 March is 31.
            std::unique_ptr<icu::Calendar> next(calendar->clone());
            next->add(step.field, amount > 0 ? 1 : -1, status);
            const UDate further = next->getTime(status);
            if (U_FAILURE(status)) return {};
            // Half a unit or more rounds away from zero. From 1 March to 30 April the count is 1
            // and the calendar reaches 1 April; 29 of the 30 days to 1 May have passed, and 58 >=
            // 30 makes it 2.
            if (2 * std::abs(target - reached) >= std::abs(further - reached)) amount += amount > 0 ? 1 : -1;
            break;
        }
    }
    icu::UnicodeString out;
    // ICU takes negative offsets as past, the opposite of the count above: a moment 3 days ago
    // counts 3 and is formatted as -3.
    const double offset = -static_cast<double>(amount);
    if (named) {
        formatter.format(offset, unit, out, status);
    } else {
        formatter.formatNumeric(offset, unit, out, status);
    }
    return U_SUCCESS(status) ? toUtf8(out) : std::string();
}

} // namespace

std::string plural(int64_t count, std::string_view word, std::string_view suffix) {
    std::string text = std::to_string(count);
    text += ' ';
    text += word;
    if (count != 1) text += suffix;
    return text;
}

// Tries the units from KB up and takes the first whose rounded value is below 1000. Rounding comes
// before that test, so 999,499 bytes give "999 KB", while 999,500 round to 1000 KB, move on and
// give "1 MB".
std::string byteCountFile(int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const std::string sign = bytes < 0 ? "-" : "";
    // Magnitude as unsigned so INT64_MIN has one too.
    const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
    if (magnitude == 1) return sign + "1 byte";
    if (magnitude < 1000) return fmt::format("{}{} bytes", sign, magnitude);

    struct Unit {
        const char* name;
        int fractionDigits;
    };
    static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    // The 128-bit type is needed for the products below: a magnitude near 2^63 times a scale of
    // 100 and then 2 does not fit in 64 bits.
    unsigned __int128 divisor = 1;
    for (std::size_t k = 0; k < units.size(); ++k) {
        divisor *= 1000;
        unsigned __int128 scale = 1;
        for (int d = 0; d < units[k].fractionDigits; ++d) scale *= 10;
        // Rounded half up, in units of the last fraction digit.
        const unsigned __int128 rounded = (magnitude * scale * 2 + divisor) / (divisor * 2);
        if (rounded >= 1000 * scale && k + 1 < units.size()) continue;
        auto whole = static_cast<uint64_t>(rounded / scale);
        auto fraction = static_cast<uint64_t>(rounded % scale);
        std::string number = fmt::format("{}", whole);
        if (fraction != 0) {
            // Padded with leading zeros to the unit's full width: 1,050,000,000 bytes round to 105
            // hundredths, and the fraction 5 must read "05" to give "1.05 GB" and not "1.5 GB".
            std::string digits = fmt::format("{:0{}}", fraction, units[k].fractionDigits);
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
            number += "." + digits;
        }
        return fmt::format("{}{} {}", sign, number, units[k].name);
    }
    return {}; // not reached: the last unit always answers
}

std::string formatList(const std::vector<std::string>& items, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(localeNamed(locale), status));
    std::vector<icu::UnicodeString> texts;
    texts.reserve(items.size());
    for (const std::string& item : items) texts.push_back(toUnicode(item));
    icu::UnicodeString out;
    // The formatter may be used only after a successful creation; a failure there or in format()
    // ends in the fallback below.
    if (U_SUCCESS(status)) formatter->format(texts.data(), static_cast<int32_t>(texts.size()), out, status);
    if (U_FAILURE(status)) {
        // ICU data is part of the install; without it, plain commas still read.
        std::string joined;
        for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
        return joined;
    }
    return toUtf8(out);
}

std::string relativeTimeShort(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now,
                              const std::string& locale) {
    return relativeTime(moment, now, locale, UDAT_STYLE_SHORT, false);
}

std::string relativeTimeNamed(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now,
                              const std::string& locale) {
    return relativeTime(moment, now, locale, UDAT_STYLE_LONG, true);
}

std::string groupedInteger(int64_t value, const std::string& locale) {
    // Making a formatter costs far more than using one; lists format thousands.
    thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> formatters;
    const icu::Locale resolved = localeNamed(locale);
    // Keyed by the resolved name and not the argument, so an empty name and the same locale
    // spelled out share one formatter. The map is per thread and needs no lock.
    auto found = formatters.find(resolved.getName());
    if (found == formatters.end())
        found = formatters.emplace(resolved.getName(), icu::number::NumberFormatter::withLocale(resolved)).first;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = found->second.formatInt(value, status).toString(status);
    return U_SUCCESS(status) ? toUtf8(out) : fmt::format("{}", value);
}

} // namespace orvel::platform
