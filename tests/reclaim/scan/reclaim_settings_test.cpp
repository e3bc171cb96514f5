/*
 * Checks the settings record and the pure rules built on it: the next scan date, the low-space
 * state and the alert texts. Unlike the report decoder, the settings decoder is lenient: a key
 * that is absent or wrong falls back to its own default and leaves the others alone, and only a
 * value that is not an object throws. The rules take time and disk figures as arguments, so exact
 * limits can be tested.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/calendar.h"
#include "reclaim/scan/reclaim_settings.h"

using namespace orvel::reclaim;
using nlohmann::json;
using State = ReclaimAlert::State;

TEST(ReclaimSettings, ReadsEachKeyOnItsOwn) {
    ReclaimSettings onlyDaily = settingsFromJson(json{{"schedule", "daily"}});
    ReclaimSettings expected;
    expected.schedule = ReclaimSchedule::daily;
    EXPECT_EQ(onlyDaily, expected);

    // The unknown schedule falls back to weekly, the whole number 5 is accepted for a
    // floating-point field, and the extra key is ignored.
    json written = {{"schedule", "Hourly"},
                    {"alertsEnabled", true},
                    {"lowSpaceGB", 5},
                    {"lowSpacePercent", 2.5},
                    {"lastAlertDay", {{"low", "2026-01-02"}}},
                    {"extra", 1}};
    ReclaimSettings read = settingsFromJson(written);
    EXPECT_EQ(read.schedule, ReclaimSchedule::weekly);
    EXPECT_TRUE(read.alertsEnabled);
    EXPECT_EQ(read.lowSpaceGB, 5);
    EXPECT_EQ(read.lowSpacePercent, 2.5);
    EXPECT_EQ(read.lastAlertDay.at("low"), "2026-01-02");
    written["schedule"] = 3;
    written["alertsEnabled"] = "yes";
    // A day that is not text leaves the map empty, while the valid 5 GB beside it is still read.
    written["lastAlertDay"] = {{"low", 7}};
    read = settingsFromJson(written);
    EXPECT_EQ(read.schedule, ReclaimSchedule::weekly);
    EXPECT_FALSE(read.alertsEnabled);
    EXPECT_EQ(read.lowSpaceGB, 5);
    EXPECT_TRUE(read.lastAlertDay.empty());
    EXPECT_THROW(settingsFromJson(json::array()), RecordDecodeError);

    EXPECT_EQ(settingsFromJson(toJson(read)), read);
    // Defaults are written out too, so the file holds five keys even when nothing was changed.
    EXPECT_EQ(toJson(ReclaimSettings()).size(), 5u);
}

TEST(ReclaimSettings, NextScanDue) {
    const TimePoint now = std::chrono::system_clock::now();
    // The last scan is 30 days old, so both due dates lie in the past. They are returned as they
    // are and not moved up to now; only a missing scan gives now.
    const TimePoint last = now - std::chrono::hours(24 * 30);
    EXPECT_EQ(ReclaimScheduleRules::nextScanDue(ReclaimSchedule::off, std::nullopt, now), std::nullopt);
    EXPECT_EQ(ReclaimScheduleRules::nextScanDue(ReclaimSchedule::weekly, std::nullopt, now), now);
    EXPECT_EQ(ReclaimScheduleRules::nextScanDue(ReclaimSchedule::daily, last, now), last + std::chrono::hours(24));
    EXPECT_EQ(ReclaimScheduleRules::nextScanDue(ReclaimSchedule::weekly, last, now), last + std::chrono::hours(24 * 7));
    EXPECT_EQ(label(ReclaimSchedule::off), "Off");
}

TEST(ReclaimAlert, Thresholds) {
    struct Case {
        double gb, percent;
        int64_t total, free;
        std::optional<State> expected;
    };
    const int64_t tera = 1'000'000'000'000;
    const double nan = std::nan("");
    // The results fit two limits: low lies below the larger of the GB and percent thresholds,
    // critical below half the smaller. For 20 GB and 10 % of 1 TB these are 100 GB and 10 GB; for
    // a 100 GB disk they are 20 GB and 5 GB. Reaching a limit exactly does not count as below it.
    const Case cases[] = {
        {20, 10, tera, 150'000'000'000, std::nullopt},
        {20, 10, tera, 60'000'000'000, State::low},
        {20, 10, tera, 9'999'999'999, State::critical},
        {20, 10, tera, 10'000'000'000, State::low},
        {20, 10, 100'000'000'000, 4'999'999'999, State::critical},
        {20, 10, 100'000'000'000, 5'000'000'000, State::low},
        {20, 10, 100'000'000'000, 20'000'000'000, std::nullopt},
        {0, 0, tera, 1, std::nullopt},
        {20, 90, 0, 19'999'999'999, State::low}, // without a total only the GB threshold counts
        {20, 90, 0, 20'000'000'000, std::nullopt},
        {-5, 10, tera, 1, State::low},           // negative GB counts 0, so nothing is critical
        {nan, nan, tera, 1, std::nullopt},       // NaN counts 0
        {1e30, 0, 0, INT64_MAX - 1, State::low}, // clamps instead of overflowing
        {20, -10, tera, 15'000'000'000, State::low},
    };
    for (const auto& test : cases) {
        ReclaimSettings settings;
        settings.lowSpaceGB = test.gb;
        settings.lowSpacePercent = test.percent;
        // The function takes free before total, the reverse of the table's columns.
        EXPECT_EQ(ReclaimAlert::state(test.free, test.total, settings), test.expected)
            << test.gb << " GB, " << test.percent << " %, total " << test.total << ", free " << test.free;
    }
}

TEST(ReclaimAlert, TextsAndDayKey) {
    EXPECT_EQ(ReclaimAlert::identifier(State::low), "orvel.reclaim.low");
    EXPECT_EQ(ReclaimAlert::title(State::critical), "This computer is almost full");
    // Sizes use decimal units, so 12'300'000'000 bytes read as 12.3 GB.
    EXPECT_EQ(ReclaimAlert::message(12'300'000'000, 4'500'000'000),
              "This computer has 12.3 GB free. Orvel found 4.5 GB that is safe to review");
    // The key is the local date with padded month and day: a minute before midnight still belongs
    // to the old day, a second after it to the new one.
    EXPECT_EQ(ReclaimAlert::dayKey(orvel::platform::fromLocal(2026, 3, 7, 23, 59, 0)), "2026-03-07");
    EXPECT_EQ(ReclaimAlert::dayKey(orvel::platform::fromLocal(2027, 1, 1, 0, 0, 1)), "2027-01-01");
    EXPECT_EQ((DiskSpace{5, 3, 10}.purgeable()), 2);
    // 3 - 5 would be negative, so the result stops at 0.
    EXPECT_EQ((DiskSpace{3, 5, 10}.purgeable()), 0);
}
