/*
 * Keeps the scheduler's settings and last report in memory, backed by two JSON files, and decides
 * from them when to scan and when to alert. The constructor loads both files; from then on memory
 * leads, and setSettings and finishScan write changes out through save. A scan goes through
 * beginScan, then addProgress for its lines, then finishScan, whose report feeds both the next due
 * time and the alert. evaluateAlert reads the settings and that report, and records its own
 * decision through setSettings.
 */
#include "reclaim/scan/reclaim_scheduler_core.h"

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/saturating.h"
#include "platform/store_io.h"

namespace orvel::reclaim {

namespace {

// A decoder that throws a std::exception marks the store damaged and yields nothing, so content it
// refuses does not stop the constructor.
template <class T>
std::optional<T> load(platform::WholeFileStore& file, T (*decode)(const nlohmann::json&)) {
    auto json = file.read();
    if (!json) return std::nullopt;
    try {
        return decode(*json);
    } catch (const std::exception&) {
        file.damaged();
        return std::nullopt;
    }
}

} // namespace

ReclaimSchedulerCore::ReclaimSchedulerCore(std::string settingsPath, std::string reportPath)
    : settingsFile_(std::move(settingsPath), platform::AsideNaming::secondsUuid6),
      reportFile_(std::move(reportPath), platform::AsideNaming::secondsUuid6) {
    settings_ = load(settingsFile_, settingsFromJson).value_or(ReclaimSettings());
    lastReport_ = load(reportFile_, reportFromJson);
}

std::string ReclaimSchedulerCore::defaultReportPath() {
    return platform::AppPaths::storePath("ORVEL_RECLAIM_REPORT", "orvel-reclaim-report.json",
                                         platform::TildeExpansion::none);
}

void ReclaimSchedulerCore::save(platform::WholeFileStore& file, const nlohmann::json& value) {
    // The value in memory stays current either way; the next change saves again.
    try {
        file.write(value, {.pretty = true, .escapeSlashes = true});
        saveError_.reset();
    } catch (const std::exception& error) {
        saveError_ = error.what();
    }
}

bool ReclaimSchedulerCore::setSettings(const ReclaimSettings& settings) {
    if (settings == settings_) return false;
    settings_ = settings;
    save(settingsFile_, toJson(settings_));
    return true;
}

std::optional<TimePoint> ReclaimSchedulerCore::nextScanDue(TimePoint now) const {
    std::optional<TimePoint> last;
    if (lastReport_) last = lastReport_->scannedAt;
    return ReclaimScheduleRules::nextScanDue(settings_.schedule, last, now);
}

bool ReclaimSchedulerCore::isScanDue(TimePoint now) const {
    auto due = nextScanDue(now);
    // The equal case must count as due: without a report nextScanDue answers now itself, and a
    // strict comparison would never let the first scan start.
    return due && *due <= now;
}

bool ReclaimSchedulerCore::beginScan() {
    if (scanning_) return false;
    scanning_ = true;
    lastScanWasCancelled_ = false;
    progressLines_.clear();
    return true;
}

void ReclaimSchedulerCore::addProgress(const std::string& line) {
    if (!scanning_) return;
    progressLines_.push_back(line);
    // Holding six lines, a seventh erases exactly the oldest one.
    if (progressLines_.size() > kMaxProgressLines)
        progressLines_.erase(progressLines_.begin(), progressLines_.end() - kMaxProgressLines);
}

void ReclaimSchedulerCore::finishScan(std::optional<ReclaimReport> report, bool cancelled) {
    scanning_ = false;
    // A scan that was cancelled or brought no report leaves the earlier report and its file alone,
    // so the due time still counts from the last completed scan.
    if (cancelled || !report) {
        lastScanWasCancelled_ = cancelled;
        return;
    }
    lastReport_ = std::move(report);
    save(reportFile_, toJson(*lastReport_));
}

std::optional<ReclaimSchedulerCore::Alert> ReclaimSchedulerCore::evaluateAlert(const std::optional<DiskSpace>& figures,
                                                                               TimePoint now) {
    if (!settings_.alertsEnabled || !lastReport_ || !figures) return std::nullopt;
    auto state = ReclaimAlert::state(figures->important, figures->total, settings_);
    if (!state) return std::nullopt;
    int64_t reviewable = platform::saturatingAdd(lastReport_->reclaimableBytes(ReclaimRisk::safe),
                                                 lastReport_->reclaimableBytes(ReclaimRisk::review));
    if (reviewable < 1) return std::nullopt;
    std::string day = ReclaimAlert::dayKey(now);
    std::string key(platform::rawValue(*state));
    auto it = settings_.lastAlertDay.find(key);
    // Low and critical have separate entries: a disk that slips from low to critical within one
    // day gives two alerts, a second low that day none.
    if (it != settings_.lastAlertDay.end() && it->second == day) return std::nullopt;
    ReclaimSettings changed = settings_;
    changed.lastAlertDay[key] = day;
    setSettings(changed);
    return Alert{ReclaimAlert::identifier(*state), ReclaimAlert::title(*state),
                 ReclaimAlert::message(figures->important, reviewable)};
}

void ReclaimSchedulerCore::setAlertsEnabled(bool on, bool granted) {
    ReclaimSettings changed = settings_;
    if (on) {
        // A refusal while alerts are already off changes only this flag; the settings then compare
        // equal and nothing is written.
        notificationsDenied_ = !granted;
        changed.alertsEnabled = granted;
    } else {
        notificationsDenied_ = false;
        changed.alertsEnabled = false;
    }
    setSettings(changed);
}

} // namespace orvel::reclaim
