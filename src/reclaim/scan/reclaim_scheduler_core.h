#pragma once
// The scheduler's state and rules without an event loop: settings and the
// last report with their files, the scan state and progress lines, the due
// check and the once-per-state-and-day alert decision. The clock and disk
// figures are passed in, so a test drives it with fake ones.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store_io.h"
#include "reclaim/scan/reclaim_candidate.h"
#include "reclaim/scan/reclaim_settings.h"

namespace orvel::reclaim {

class ReclaimSchedulerCore {
public:
    static constexpr size_t kMaxProgressLines = 6;

    // Reads both files: a missing or broken settings file gives the
    // defaults, a missing or broken report none. Nothing is written; a broken
    // file is set aside by the first save, and one that cannot be read is
    // never written over (platform::WholeFileStore).
    ReclaimSchedulerCore(std::string settingsPath, std::string reportPath);

    // "orvel-reclaim-report.json" in the support folder, or $ORVEL_RECLAIM_REPORT unchanged.
    static std::string defaultReportPath();

    const ReclaimSettings& settings() const { return settings_; }
    // Saves and answers true only when the value differs.
    bool setSettings(const ReclaimSettings& settings);

    const std::optional<ReclaimReport>& lastReport() const { return lastReport_; }
    bool isScanning() const { return scanning_; }
    const std::vector<std::string>& progressLines() const { return progressLines_; }
    bool lastScanWasCancelled() const { return lastScanWasCancelled_; }
    bool notificationsDenied() const { return notificationsDenied_; }
    // Why the last save of the settings or the report failed; nothing once one succeeds.
    const std::optional<std::string>& saveError() const { return saveError_; }
    const std::optional<DiskSpace>& disk() const { return disk_; }
    void setDisk(std::optional<DiskSpace> disk) { disk_ = std::move(disk); }

    std::optional<TimePoint> nextScanDue(TimePoint now) const;
    bool isScanDue(TimePoint now) const;

    // False, changing nothing, while a scan runs.
    bool beginScan();
    // Keeps the newest six lines of the running scan; a line after the end is dropped.
    void addProgress(const std::string& line);
    // A completed scan's report is kept and saved; a cancelled scan's is dropped.
    void finishScan(std::optional<ReclaimReport> report, bool cancelled);

    struct Alert {
        std::string identifier;
        std::string title;
        std::string body;
        bool operator==(const Alert&) const = default;
    };
    // The alert to post now, if any. Deciding to post records the state's
    // day first (and saves the settings), so it is not posted twice a day.
    std::optional<Alert> evaluateAlert(const std::optional<DiskSpace>& figures, TimePoint now);

    // The answer of a switch: on needs the permission; off clears the refusal.
    void setAlertsEnabled(bool on, bool granted);

private:
    void save(platform::WholeFileStore& file, const nlohmann::json& value);

    platform::WholeFileStore settingsFile_;
    platform::WholeFileStore reportFile_;
    std::optional<std::string> saveError_;
    ReclaimSettings settings_;
    std::optional<ReclaimReport> lastReport_;
    bool scanning_ = false;
    std::vector<std::string> progressLines_;
    bool lastScanWasCancelled_ = false;
    bool notificationsDenied_ = false;
    std::optional<DiskSpace> disk_;
};

} // namespace orvel::reclaim
