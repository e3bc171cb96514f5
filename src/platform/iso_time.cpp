/*
 * Converts between time points and ISO 8601 text by way of day counts from 1970-01-01. Formatting
 * splits a moment into days and seconds of the day, then turns the days into a date. Parsing
 * checks the fields from left to right, turns the date into days and takes the offset away. Both
 * day conversions use years that start on 1 March and must stay exact inverses.
 */
#include "platform/iso_time.h"

#include <cstdint>
#include <cstdio>

namespace orvel::platform {

namespace {

using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::nanoseconds;

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February belong to the year before, which puts the leap day at the end of the
    // year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: -1 gives era
    // -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Counts from 1 March as day 0; for 1 April the month part is (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 1 March of year 0 to 1970-01-01, which therefore gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month, day;
};

Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On an era's last day, 146096, this gives
    // 145999 / 365 = 399; without the last term it would reach 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the March shift: January and February go back to the following calendar year.
    return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// The month indexes the table, so it must already be 1 to 12.
unsigned daysInMonth(int64_t year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string format(TimePoint moment, bool millis) {
    auto ms = floor<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    // Rounds down before 1970 as well, keeping the remainders non-negative: -1 ms gives second -1
    // and fraction 999, printed as 1969-12-31T23:59:59.999Z.
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    int64_t fraction = ms - secs * 1000;
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t secOfDay = secs - days * 86400;
    Civil c = civilFromDays(days);
    char buffer[64];
    if (millis)
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                      static_cast<long long>(c.year), c.month, c.day, static_cast<long long>(secOfDay / 3600),
                      static_cast<long long>(secOfDay / 60 % 60), static_cast<long long>(secOfDay % 60),
                      static_cast<long long>(fraction));
    else
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(c.year),
                      c.month, c.day, static_cast<long long>(secOfDay / 3600),
                      static_cast<long long>(secOfDay / 60 % 60), static_cast<long long>(secOfDay % 60));
    return buffer;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ == text_.size(); }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // The '\0' at the end is neither digit nor sign, so callers need no separate end check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    // Exactly `count` ASCII digits.
    bool digits(int count, int& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            // Digits before the bad one stay consumed, so a failure has to end the parse.
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
            out = out * 10 + (text_[pos_++] - '0');
        }
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

} // namespace

std::string isoMillis(TimePoint moment) {
    return format(moment, true);
}

std::string isoSeconds(TimePoint moment) {
    return format(moment, false);
}

std::optional<TimePoint> parseIso(std::string_view text, IsoFraction fraction) {
    Reader r(text);
    int year, month, day, hour, minute, second;
    if (!r.digits(4, year) || !r.take('-') || !r.digits(2, month) || !r.take('-') || !r.digits(2, day) ||
        !r.take('T') || !r.digits(2, hour) || !r.take(':') || !r.digits(2, minute) || !r.take(':') ||
        !r.digits(2, second))
        return std::nullopt;
    // The month is tested before daysInMonth uses it. A leap second, written as 60, is refused.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    int64_t nanos = 0;
    bool hasFraction = r.take('.');
    if (hasFraction) {
        int count = 0;
        int64_t scale = 100000000;
        while (r.peek() >= '0' && r.peek() <= '9') {
            int digit;
            r.digits(1, digit);
            // ".678" adds 600000000, 70000000 and 8000000 nanoseconds.
            if (count < 9) nanos += digit * scale; // digits past nanoseconds are dropped
            scale /= 10;
            ++count;
        }
        // A point with no digit after it is malformed.
        if (count == 0) return std::nullopt;
    }
    if ((fraction == IsoFraction::required && !hasFraction) || (fraction == IsoFraction::rejected && hasFraction))
        return std::nullopt;

    int64_t offsetSeconds = 0;
    if (!r.take('Z')) {
        char sign = r.peek();
        if (sign != '+' && sign != '-') return std::nullopt;
        r.take(sign);
        int oh, om;
        if (!r.digits(2, oh)) return std::nullopt;
        r.take(':');
        if (!r.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
        // A positive offset is ahead of UTC and is subtracted below: 12:00+02:00 becomes 10:00
        // UTC.
        offsetSeconds = (sign == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    }
    if (!r.atEnd()) return std::nullopt;

    int64_t secs = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // The clock counts nanoseconds in 64 bits (years 1678 to 2261); outside that a time would wrap.
    constexpr int64_t kLimit = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - 1;
    // kLimit stops a second short of the clock's maximum because the fraction is still to be
    // added.
    if (secs > kLimit || secs < -kLimit) return std::nullopt;
    return TimePoint(duration_cast<TimePoint::duration>(std::chrono::seconds(secs) + nanoseconds(nanos)));
}

} // namespace orvel::platform
