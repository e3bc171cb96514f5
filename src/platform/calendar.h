#pragma once
// The local (Gregorian) calendar over ICU. A time zone is an IANA name such as
// "Europe/Berlin"; the empty name is the system zone (TZ, else /etc/localtime).
// A name ICU does not know throws CalendarError rather than silently using UTC.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvel::platform {

class CalendarError : public orvel::Error {
public:
    using orvel::Error::Error;
};

struct LocalDate {
    int year = 0;
    int month = 0; // 1…12
    int day = 0;   // 1…31
    bool operator==(const LocalDate&) const = default;
};

using TimePoint = std::chrono::system_clock::time_point;

LocalDate localDate(TimePoint moment, const std::string& timeZone = "");

// The first moment of the moment's local day: midnight, or the first valid
// time after it where the zone skips midnight.
TimePoint startOfDay(TimePoint moment, const std::string& timeZone = "");

// The moment a file time names, or nothing when the clock (64-bit nanoseconds,
// about 1678 to 2261) cannot hold it: a date the clock cannot hold is no date.
std::optional<TimePoint> timePointFrom(const struct timespec& time);
// The same for whole seconds since 1970.
std::optional<TimePoint> timePointFromSeconds(int64_t seconds);

// Local wall time to a moment. A time skipped by a change to summer time
// moves forward to the first valid time; a repeated time takes its first
// occurrence. Out-of-range fields roll over (month 13 is January next year).
// A moment the clock cannot hold throws CalendarError instead of wrapping.
TimePoint fromLocal(int year, int month, int day, int hour, int minute, int second, const std::string& timeZone = "");

// The first moment of a local day given by its numbers, or none when no such
// day exists ("2024-02-30", month 13) or it lies outside the years the clock
// holds. Unlike fromLocal nothing rolls over.
std::optional<TimePoint> startOfLocalDay(int year, int month, int day, const std::string& timeZone = "");

// Calendar days from the day of `from` to the day of `to` (negative when
// `to` lies on an earlier day); 0 on the same local day.
int64_t calendarDaysBetween(TimePoint from, TimePoint to, const std::string& timeZone = "");

// A calendar as a person's settings make it: the zone (empty: the system's)
// and the weekday a week starts on (1 Sunday … 7 Saturday, ICU's numbering).
struct LocalCalendar {
    std::string timeZone;
    int firstWeekday = 1;
    // The zone's calendar with the first weekday of the locale (empty: the user's).
    static LocalCalendar forLocale(const std::string& timeZone = "", const std::string& locale = "");
    bool operator==(const LocalCalendar&) const = default;
};

// The first moment of the week, month or year holding the moment. Days that
// begin after midnight (a zone skipping it) begin at their first valid time.
TimePoint startOfWeek(TimePoint moment, const LocalCalendar& calendar);
TimePoint startOfMonth(TimePoint moment, const std::string& timeZone = "");
TimePoint startOfYear(TimePoint moment, const std::string& timeZone = "");

enum class CalendarUnit { day, week, month, year };

// The moment `amount` units later (earlier when negative) by the calendar's
// arithmetic: days keep the wall time across a change to summer time, a month
// from 31 January ends on the last day of February. None when the result lies
// outside what the clock holds.
std::optional<TimePoint> addingUnits(TimePoint moment, CalendarUnit unit, int amount, const std::string& timeZone = "");

// ICU's date and time styles; `none` leaves that half out.
enum class DateStyle { none, shortStyle, medium, longStyle, full };

// A moment in the locale's styles ("March 29, 2026", "Mar 29, 2026, 2:30 PM").
// The empty locale is the user's current one.
std::string formatDateTime(TimePoint moment, DateStyle date, DateStyle time, const std::string& timeZone = "",
                           const std::string& locale = "");

// A moment in the locale's best pattern for a skeleton ("EEEE" → "Sunday").
std::string formatDateSkeleton(TimePoint moment, std::string_view skeleton, const std::string& timeZone = "",
                               const std::string& locale = "");

// Moments in a fixed ICU pattern ("yyyy-MM-dd HH:mm:ss"), the same on every
// machine: locale "en_US_POSIX", Gregorian calendar, in the given zone. Made
// once and reused (building an ICU formatter is slow); one thread at a time.
class PatternDateFormatter {
public:
    explicit PatternDateFormatter(std::string_view pattern, const std::string& timeZone = "");
    ~PatternDateFormatter();
    PatternDateFormatter(const PatternDateFormatter&) = delete;
    PatternDateFormatter& operator=(const PatternDateFormatter&) = delete;
    std::string format(TimePoint moment) const;
    // The moment as wall-clock milliseconds since 1970-01-01 00:00 in this
    // formatter's zone (the zone's offset at that moment added), for a caller
    // that lays out the fields itself.
    int64_t wallMilliseconds(TimePoint moment) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvel::platform
