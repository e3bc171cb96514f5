#pragma once
// The rules of the Apps page that are no matter of layout: which apps a
// search and the unused filter keep and in which order, the short last-used
// text, an app's removal lines and their ticks, totals, the lock, and the
// sentence reporting a removal. Pure functions over values.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/installed_app.h"

namespace orvel::apps::AppsLogic {

enum class Tone { success, warning, danger };

struct Summary {
    Tone tone = Tone::danger;
    std::string message;
    bool operator==(const Summary&) const = default;
};

struct GroupTotal {
    int count = 0;
    int64_t bytes = 0;
    bool operator==(const GroupTotal&) const = default;
};

// The title shown above a group's lines.
const std::string& groupTitle(LineGroup group);

bool matchesQuery(const InstalledApp& app, const std::string& query);
std::vector<InstalledApp> filterApps(const std::vector<InstalledApp>& apps, const std::string& query, bool onlyUnused,
                                     int unusedDays, AppSort sort, TimePoint now);
std::vector<InstalledApp> sortApps(std::vector<InstalledApp> apps, AppSort by);
bool isUnused(const std::optional<TimePoint>& lastUsedAt, int days, TimePoint now);
// `timeZone` (empty: the user's) is where an older date is written.
std::string lastUsedShort(const std::optional<TimePoint>& date, TimePoint now, const std::string& timeZone = "");
std::vector<ReceiptLine> receiptLines(const InstalledApp& app, const std::vector<AppLeftover>& leftovers);
std::vector<ReceiptLine> checkedLines(const std::vector<ReceiptLine>& lines, const std::vector<std::string>& checked);
int64_t selectedBytes(const std::vector<ReceiptLine>& lines, const std::vector<std::string>& checked);
std::map<LineGroup, GroupTotal> groupTotals(const std::vector<ReceiptLine>& lines,
                                            const std::vector<std::string>& checked);
std::vector<std::string> pathsToRemove(const std::vector<ReceiptLine>& lines, const std::vector<std::string>& checked,
                                       const std::optional<AppLock>& lock);
std::vector<std::string> toggleChecked(std::vector<std::string> checked, const std::string& path);
std::vector<std::string> defaultChecked(const std::vector<ReceiptLine>& lines, const std::optional<AppLock>& lock);
// The ticks an app's lines start with: defaultChecked under the app's lock,
// less, for a Flatpak app, the app itself (only Flatpak removes it) and its
// own data in ~/.var/app (the app stays installed until that command runs).
std::vector<std::string> startingTicks(const InstalledApp& app, const std::vector<ReceiptLine>& lines);
std::optional<AppLock> lockReason(const InstalledApp& app);
// The command that removes a Flatpak app, shown to copy and never run:
// "flatpak uninstall --user -- ID", the id quoted for a shell where it needs
// it; none for other apps.
std::optional<std::string> uninstallCommand(const InstalledApp& app);
std::string runningLabel(const std::optional<bool>& running);
Summary removalSummary(const std::string& app, int removed, int failed);

// Whether a file name looks like an installer of the named app: it starts
// with the name (spaces, "_" and "-" between words optional and
// interchangeable) followed by a separator, a digit or its end.
bool installerMatches(const std::string& appName, const std::string& filename);

} // namespace orvel::apps::AppsLogic
