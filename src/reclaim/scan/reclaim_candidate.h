#pragma once
// The values every reclaim detector speaks: a candidate (one proposed clean-up
// item), the input and output of one detector run, and the merged report of a
// scan with its JSON record form. Plain values, safe to copy between threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/cancel_flag.h"
#include "platform/enum_text.h"
#include "platform/error.h"
#include "platform/saturating.h"

namespace orvel::reclaim {

using TimePoint = std::chrono::system_clock::time_point;

// Ordered: safe < review < careful.
enum class ReclaimRisk { safe, review, careful };
enum class ReclaimCategory {
    developer,
    caches,
    logs,
    downloads,
    iosBackups,
    iosUpdates,
    mail,
    trash,
    snapshots,
    largeFiles,
    apps,
    media,
    other
};
// The first three are carried out by the executor; the last two only inform.
enum class ReclaimAction { moveToTrash, deleteCacheContents, emptyTrash, systemCommand, reportOnly };

// Stored texts, read and written with platform::rawValue / fromRaw / all.
std::span<const platform::EnumName<ReclaimRisk>> enumNames(ReclaimRisk);
std::span<const platform::EnumName<ReclaimCategory>> enumNames(ReclaimCategory);
std::span<const platform::EnumName<ReclaimAction>> enumNames(ReclaimAction);

bool isRemovable(ReclaimAction action);

struct ReclaimCandidate {
    std::string id; // unique within a report
    std::string title;
    std::string summary;
    std::string consequence;
    std::vector<std::string> paths; // absolute; may be empty for information only
    int64_t bytes = 0;              // allocated bytes on disk where files are measured
    std::optional<int64_t> itemCount;
    ReclaimRisk risk = ReclaimRisk::safe;
    ReclaimCategory category = ReclaimCategory::other;
    ReclaimAction action = ReclaimAction::reportOnly;
    bool regenerates = false;
    std::optional<std::string> regenerationNote;
    std::vector<std::string> evidence;
    std::optional<TimePoint> lastUsed;
    std::optional<std::string> commandPreview;  // shown to copy, never run
    std::optional<std::string> requiresAppQuit; // the application that must not be running

    bool isRemovableByOrvel() const { return isRemovable(action); }
    bool operator==(const ReclaimCandidate&) const = default;
};

// The input of one detector run; one context is shared by all detectors of a scan.
struct ReclaimContext {
    std::string home;
    std::vector<std::string> protectedPaths;
    TimePoint now;
    // Asked from any thread, many times per scan.
    platform::CancelFlag cancel;
    // The vault's folder: nothing at, inside or containing it is ever offered.
    std::optional<std::string> vaultPath;

    bool cancelled() const { return cancel.isCancelled(); }
};

struct DetectorResult {
    std::vector<ReclaimCandidate> candidates;
    std::vector<std::string> denied; // paths the system refused to let the detector read
    std::vector<std::string> notes;
    bool operator==(const DetectorResult&) const = default;
};

struct ReclaimReport {
    TimePoint scannedAt;
    std::vector<ReclaimCandidate> candidates;
    std::vector<std::string> denied;
    std::vector<std::string> notes;
    std::vector<std::string> detectorsRun;
    double seconds = 0;

    // Removable candidates of that risk.
    int64_t reclaimableBytes(ReclaimRisk risk) const;
    // Every candidate of that risk, whatever its action.
    int64_t bytes(ReclaimRisk risk) const;
    int64_t totalBytes() const;
    bool operator==(const ReclaimReport&) const = default;
};

// A record that does not have the required shape.
class RecordDecodeError : public Error {
public:
    using Error::Error;
};

// Dates are UTC ISO 8601 to the second; absent optionals are left out.
nlohmann::json toJson(const ReclaimCandidate& candidate);
nlohmann::json toJson(const ReclaimReport& report);
// Strict: a missing key, a wrong type or an unknown raw value throws
// RecordDecodeError; one bad candidate fails the whole report.
ReclaimCandidate candidateFromJson(const nlohmann::json& record);
ReclaimReport reportFromJson(const nlohmann::json& record);

using platform::saturatingAdd;

} // namespace orvel::reclaim
