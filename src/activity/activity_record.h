#pragma once
// One entry of the activity journal and the values that classify it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/enum_text.h"

namespace orvel::activity {

enum class ActivityKind {
    transfer,
    transferFailed,
    revert,
    cleanup,
    appRemoval,
    vaultChange,
    scan,
    verification,
    spaceReclaimed,
    deviceBackup,
};

std::span<const platform::EnumName<ActivityKind>> enumNames(ActivityKind);
std::string_view label(ActivityKind kind);
bool isCopy(ActivityKind kind);

enum class ActivityResult { ok, partial, failed, cancelled };

std::span<const platform::EnumName<ActivityResult>> enumNames(ActivityResult);
std::string_view label(ActivityResult result);

struct Reversible {
    struct Args {
        std::vector<std::string> ids;
        bool operator==(const Args&) const = default;
    };
    std::string action;
    Args args;
    bool operator==(const Reversible&) const = default;
};

// Timestamps are fixed-width UTC text, so comparing the text orders by time.
namespace ActivityDates {
std::string string(std::chrono::system_clock::time_point date);
std::optional<std::chrono::system_clock::time_point> date(std::string_view text);
} // namespace ActivityDates

struct ActivityRecord {
    static constexpr size_t detailLimit = 2000;

    ActivityRecord() = default;
    // Clamps negative counts to 0 and cuts the detail to 2000 characters.
    ActivityRecord(std::string id, std::string at, ActivityKind kind, int64_t items, int64_t bytes,
                   std::optional<std::string> source, std::optional<std::string> destination, ActivityResult result,
                   std::string detail, std::optional<Reversible> reversible = std::nullopt);

    std::string id;
    std::string at;
    ActivityKind kind = ActivityKind::transfer;
    int64_t items = 0;
    int64_t bytes = 0;
    std::optional<std::string> source;
    std::optional<std::string> destination;
    ActivityResult result = ActivityResult::ok;
    std::string detail;
    std::optional<Reversible> reversible;

    std::optional<std::chrono::system_clock::time_point> date() const { return ActivityDates::date(at); }

    bool operator==(const ActivityRecord&) const = default;
};

struct NewActivity {
    ActivityKind kind = ActivityKind::transfer;
    int64_t items = 0;
    int64_t bytes = 0;
    std::optional<std::string> source;
    std::optional<std::string> destination;
    ActivityResult result = ActivityResult::ok;
    std::string detail;
    std::optional<Reversible> reversible;
};

nlohmann::json toJson(const ActivityRecord& record);
// None when a required key is missing or of the wrong type; optional keys are forgiving.
std::optional<ActivityRecord> recordFromJson(const nlohmann::json& object);

} // namespace orvel::activity
