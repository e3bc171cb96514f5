#pragma once
// What the user chose for automatic scans and low-space alerts, and the pure
// rules the scheduler applies to it: when a scan is due, the disk figures,
// whether space is low or critical, the alert's text and its day key.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/enum_text.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

enum class ReclaimSchedule { off, daily, weekly };

std::span<const platform::EnumName<ReclaimSchedule>> enumNames(ReclaimSchedule);
std::string label(ReclaimSchedule schedule);
// Seconds between automatic scans; none for off.
std::optional<double> interval(ReclaimSchedule schedule);

struct ReclaimSettings {
    ReclaimSchedule schedule = ReclaimSchedule::weekly;
    bool alertsEnabled = false;
    double lowSpaceGB = 20;
    double lowSpacePercent = 10;
    // Alert state raw value → day key of the last day it was posted.
    std::map<std::string, std::string> lastAlertDay;

    // lowSpaceGB in bytes; negative or NaN counts 0, beyond 64 bits clamps.
    int64_t lowSpaceBytes() const;
    bool operator==(const ReclaimSettings&) const = default;

    // "orvel-reclaim-settings.json" in the support folder, or $ORVEL_RECLAIM_SETTINGS unchanged.
    static std::string defaultPath();
};

nlohmann::json toJson(const ReclaimSettings& settings);
// Each key on its own: a missing or mistyped one takes its default. Throws
// RecordDecodeError only when the record is not an object.
ReclaimSettings settingsFromJson(const nlohmann::json& record);

namespace ReclaimScheduleRules {
// None for off; now without a last scan; else the last scan plus the interval.
std::optional<TimePoint> nextScanDue(ReclaimSchedule schedule, std::optional<TimePoint> lastScan, TimePoint now);
} // namespace ReclaimScheduleRules

struct DiskSpace {
    int64_t important = 0; // available for important usage
    int64_t available = 0;
    int64_t total = 0;
    int64_t purgeable() const { return important > available ? important - available : 0; }
    bool operator==(const DiskSpace&) const = default;

    // The volume holding the path; none when its figures cannot be read.
    static std::optional<DiskSpace> current(const std::string& path);
};

namespace ReclaimAlert {

enum class State { low, critical };
std::span<const platform::EnumName<State>> enumNames(State);
// "orvel.reclaim." + the raw value.
std::string identifier(State state);
std::string title(State state);

// None when space is not low.
std::optional<State> state(int64_t free, int64_t total, const ReclaimSettings& settings);
std::string message(int64_t free, int64_t reviewable);
std::string gb(int64_t bytes);
// yyyy-mm-dd of the moment's local day.
std::string dayKey(TimePoint moment);

} // namespace ReclaimAlert

} // namespace orvel::reclaim
