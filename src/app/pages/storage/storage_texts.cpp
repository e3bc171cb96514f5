/*
 * Turns scan results and recorded storage points into the strings and numbers that widgets
 * display. The functions keep no state and depend on their arguments alone. The trend functions
 * expect points in ascending date order, as they take the last one for the newest. weekBadge()
 * builds on weekChange() for the figure and changeText() for its wording, while trendDomain()
 * supplies the chart's vertical range.
 */
#include "app/pages/storage/storage_texts.h"

#include <algorithm>
#include <cmath>

#include "design/orvel_text.h"
#include "platform/formatters.h"

namespace orvel::app::StorageTexts {

std::string notes(const storage::DiskScanResult& result) {
    std::vector<std::string> parts;
    if (result.unreadableCount >= 1)
        parts.push_back(platform::plural(result.unreadableCount, "folder") +
                        " could not be read (your user may not read them)");
    if (result.protectedSkipped >= 1)
        parts.push_back(platform::plural(result.protectedSkipped, "protected item") +
                        " (keys, password stores) skipped");
    std::string out;
    // The separator goes in only once there is text before it, so a single note stands without
    // one.
    for (const auto& part : parts) out += (out.empty() ? "" : " · ") + part;
    return out;
}

std::string scanStatus(const std::optional<storage::ScanProgress>& progress) {
    if (!progress) return "Starting…";
    return platform::byteCountFile(progress->bytes) + " · " + std::to_string(progress->files) + " files · " +
           std::to_string(progress->directories) + " folders";
}

std::string legendTitle(const storage::DiskNode& folder) {
    return "Largest in " + std::string(folder.name());
}

// Counts the folder's direct children, not what lies deeper.
std::string legendCount(const storage::DiskNode& folder) {
    return design::OrvelText::count(static_cast<int64_t>(folder.children.size()), "item");
}

// Recorded points take precedence over currentFree. The number of points is shown as days, which
// holds as long as there is one point per day.
std::string trendSubtitle(const std::vector<StorageMonitorService::Point>& points, std::optional<int64_t> currentFree) {
    if (!points.empty())
        return design::OrvelText::bytes(points.back().usedBytes) + " used · " +
               design::OrvelText::count(static_cast<int64_t>(points.size()), "day") + " recorded";
    if (!currentFree) return "Used space on this computer";
    return design::OrvelText::bytes(*currentFree) + " free now";
}

std::optional<int64_t> weekChange(const std::vector<StorageMonitorService::Point>& points) {
    if (points.empty()) return std::nullopt;
    const auto& last = points.back();
    const auto cutoff = last.date - std::chrono::seconds(604'800);
    // With points on days 1, 5 and 10, the cutoff is day 3, so day 10 is compared with day 5. A
    // shorter history is compared with its first point.
    auto first = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.date >= cutoff; });
    if (first == points.end() || !(first->date < last.date)) return std::nullopt;
    // Saturating: only a hand-edited history holds values this far apart.
    __int128 change = static_cast<__int128>(last.usedBytes) - first->usedBytes;
    if (change > INT64_MAX) return INT64_MAX;
    // Stops at -INT64_MAX, not INT64_MIN, so the result can be negated without overflow.
    if (change < -INT64_MAX) return -INT64_MAX;
    return static_cast<int64_t>(change);
}

std::string changeText(int64_t change) {
    if (change == 0) return "No change";
    if (change > 0) return "+" + design::OrvelText::bytes(change) + " this week";
    // The sign is written separately and bytes() gets the magnitude. INT64_MIN has no positive
    // counterpart, so it is replaced before the negation.
    return "\u2212" + design::OrvelText::bytes(change == INT64_MIN ? INT64_MAX : -change) + " this week";
}

std::optional<WeekBadge> weekBadge(const std::vector<StorageMonitorService::Point>& points) {
    if (points.size() < 2) return std::nullopt;
    auto change = weekChange(points);
    if (!change) return std::nullopt;
    // Growth in used space gets the warning tone; a drop or no change gets the other.
    if (*change > 0) return WeekBadge{changeText(*change), design::OrvelTone::warn, "arrow.up.right"};
    return WeekBadge{changeText(*change), design::OrvelTone::ok, "arrow.down.right"};
}

std::pair<double, double> trendDomain(const std::vector<StorageMonitorService::Point>& points) {
    double lo = 0;
    double hi = 1;
    if (!points.empty()) {
        lo = hi = static_cast<double>(points.front().usedBytes);
        for (const auto& p : points) {
            lo = std::min(lo, static_cast<double>(p.usedBytes));
            hi = std::max(hi, static_cast<double>(p.usedBytes));
        }
    }
    // Values of 100 and 300 are padded by 50, giving 50 to 350. A flat series at 200 has no
    // spread, so 1 percent applies and gives 198 to 202. The last term keeps the range open when
    // all values are 0.
    const double pad = std::max({(hi - lo) * 0.25, hi * 0.01, 1.0});
    double bottom = std::max(lo - pad, 0.0);
    double top = hi + pad;
    // A hand-edited history with negative values could put the top below the bottom.
    if (!(top > bottom)) top = bottom + 1;
    return {bottom, top};
}

} // namespace orvel::app::StorageTexts
