/*
 * Converts between moments and local calendar dates in a named time zone through ICU, and formats
 * moments as text. The date arithmetic goes through calendarAt, which hands out one calendar per
 * thread and zone, so a caller must be done with its fields before another call moves it.
 * localDate remembers the day it worked out when that day has no clock change, and later localDate
 * and fromLocal calls for the same day are answered by plain arithmetic from its midnight. These
 * caches are thread-local and need no lock. A zone name that ICU does not know raises
 * CalendarError.
 */
#include "platform/calendar.h"

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include <unicode/basictz.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include "platform/icu_support.h"

namespace orvel::platform {

using icu_support::localeNamed;
using icu_support::toUDate;
using icu_support::toUnicode;
using icu_support::toUtf8;

namespace {

// An empty name means the system's default zone. ICU answers an unknown name with a special
// "unknown" zone instead of null, so the ids have to be compared. Callers that pass the zone to an
// ICU "adopt" method or a calendar constructor release it, because ICU then owns it.
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& name) {
    if (name.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toUnicode(name)));
    icu::UnicodeString id;
    icu::UnicodeString unknown;
    if (zone) zone->getID(id);
    icu::TimeZone::getUnknown().getID(unknown);
    if (!zone || id == unknown) throw CalendarError("Unknown time zone: " + name);
    return zone;
}

// Milliseconds the clock's nanoseconds can hold, with a margin for rounding.
constexpr double kMaxClockMillis = 9.2e12;

TimePoint fromUDate(UDate d) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too before
    // the cast to an integer. The limit of 9.2e12 ms is 9.2e18 ns, just under the 64-bit maximum
    // of about 9.22e18.
    if (!(d >= -kMaxClockMillis && d <= kMaxClockMillis)) throw CalendarError("Local time out of range");
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(static_cast<int64_t>(d))));
}

// ICU functions do nothing when handed a status that has already failed, so one check may follow
// several calls.
void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw CalendarError(std::string(what) + ": " + u_errorName(status));
}

// This thread's Gregorian calendar in the zone, set to the moment. Building
// one costs far more than the date it answers, and a scan asks once per item,
// so each thread keeps one per zone name (ICU reads the default zone once too).
icu::Calendar& calendarAt(TimePoint moment, const std::string& timeZone) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::Calendar>> calendars;
    auto found = calendars.find(timeZone);
    if (found == calendars.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto calendar =
            std::make_unique<icu::GregorianCalendar>(zoneNamed(timeZone).release(), icu::Locale::getRoot(), status);
        check(status, "Calendar unavailable");
        // A wall time skipped by a clock change becomes the next valid one, and a repeated one
        // means its first occurrence. Where a change skips midnight, the start of that day is
        // therefore its first existing moment.
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        // Keeps at most 16 calendars per thread. Clearing also destroys the calendars that earlier
        // calls returned, so no caller may hold a reference across a call for another zone.
        if (calendars.size() >= 16) calendars.clear();
        found = calendars.emplace(timeZone, std::move(calendar)).first;
    }
    icu::Calendar& calendar = *found->second;
    UErrorCode status = U_ZERO_ERROR;
    // Needed on each call, as the last user may have left the calendar at any moment or with
    // cleared fields.
    calendar.setTime(toUDate(moment), status);
    check(status, "Moment out of range");
    return calendar;
}

int32_t field(const icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t value = calendar.get(which, status);
    check(status, "Calendar field unavailable");
    return value;
}

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::shortStyle: return icu::DateFormat::kShort;
    case DateStyle::medium: return icu::DateFormat::kMedium;
    case DateStyle::longStyle: return icu::DateFormat::kLong;
    case DateStyle::full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

std::string formatWith(icu::DateFormat& formatter, TimePoint moment, const std::string& timeZone) {
    // The formatter takes ownership of the zone.
    formatter.adoptTimeZone(zoneNamed(timeZone).release());
    icu::UnicodeString out;
    formatter.format(toUDate(moment), out);
    return toUtf8(out);
}

constexpr double kDayMillis = 86'400'000.0;

// The local day this thread last asked about, when no change of offset falls
// in it: then it is 24 hours of UTC from its midnight, and its moments and
// wall times need no calendar. A scan asks about thousands of files in a row,
// most of them from the same few days.
struct SteadyDay {
    bool known = false;
    std::string zone;
    LocalDate date;
    UDate start = 0; // its midnight, UTC milliseconds
};

SteadyDay& steadyDay() {
    thread_local SteadyDay day;
    return day;
}

// `calendar` is set to `moment`, which falls on `date`.
void rememberDay(const icu::Calendar& calendar, UDate moment, const std::string& zone, const LocalDate& date) {
    SteadyDay& day = steadyDay();
    // Cleared first and set again last, so an early return or an exception leaves no half-written
    // day that counts as known.
    day.known = false;
    const auto* rules = dynamic_cast<const icu::BasicTimeZone*>(&calendar.getTimeZone());
    // Without a list of the zone's transitions the day cannot be shown to be steady, so it is not
    // remembered.
    if (!rules) return;
    // With one offset all day, midnight lies as many milliseconds back as the wall clock shows.
    const UDate start = moment - field(calendar, UCAL_MILLISECONDS_IN_DAY);
    icu::TimeZoneTransition next;
    // At 15:00 the start lies 54,000,000 ms back, which is midnight only if the offset held all
    // day. The search begins a millisecond before that start and rejects the day for any
    // transition up to a millisecond past its end.
    if (rules->getNextTransition(start - 1, true, next) && next.getTime() <= start + kDayMillis + 1) return;
    day.zone = zone;
    day.date = date;
    day.start = start;
    day.known = true;
}

} // namespace

LocalDate localDate(TimePoint moment, const std::string& timeZone) {
    const UDate when = toUDate(moment);
    const SteadyDay& day = steadyDay();
    // The day is half open: the next midnight belongs to the next day and goes to the calendar.
    if (day.known && when >= day.start && when < day.start + kDayMillis && day.zone == timeZone) return day.date;
    const icu::Calendar& calendar = calendarAt(moment, timeZone);
    // The extended year runs through zero and below without an era, and ICU counts months from 0.
    const LocalDate date{field(calendar, UCAL_EXTENDED_YEAR), field(calendar, UCAL_MONTH) + 1,
                         field(calendar, UCAL_DATE)};
    rememberDay(calendar, when, timeZone, date);
    return date;
}

TimePoint startOfDay(TimePoint moment, const std::string& timeZone) {
    const LocalDate day = localDate(moment, timeZone);
    // localDate has just remembered a steady day, so this usually needs no calendar.
    return fromLocal(day.year, day.month, day.day, 0, 0, 0, timeZone);
}

std::optional<TimePoint> timePointFromSeconds(int64_t seconds) {
    constexpr int64_t kLimit = 9'200'000'000; // seconds within 64-bit nanoseconds
    // The limit is 9.2e18 ns, which leaves room for the fraction of a second that timePointFrom
    // adds.
    if (seconds < -kLimit || seconds > kLimit) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds)));
}

std::optional<TimePoint> timePointFrom(const struct timespec& time) {
    auto whole = timePointFromSeconds(time.tv_sec);
    if (!whole) return std::nullopt;
    // The nanoseconds count forward even before 1970: half a second before the epoch is -1 s plus
    // 500,000,000 ns.
    return *whole + std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(time.tv_nsec));
}

TimePoint fromLocal(int year, int month, int day, int hour, int minute, int second, const std::string& timeZone) {
    const SteadyDay& steady = steadyDay();
    // Only times within the day take the short way; hour 24 or minute 60 must roll over in the
    // calendar. For 01:30:15 the sum is 5415 seconds, so 5,415,000 ms after midnight.
    if (steady.known && steady.date == LocalDate{year, month, day} && hour >= 0 && hour < 24 && minute >= 0 &&
        minute < 60 && second >= 0 && second < 60 && steady.zone == timeZone)
        return fromUDate(steady.start + ((hour * 60.0 + minute) * 60.0 + second) * 1000.0);
    // The moment passed here only serves to fetch the calendar. clear() then wipes its fields, so
    // that no milliseconds or week number left from it can affect the result.
    icu::Calendar& calendar = calendarAt(TimePoint{}, timeZone);
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, day);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = calendar.getTime(status);
    check(status, "Local time out of range");
    return fromUDate(when);
}

std::optional<TimePoint> startOfLocalDay(int year, int month, int day, const std::string& timeZone) {
    // Nanosecond time points hold about 1678 to 2262.
    if (year < 1680 || year > 2260 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const TimePoint start = fromLocal(year, month, day, 0, 0, 0, timeZone);
    // The calendar rolls impossible dates over instead of refusing them: 30 February 2023 becomes
    // 2 March. Reading the date back exposes this.
    if (localDate(start, timeZone) != LocalDate{year, month, day}) return std::nullopt;
    return start;
}

int64_t calendarDaysBetween(TimePoint from, TimePoint to, const std::string& timeZone) {
    // One calendar serves both moments: read each day before moving it.
    const int64_t toDay = field(calendarAt(to, timeZone), UCAL_JULIAN_DAY);
    // Counts local dates, not spans of 24 hours: from 23:59 to 00:01 the next day is 1. The result
    // is negative when `to` falls on an earlier date.
    return toDay - field(calendarAt(from, timeZone), UCAL_JULIAN_DAY);
}

LocalCalendar LocalCalendar::forLocale(const std::string& timeZone, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(localeNamed(locale), status));
    int first = 1;
    if (U_SUCCESS(status) && calendar) first = calendar->getFirstDayOfWeek(status);
    // ICU numbers weekdays from 1 for Sunday to 7 for Saturday, so a failure falls back to Sunday.
    // The zone name is stored unchecked, and a wrong one throws at its first use.
    if (U_FAILURE(status) || first < 1 || first > 7) first = 1;
    return {timeZone, first};
}

TimePoint startOfWeek(TimePoint moment, const LocalCalendar& calendar) {
    const int weekday = field(calendarAt(moment, calendar.timeZone), UCAL_DAY_OF_WEEK);
    // Adding 7 keeps the remainder from going negative: a Sunday (1) in a week that starts on
    // Monday (2) gives (1 - 2 + 7) % 7 = 6 days back.
    const int back = (weekday - calendar.firstWeekday + 7) % 7;
    const LocalDate day = localDate(moment, calendar.timeZone);
    // fromLocal rolls a day before the 1st into the month before.
    return fromLocal(day.year, day.month, day.day - back, 0, 0, 0, calendar.timeZone);
}

TimePoint startOfMonth(TimePoint moment, const std::string& timeZone) {
    const LocalDate day = localDate(moment, timeZone);
    return fromLocal(day.year, day.month, 1, 0, 0, 0, timeZone);
}

TimePoint startOfYear(TimePoint moment, const std::string& timeZone) {
    return fromLocal(localDate(moment, timeZone).year, 1, 1, 0, 0, 0, timeZone);
}

std::optional<TimePoint> addingUnits(TimePoint moment, CalendarUnit unit, int amount, const std::string& timeZone) {
    icu::Calendar& calendar = calendarAt(moment, timeZone);
    const UCalendarDateFields which = unit == CalendarUnit::day     ? UCAL_DATE
                                      : unit == CalendarUnit::week  ? UCAL_WEEK_OF_YEAR
                                      : unit == CalendarUnit::month ? UCAL_MONTH
                                                                    : UCAL_YEAR;
    UErrorCode status = U_ZERO_ERROR;
    // Steps in calendar units, so the wall time is kept across a clock change, and a day the
    // target month lacks is pinned to its last: 31 January plus one month is 28 or 29 February. A
    // negative amount steps back.
    calendar.add(which, amount, status);
    if (U_FAILURE(status)) return std::nullopt;
    const UDate when = calendar.getTime(status);
    // Tested here because fromUDate would throw, while this function reports an unreachable result
    // as nullopt.
    if (U_FAILURE(status) || !(when >= -kMaxClockMillis && when <= kMaxClockMillis)) return std::nullopt;
    return fromUDate(when);
}

std::string formatDateTime(TimePoint moment, DateStyle date, DateStyle time, const std::string& timeZone,
                           const std::string& locale) {
    // Making a formatter costs far more than using one; lists format thousands.
    thread_local std::map<std::tuple<int, int, std::string>, std::unique_ptr<icu::DateFormat>> formatters;
    const icu::Locale resolved = localeNamed(locale);
    auto& formatter = formatters[{int(date), int(time), resolved.getName()}];
    // A failed creation leaves an empty slot in the map, so the next call tries again.
    if (!formatter) formatter.reset(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), resolved));
    if (!formatter) throw CalendarError("Date formatter unavailable");
    // The standard styles show whole seconds at the finest, so one text serves
    // a whole second: a list of files copied together formats each second once
    // instead of every file (about 9 µs each).
    std::unique_ptr<icu::TimeZone> zone = zoneNamed(timeZone);
    icu::UnicodeString zoneId;
    // The memo compares this id and not the name given, so an empty name follows a change of the
    // default zone.
    zone->getID(zoneId);
    // Rounds down, not towards zero; otherwise the halves of a second on either side of 1970 would
    // both count as second 0 and share a text.
    const int64_t second = std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
    struct Memo {
        const icu::DateFormat* formatter = nullptr;
        icu::UnicodeString zone;
        int64_t second = 0;
        std::string text;
    };
    thread_local std::array<Memo, 64> memos;
    // Any 64 consecutive seconds get slots of their own, and the unsigned cast keeps seconds
    // before 1970 from a negative index. A clash merely overwrites the older text.
    Memo& memo = memos[uint64_t(second) % memos.size()];
    // The formatter's address stands for both styles and the locale. That holds because formatters
    // are never removed from the map, so an address is not reused.
    if (memo.formatter == formatter.get() && memo.second == second && memo.zone == zoneId) return memo.text;
    // One formatter serves all zones, so each miss must set the zone before formatting.
    formatter->adoptTimeZone(zone.release());
    icu::UnicodeString out;
    formatter->format(toUDate(moment), out);
    memo = {formatter.get(), zoneId, second, toUtf8(out)};
    return memo.text;
}

// The skeleton names the fields wanted, such as "yMMMd"; the locale decides their order and
// punctuation. Generator and formatter are built anew on each call, which makes this much dearer
// than formatDateTime in a long list.
std::string formatDateSkeleton(TimePoint moment, std::string_view skeleton, const std::string& timeZone,
                               const std::string& locale) {
    const icu::Locale loc = localeNamed(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    check(status, "Date patterns unavailable");
    const icu::UnicodeString pattern = generator->getBestPattern(toUnicode(skeleton), status);
    check(status, "No date pattern for the skeleton");
    icu::SimpleDateFormat formatter(pattern, loc, status);
    check(status, "Date formatter unavailable");
    return formatWith(formatter, moment, timeZone);
}

struct PatternDateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> formatter;
};

PatternDateFormatter::PatternDateFormatter(std::string_view pattern, const std::string& timeZone)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    // A fixed locale keeps month names and digits the same whatever the user's language is.
    const icu::Locale posix("en_US_POSIX");
    impl_->formatter = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), posix, status);
    check(status, "Date formatter unavailable");
    auto calendar = std::make_unique<icu::GregorianCalendar>(zoneNamed(timeZone).release(), posix, status);
    check(status, "Calendar unavailable");
    // The calendar carries the time zone into the formatter, which owns it from here on.
    impl_->formatter->adoptCalendar(calendar.release());
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PatternDateFormatter::~PatternDateFormatter() = default;

std::string PatternDateFormatter::format(TimePoint moment) const {
    icu::UnicodeString out;
    impl_->formatter->format(toUDate(moment), out);
    return toUtf8(out);
}

int64_t PatternDateFormatter::wallMilliseconds(TimePoint moment) const {
    const UDate date = toUDate(moment);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The `false` says that `date` is UTC and not local time. Standard offset and daylight saving
    // come separately: Berlin in summer gives 3,600,000 each, so the result lies 7,200,000 ms
    // ahead of UTC.
    impl_->formatter->getCalendar()->getTimeZone().getOffset(date, false, raw, dst, status);
    check(status, "Time zone offset unavailable");
    return static_cast<int64_t>(date) + raw + dst;
}

} // namespace orvel::platform
