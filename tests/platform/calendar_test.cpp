/*
 * Checks conversion between moments in UTC and local dates, wall times and formatted text in named
 * time zones. Expected values are mostly hand-computed moments around changes of offset, passed
 * through utc() so that both sides are time points. The last test instead compares localDate and
 * fromLocal with an ICU calendar set up on the spot, over stretches of days around awkward
 * changes. Several tests depend on the order of their calls, because a result kept from one call
 * could wrongly answer the next.
 */
#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/icu_support.h"
#include "platform/iso_time.h"

using namespace orvel::platform;
using namespace std::chrono_literals;

namespace {

// A text that does not parse marks the test as failed but does not stop it: the epoch is returned
// and the following checks still run.
TimePoint utc(const char* iso) {
    const auto parsed = parseIso(iso, IsoFraction::optional);
    EXPECT_TRUE(parsed.has_value()) << iso;
    return parsed.value_or(TimePoint{});
}

const std::string berlin = "Europe/Berlin";

} // namespace

TEST(Calendar, LocalDaysAcrossSummerTimeChanges) {
    struct Case {
        const char* moment;
        std::string zone;
        LocalDate day;
    };
    const std::vector<Case> cases = {
        {"2026-03-28T22:59:59Z", berlin, {2026, 3, 28}}, // 23:59:59 CET
        {"2026-03-28T23:00:00Z", berlin, {2026, 3, 29}}, // midnight of the 23-hour day
        {"2026-03-29T21:59:59Z", berlin, {2026, 3, 29}}, // 23:59:59 CEST
        {"2026-03-29T22:00:00Z", berlin, {2026, 3, 30}},
        {"2026-10-25T22:59:59Z", berlin, {2026, 10, 25}},    // the 25-hour day, CET again
        {"2026-01-01T23:30:00Z", "Etc/GMT-2", {2026, 1, 2}}, // two hours ahead of UTC
        {"2026-01-01T23:30:00Z", "UTC", {2026, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(localDate(utc(c.moment), c.zone), c.day) << c.moment << " " << c.zone;
}

TEST(Calendar, StartOfDayAndDayLengths) {
    // 10:00Z is 12:00 CEST, but that day's midnight came before the change, at UTC+1, hence 23:00Z
    // the evening before. Taking the offset of the moment itself would give 22:00Z.
    EXPECT_EQ(startOfDay(utc("2026-03-29T10:00:00Z"), berlin), utc("2026-03-28T23:00:00Z"));
    EXPECT_EQ(startOfDay(utc("2026-03-30T10:00:00Z"), berlin) - startOfDay(utc("2026-03-29T10:00:00Z"), berlin), 23h);
    // Midnight of the 25th is still CEST (22:00Z on the 24th), midnight of the 26th is CET (23:00Z
    // on the 25th), which makes 25 hours.
    EXPECT_EQ(startOfDay(utc("2026-10-26T10:00:00Z"), berlin) - startOfDay(utc("2026-10-25T10:00:00Z"), berlin), 25h);
    // Chile moves its clocks at midnight: that day begins at 01:00 local.
    EXPECT_EQ(startOfDay(utc("2026-09-06T15:00:00Z"), "America/Santiago"), utc("2026-09-06T04:00:00Z"));
    // The first instant of the day must fall in that same day, although its wall clock reads 01:00
    // and not 00:00.
    EXPECT_EQ(localDate(utc("2026-09-06T04:00:00Z"), "America/Santiago"), (LocalDate{2026, 9, 6}));
}

TEST(Calendar, LocalTimesInGapsAndOverlaps) {
    EXPECT_EQ(fromLocal(2026, 7, 1, 12, 0, 0, berlin), utc("2026-07-01T10:00:00Z"));
    EXPECT_EQ(fromLocal(2026, 3, 29, 2, 30, 0, berlin), utc("2026-03-29T01:00:00Z"));  // skipped: 03:00 CEST
    EXPECT_EQ(fromLocal(2026, 10, 25, 2, 30, 0, berlin), utc("2026-10-25T00:30:00Z")); // repeated: first, CEST
    // Month 13 is not refused but rolls over into January of the next year.
    EXPECT_EQ(fromLocal(2026, 13, 1, 0, 0, 0, "UTC"), utc("2027-01-01T00:00:00Z"));
}

TEST(Calendar, CalendarDaysCountLocalDaysNotHours) {
    // Almost 34 hours pass, from 13:00 CET to 23:59 CEST the next day, yet just one midnight is
    // crossed.
    EXPECT_EQ(calendarDaysBetween(utc("2026-03-28T12:00:00Z"), utc("2026-03-29T21:59:00Z"), berlin), 1);
    EXPECT_EQ(calendarDaysBetween(utc("2026-03-28T22:30:00Z"), utc("2026-03-28T23:30:00Z"), berlin), 1); // one hour
    EXPECT_EQ(calendarDaysBetween(utc("2026-03-28T23:30:00Z"), utc("2026-03-28T22:30:00Z"), berlin), -1);
    // 02:00 CEST to 22:00 CET on the same date, so 21 hours count as no day.
    EXPECT_EQ(calendarDaysBetween(utc("2026-10-25T00:00:00Z"), utc("2026-10-25T21:00:00Z"), berlin), 0);
    // One day to 1 January, 31 to 1 February and 28 to 1 March: 60.
    EXPECT_EQ(calendarDaysBetween(utc("2025-12-31T12:00:00Z"), utc("2026-03-01T12:00:00Z"), "UTC"), 60);
}

TEST(Calendar, UnknownZoneIsAnError) {
    // ICU answers an unknown zone name with a substitute that behaves like GMT, so without a check
    // a misspelt zone would quietly give UTC dates.
    EXPECT_THROW(localDate(TimePoint{}, "Mars/Olympus_Mons"), CalendarError);
    EXPECT_THROW(fromLocal(2026, 1, 1, 0, 0, 0, "nowhere"), CalendarError);
}

TEST(Calendar, DatesInTheLocalesStyles) {
    const TimePoint moment = utc("2026-03-29T12:30:00Z"); // 14:30 CEST, a Sunday
    EXPECT_EQ(formatDateTime(moment, DateStyle::longStyle, DateStyle::none, berlin, "en_US"), "March 29, 2026");
    // ICU's English pattern puts a narrow no-break space (U+202F) before PM. These texts come from
    // ICU's locale data and can change with it.
    EXPECT_EQ(formatDateTime(moment, DateStyle::medium, DateStyle::shortStyle, berlin, "en_US"),
              "Mar 29, 2026, 2:30\u202FPM");
    EXPECT_EQ(formatDateTime(moment, DateStyle::longStyle, DateStyle::none, berlin, "de_DE"), "29. M\u00E4rz 2026");
    EXPECT_EQ(formatDateSkeleton(moment, "EEEE", berlin, "en_US"), "Sunday");
    // The zone decides the day: 23:30 UTC on Saturday is already Sunday in Tokyo.
    EXPECT_EQ(formatDateSkeleton(utc("2026-03-28T23:30:00Z"), "EEEE", "Asia/Tokyo", "en_US"), "Sunday");
}

TEST(Calendar, FormattedSecondsAreReusedOnlyForTheSameSecondZoneAndStyle) {
    // The two moments are half a second apart but lie in different minutes, so text kept for one
    // is wrong for the other.
    const TimePoint early = utc("2026-03-29T12:30:59Z") + 600ms, late = early + 500ms; // 12:31:00.1
    const auto text = [](TimePoint moment, const std::string& zone, DateStyle time) {
        return formatDateTime(moment, DateStyle::medium, time, zone, "en_US");
    };
    EXPECT_EQ(text(early, berlin, DateStyle::shortStyle), "Mar 29, 2026, 2:30\u202FPM");
    EXPECT_EQ(text(late, berlin, DateStyle::shortStyle), "Mar 29, 2026, 2:31\u202FPM");
    // 12:30:59.999, the last millisecond of the minute: rounding to the nearest second instead of
    // down would show 2:31.
    EXPECT_EQ(text(early + 399ms, berlin, DateStyle::shortStyle), "Mar 29, 2026, 2:30\u202FPM");
    EXPECT_EQ(text(early, "Asia/Tokyo", DateStyle::shortStyle), "Mar 29, 2026, 9:30\u202FPM");
    EXPECT_EQ(text(early, berlin, DateStyle::medium), "Mar 29, 2026, 2:30:59\u202FPM");
    // 64 seconds later is 12:32:03.6. Text kept for the earlier second must not be returned for
    // this one.
    EXPECT_EQ(text(early + 64s, berlin, DateStyle::shortStyle), "Mar 29, 2026, 2:32\u202FPM"); // the same slot
    // This is half a second before the epoch. Seconds must be rounded down to -1; cutting towards
    // zero would give second 0 and show 1 January 1970.
    EXPECT_EQ(text(utc("1969-12-31T23:59:59Z") + 500ms, "UTC", DateStyle::medium), "Dec 31, 1969, 11:59:59\u202FPM");
}

// Years the clock cannot hold are no dates, never a wrapped one (1011 became 2180).
TEST(Calendar, MomentsTheClockCannotHoldAreRefused) {
    EXPECT_THROW(fromLocal(1011, 8, 1, 0, 0, 0, "UTC"), CalendarError);
    EXPECT_THROW(fromLocal(9999, 1, 1, 0, 0, 0, "UTC"), CalendarError);
    // A signed 64-bit count of nanoseconds ends in April 2262, so 2261 is the last year that fits
    // whole.
    EXPECT_EQ(localDate(fromLocal(2261, 1, 1, 0, 0, 0, "UTC"), "UTC"), (LocalDate{2261, 1, 1}));
    EXPECT_EQ(timePointFrom(timespec{14832921600, 0}), std::nullopt); // 2440
    // In nanoseconds this is -9.3e18, just below the 64-bit minimum of about -9.22e18.
    EXPECT_EQ(timePointFromSeconds(-9300000000), std::nullopt);
    EXPECT_EQ(timePointFrom(timespec{1, 500}), std::chrono::system_clock::time_point(1000000500ns));
}

// A day kept from the call before spares the calendar; it must never answer
// for a moment or a wall time outside it, nor for another zone. Sweeps across
// changes of offset (a skipped day, half-hour changes, changes at midnight)
// give what a fresh calendar gives.
TEST(Calendar, DaysKeptBetweenCallsAgreeWithAFreshCalendar) {
    struct Sweep {
        std::string zone;
        const char* from;
        int hours;
    };
    const std::vector<Sweep> sweeps = {
        {berlin, "2026-03-27T00:00:00Z", 96},
        {berlin, "2026-10-24T00:00:00Z", 72},
        {"America/Santiago", "2026-09-05T00:00:00Z", 72},
        {"America/Santiago", "2026-04-04T00:00:00Z", 72},
        {"Pacific/Apia", "2011-12-28T00:00:00Z", 120}, // 30 December 2011 never happened there
        {"Australia/Lord_Howe", "2026-04-04T00:00:00Z", 72},
        {"Asia/Kathmandu", "2026-01-01T00:00:00Z", 48},
        {"UTC", "1969-12-30T00:00:00Z", 72},
        {"", "2026-03-27T00:00:00Z", 96},
    };
    for (const Sweep& sweep : sweeps) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone* zone = sweep.zone.empty()
                                  ? icu::TimeZone::createDefault()
                                  : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(sweep.zone));
        // The calendar takes ownership of the zone, so it is not deleted here.
        icu::GregorianCalendar fresh(zone, icu::Locale::getRoot(), status);
        ASSERT_TRUE(U_SUCCESS(status));
        // The reference must settle gaps and overlaps as fromLocal does: a skipped time moves to
        // the next valid moment, a repeated one means its first occurrence. With other options the
        // two would differ on the days of change.
        fresh.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        fresh.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        const TimePoint from = utc(sweep.from);
        // 17 shares no factor with 60, so the steps pass through every minute of the hour instead
        // of repeating a few.
        for (int minutes = 0; minutes < sweep.hours * 60; minutes += 17) {
            const TimePoint moment = from + std::chrono::minutes(minutes);
            fresh.setTime(icu_support::toUDate(moment), status);
            // ICU counts months from 0, LocalDate from 1.
            const LocalDate day{fresh.get(UCAL_EXTENDED_YEAR, status), fresh.get(UCAL_MONTH, status) + 1,
                                fresh.get(UCAL_DATE, status)};
            ASSERT_TRUE(U_SUCCESS(status));
            ASSERT_EQ(localDate(moment, sweep.zone), day) << sweep.zone << " " << minutes;

            // The hour advances by one each step while the moment moves 17 minutes, so the wall
            // times asked for jump about the day. At minutes = 170 the time is 10:50.
            const int hour = (minutes / 17) % 24, minute = minutes % 60;
            // That day and the next (day 32 rolls over as in the calendar).
            for (const int dayOfMonth : {day.day, day.day + 1}) {
                // Fields left by setTime or by the pass before, milliseconds included, would
                // otherwise leak into the new wall time.
                fresh.clear();
                fresh.set(UCAL_EXTENDED_YEAR, day.year);
                fresh.set(UCAL_MONTH, day.month - 1);
                fresh.set(UCAL_DATE, dayOfMonth);
                fresh.set(UCAL_HOUR_OF_DAY, hour);
                fresh.set(UCAL_MINUTE, minute);
                fresh.set(UCAL_SECOND, 7);
                const auto wall = std::chrono::milliseconds(static_cast<int64_t>(fresh.getTime(status)));
                ASSERT_EQ(fromLocal(day.year, day.month, dayOfMonth, hour, minute, 7, sweep.zone), TimePoint(wall))
                    << sweep.zone << " " << day.year << "-" << day.month << "-" << dayOfMonth << " " << hour << ":"
                    << minute;
            }
            // Etc/GMT-14 is 14 hours ahead of UTC, the sign being reversed in such names, so its
            // date is the UTC date 14 hours later. Asking for other zones in mid-sweep also tests
            // that a day kept for one zone does not answer for another.
            if (minutes % 5 == 0) {
                ASSERT_EQ(localDate(moment, "Etc/GMT-14"), localDate(moment + 14h, "UTC")) << minutes;
            }
        }
    }
}
