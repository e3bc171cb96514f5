#pragma once
// The Storage page's sentences, worked out apart from the widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/storage_monitor_service.h"
#include "design/orvel_tone.h"
#include "storage/disk_node.h"

namespace orvel::app::StorageTexts {

// "2 folders could not be read (your user may not read them) · 1 protected item …"; empty when both are 0.
std::string notes(const storage::DiskScanResult& result);
// "Starting…" before the first report, else "1.2 GB · 3408 files · 211 folders".
std::string scanStatus(const std::optional<storage::ScanProgress>& progress);
// "Largest in " and the folder's name; the count with the locale's grouping.
std::string legendTitle(const storage::DiskNode& folder);
std::string legendCount(const storage::DiskNode& folder);

// The trend card.
std::string trendSubtitle(const std::vector<StorageMonitorService::Point>& points, std::optional<int64_t> currentFree);
// The used space of the last point minus that of the first point at or after a
// week (604,800 s) before it; none when that point is the last itself.
std::optional<int64_t> weekChange(const std::vector<StorageMonitorService::Point>& points);
// "No change", "+3 GB this week", "−3 GB this week" (U+2212).
std::string changeText(int64_t change);
struct WeekBadge {
    std::string text;
    design::OrvelTone tone;
    std::string symbol;
};
std::optional<WeekBadge> weekBadge(const std::vector<StorageMonitorService::Point>& points);
// The vertical range of the chart: the used bytes padded by a quarter of their
// spread, 1 % of the top or 1 byte, whichever is largest, never below 0.
std::pair<double, double> trendDomain(const std::vector<StorageMonitorService::Point>& points);

} // namespace orvel::app::StorageTexts
