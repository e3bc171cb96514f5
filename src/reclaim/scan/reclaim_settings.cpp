/*
 * Turns the stored scan and alert choices into decisions: when the next scan is due, and whether
 * free space is low or critical. Settings travel through toJson and settingsFromJson, which fills
 * in defaults for what it cannot use. The schedule rule adds a fixed interval to the last scan,
 * while the alert rule compares free bytes with an absolute and a percentage threshold, both
 * brought into 64-bit range by clampedBytes. The functions keep no state between calls, so the
 * caller supplies the time, the disk figures and the settings.
 */
#include "reclaim/scan/reclaim_settings.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/error.h"
#include "platform/formatters.h"
#include "platform/json_fields.h"
#include "platform/volume.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

namespace {

using Json = nlohmann::json;

// A byte figure computed in double precision: NaN counts 0, values beyond
// the 64-bit range clamp to its ends, the rest truncate toward zero.
int64_t clampedBytes(double value) {
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest int64_t. The test therefore
    // has to include equality, since casting 2^63 itself would be undefined behaviour.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

std::span<const platform::EnumName<ReclaimSchedule>> enumNames(ReclaimSchedule) {
    static constexpr platform::EnumName<ReclaimSchedule> names[] = {
        {ReclaimSchedule::off, "off"}, {ReclaimSchedule::daily, "daily"}, {ReclaimSchedule::weekly, "weekly"}};
    return names;
}

std::string label(ReclaimSchedule schedule) {
    switch (schedule) {
    case ReclaimSchedule::off: return "Off";
    case ReclaimSchedule::daily: return "Daily";
    case ReclaimSchedule::weekly: return "Weekly";
    }
    return {};
}

std::optional<double> interval(ReclaimSchedule schedule) {
    switch (schedule) {
    case ReclaimSchedule::off: return std::nullopt;
    case ReclaimSchedule::daily: return 86400.0;
    case ReclaimSchedule::weekly: return 604800.0;
    }
    return std::nullopt;
}

int64_t ReclaimSettings::lowSpaceBytes() const {
    double gb = std::isnan(lowSpaceGB) || lowSpaceGB < 0 ? 0 : lowSpaceGB;
    // Gigabytes are decimal here: the default of 20 gives 20,000,000,000 bytes.
    return clampedBytes(gb * 1'000'000'000.0);
}

std::string ReclaimSettings::defaultPath() {
    return platform::AppPaths::storePath("ORVEL_RECLAIM_SETTINGS", "orvel-reclaim-settings.json",
                                         platform::TildeExpansion::none);
}

Json toJson(const ReclaimSettings& settings) {
    return {{"schedule", platform::rawValue(settings.schedule)},
            {"alertsEnabled", settings.alertsEnabled},
            {"lowSpaceGB", settings.lowSpaceGB},
            {"lowSpacePercent", settings.lowSpacePercent},
            {"lastAlertDay", settings.lastAlertDay}};
}

ReclaimSettings settingsFromJson(const Json& record) {
    if (!record.is_object()) throw RecordDecodeError("The reclaim settings are not an object.");
    ReclaimSettings settings;
    // A word that names no schedule, such as "monthly", becomes weekly, the same as a missing key.
    if (auto schedule = platform::optionalText(record, "schedule"))
        settings.schedule = platform::fromRaw<ReclaimSchedule>(*schedule).value_or(ReclaimSchedule::weekly);
    settings.alertsEnabled = platform::optionalBool(record, "alertsEnabled").value_or(settings.alertsEnabled);
    settings.lowSpaceGB = platform::optionalNumber(record, "lowSpaceGB").value_or(settings.lowSpaceGB);
    settings.lowSpacePercent = platform::optionalNumber(record, "lowSpacePercent").value_or(settings.lowSpacePercent);
    // The map is taken whole or not at all: one value that is not text discards every entry. With
    // no entries left, an alert already posted today can be posted again.
    if (auto it = record.find("lastAlertDay"); it != record.end() && it->is_object()) {
        std::map<std::string, std::string> days;
        bool allText = true;
        for (const auto& [key, value] : it->items()) {
            if (!value.is_string()) {
                allText = false;
                break;
            }
            days[key] = value.get<std::string>();
        }
        if (allText) settings.lastAlertDay = std::move(days);
    }
    return settings;
}

namespace ReclaimScheduleRules {

std::optional<TimePoint> nextScanDue(ReclaimSchedule schedule, std::optional<TimePoint> lastScan, TimePoint now) {
    auto seconds = interval(schedule);
    if (!seconds) return std::nullopt;
    if (!lastScan) return now;
    // The result may lie in the past: with a weekly schedule and a last scan ten days ago it is
    // three days back, which the caller reads as overdue.
    return *lastScan + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(*seconds));
}

} // namespace ReclaimScheduleRules

std::optional<DiskSpace> DiskSpace::current(const std::string& path) {
    try {
        auto space = platform::space(path);
        // The figures fill the fields by position, so their order must follow the declaration:
        // important, available, total.
        return DiskSpace{space.availableForImportantUsage, space.available, space.capacity};
    } catch (const Error&) {
        return std::nullopt;
    }
}

namespace ReclaimAlert {

std::span<const platform::EnumName<State>> enumNames(State) {
    static constexpr platform::EnumName<State> names[] = {{State::low, "low"}, {State::critical, "critical"}};
    return names;
}

std::string identifier(State state) {
    return "orvel.reclaim." + std::string(platform::rawValue(state));
}

std::string title(State state) {
    return state == State::low ? "This computer is running low on space" : "This computer is almost full";
}

// Space is low once free falls below the larger threshold, and critical below half of the smaller
// one. With the defaults and a 500 GB disk the thresholds are 20 GB and 50 GB: 30 GB free is low,
// 9 GB is critical. On a 100 GB disk they are 20 GB and 10 GB, so 15 GB is low and critical starts
// under 5 GB. Without a known total only the absolute threshold is used, for both limits.
std::optional<State> state(int64_t free, int64_t total, const ReclaimSettings& settings) {
    const int64_t gbThreshold = settings.lowSpaceBytes();
    int64_t lower = gbThreshold;
    if (total > 0) {
        double percent = std::isnan(settings.lowSpacePercent) ? 0 : settings.lowSpacePercent;
        // Multiplying as doubles avoids 64-bit overflow on large disks. A negative percentage
        // gives a negative threshold, which loses to the absolute one in the max below, as that is
        // at least 0.
        const int64_t percentThreshold = clampedBytes(percent * static_cast<double>(total) / 100.0);
        const int64_t alertThreshold = std::max(gbThreshold, percentThreshold);
        if (alertThreshold <= 0 || free >= alertThreshold) return std::nullopt;
        if (percentThreshold > 0 && percentThreshold < gbThreshold) lower = percentThreshold;
    } else if (gbThreshold <= 0 || free >= gbThreshold) {
        return std::nullopt;
    }
    return free < lower / 2 ? State::critical : State::low;
}

std::string gb(int64_t bytes) {
    return platform::byteCountFile(bytes);
}

std::string message(int64_t free, int64_t reviewable) {
    return "This computer has " + gb(free) + " free. Orvel found " + gb(reviewable) + " that is safe to review";
}

std::string dayKey(TimePoint moment) {
    return Fmt::date(moment);
}

} // namespace ReclaimAlert

} // namespace orvel::reclaim
