/*
 * Turns scanned apps into what an uninstall view shows and hands on: a filtered, sorted list, a
 * receipt of removable paths, and the wording around them. The list goes through filterApps, which
 * keeps apps by query and disuse and passes them to sortApps. For one app, receiptLines builds the
 * lines, startingTicks picks the first ticks and toggleChecked changes them. Totals and the final
 * paths are then drawn from lines and ticks through checkedLines. The functions keep no state
 * between calls and remove nothing themselves, so callers hold the tick list and pass it back each
 * time.
 */
#include "apps/apps_logic.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/regex.h"
#include "platform/shell_word.h"
#include "platform/text.h"

namespace orvel::apps::AppsLogic {

namespace {

constexpr int64_t kDay = 86400;

int64_t secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

bool contains(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

// Labels are compared exactly, and one not listed here falls under support files. Rewording either
// label where a leftover is made would move its line to that group.
LineGroup groupOf(const std::string& label) {
    if (label == "Installer") return LineGroup::installer;
    if (label == "Shared app data") return LineGroup::shared;
    return LineGroup::support;
}

} // namespace

const std::string& groupTitle(LineGroup group) {
    static const std::map<LineGroup, std::string> titles{{LineGroup::application, "Application"},
                                                         {LineGroup::support, "Support files"},
                                                         {LineGroup::shared, "Shared containers"},
                                                         {LineGroup::installer, "Matching installers"}};
    // Static because the function returns a reference; a local string would be gone by the time
    // the caller reads it.
    static const std::string none;
    const auto found = titles.find(group);
    return found == titles.end() ? none : found->second;
}

bool matchesQuery(const InstalledApp& app, const std::string& query) {
    const std::string wanted = platform::Text::lowercased(platform::Text::trimmed(query, false));
    if (wanted.empty()) return true;
    // The fields are joined by spaces, so a query can run across two of them: "notes /opt" finds
    // the app "Notes" at "/opt/Notes.AppImage".
    const std::string haystack = platform::Text::lowercased(app.name + " " + app.path + " " + app.version.value_or("") +
                                                            " " + app.bundleId.value_or(""));
    return haystack.find(wanted) != std::string::npos;
}

std::vector<InstalledApp> filterApps(const std::vector<InstalledApp>& apps, const std::string& query, bool onlyUnused,
                                     int unusedDays, AppSort sort, TimePoint now) {
    std::vector<InstalledApp> kept;
    for (const auto& app : apps)
        if (matchesQuery(app, query) && (!onlyUnused || isUnused(app.lastUsedAt, unusedDays, now))) kept.push_back(app);
    return sortApps(std::move(kept), sort);
}

std::vector<InstalledApp> sortApps(std::vector<InstalledApp> apps, AppSort by) {
    std::stable_sort(apps.begin(), apps.end(), [by](const InstalledApp& a, const InstalledApp& b) {
        if (by == AppSort::size && a.sizeBytes != b.sizeBytes) return a.sizeBytes > b.sizeBytes;
        if (by == AppSort::lastOpened) {
            // An app without a date counts as opened at the clock's epoch, so it comes before
            // those opened since. Equal dates, like equal sizes, fall through to name and then
            // path.
            const TimePoint never{};
            const TimePoint first = a.lastUsedAt.value_or(never), second = b.lastUsedAt.value_or(never);
            if (first != second) return first < second;
        }
        if (int order = platform::Text::compareLocalizedCaseInsensitive(a.name, b.name); order != 0) return order < 0;
        return a.path < b.path;
    });
    return apps;
}

// An app with no recorded use counts as unused. The limit is at least one day and must be
// exceeded: with 30 days, exactly 2592000 seconds is still in use and one more is not.
bool isUnused(const std::optional<TimePoint>& lastUsedAt, int days, TimePoint now) {
    if (!lastUsedAt) return true;
    return secondsBetween(*lastUsedAt, now) > int64_t(std::max(days, 1)) * kDay;
}

std::string lastUsedShort(const std::optional<TimePoint>& date, TimePoint now, const std::string& timeZone) {
    if (!date) return "Not recorded";
    const int64_t seconds = secondsBetween(*date, now);
    // Rounded down, also for a date in the future.
    const int64_t days = seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
    // Days are full 24-hour spans, not calendar dates: an app opened at 23:00 and looked at by
    // 01:00 still says "Today", and 172799 seconds gives 1, "Yesterday". Future dates are zero or
    // negative here and also end as "Today".
    if (days <= 0) return "Today";
    if (days == 1) return "Yesterday";
    if (days <= 30) return std::to_string(days) + " days ago";
    return platform::formatDateTime(*date, platform::DateStyle::medium, platform::DateStyle::none, timeZone);
}

std::vector<ReceiptLine> receiptLines(const InstalledApp& app, const std::vector<AppLeftover>& leftovers) {
    std::vector<ReceiptLine> lines{{app.path, "Application", app.sizeBytes, LineGroup::application}};
    // Starting with the app's own path keeps a leftover that repeats it from being listed and
    // counted twice. Among repeated leftovers the first one's label and size win.
    std::vector<std::string> seen{app.path};
    for (const auto& leftover : leftovers) {
        if (contains(seen, leftover.path)) continue;
        seen.push_back(leftover.path);
        lines.push_back({leftover.path, leftover.label, leftover.sizeBytes, groupOf(leftover.label)});
    }
    return lines;
}

// The result follows the order of the lines, not of the ticks, and a ticked path that has no line
// is dropped. Removal therefore never includes a path the receipt doesn't show.
std::vector<ReceiptLine> checkedLines(const std::vector<ReceiptLine>& lines, const std::vector<std::string>& checked) {
    std::vector<ReceiptLine> ticked;
    for (const auto& line : lines)
        if (contains(checked, line.path)) ticked.push_back(line);
    return ticked;
}

int64_t selectedBytes(const std::vector<ReceiptLine>& lines, const std::vector<std::string>& checked) {
    int64_t total = 0;
    for (const auto& line : checkedLines(lines, checked)) total += std::max<int64_t>(line.sizeBytes, 0);
    return total;
}

std::map<LineGroup, GroupTotal> groupTotals(const std::vector<ReceiptLine>& lines,
                                            const std::vector<std::string>& checked) {
    std::map<LineGroup, GroupTotal> totals;
    // Every group gets an entry, so one with nothing ticked reads as zero instead of being absent.
    for (LineGroup group : platform::all<LineGroup>()) totals[group] = {};
    for (const auto& line : checkedLines(lines, checked)) {
        totals[line.group].count += 1;
        totals[line.group].bytes += std::max<int64_t>(line.sizeBytes, 0);
    }
    return totals;
}

std::vector<std::string> pathsToRemove(const std::vector<ReceiptLine>& lines, const std::vector<std::string>& checked,
                                       const std::optional<AppLock>& lock) {
    // Any lock blocks removal, a running app's included, though defaultChecked still ticks that
    // app's lines. The ticks can thus stand while the app runs and take effect once the caller
    // passes no lock.
    if (lock) return {};
    std::vector<std::string> paths;
    for (const auto& line : checkedLines(lines, checked)) paths.push_back(line.path);
    return paths;
}

std::vector<std::string> toggleChecked(std::vector<std::string> checked, const std::string& path) {
    if (!contains(checked, path)) {
        checked.push_back(path);
        return checked;
    }
    std::erase(checked, path);
    return checked;
}

std::vector<std::string> defaultChecked(const std::vector<ReceiptLine>& lines, const std::optional<AppLock>& lock) {
    if (lock == AppLock::system) return {};
    std::vector<std::string> paths;
    for (const auto& line : lines) paths.push_back(line.path);
    return paths;
}

std::vector<std::string> startingTicks(const InstalledApp& app, const std::vector<ReceiptLine>& lines) {
    auto ticks = defaultChecked(lines, lockReason(app));
    if (app.kind != AppKind::flatpak) return ticks;
    // Only Flatpak removes the app; while it stays installed it would keep
    // running without its settings, so its own data starts unticked.
    const std::string data = app.bundleId ? "/.var/app/" + *app.bundleId : std::string();
    // The data folder is known by its ending: id "org.a.Notes" unticks
    // "/home/u/.var/app/org.a.Notes". The empty check matters because every path ends with an
    // empty string, so an app without an id would lose all its ticks.
    std::erase_if(ticks,
                  [&](const std::string& path) { return path == app.path || (!data.empty() && path.ends_with(data)); });
    return ticks;
}

std::optional<std::string> uninstallCommand(const InstalledApp& app) {
    if (app.kind != AppKind::flatpak || !app.bundleId) return std::nullopt;
    // "--" ends the options: an id is never read as one.
    return "flatpak uninstall --user -- " + platform::shellWord(*app.bundleId);
}

// System wins over running when both hold. An unknown running state does not lock.
std::optional<AppLock> lockReason(const InstalledApp& app) {
    if (app.system) return AppLock::system;
    if (app.running == true) return AppLock::running;
    return std::nullopt;
}

std::string runningLabel(const std::optional<bool>& running) {
    if (!running) return "Not reported";
    return *running ? "Yes" : "No";
}

Summary removalSummary(const std::string& app, int removed, int failed) {
    if (removed == 0)
        return {Tone::danger, "Nothing was moved to Trash for " + app + ". " + platform::plural(failed, "item") +
                                  " could not be moved."};
    std::string message = "Moved " + platform::plural(removed, "item") + " to Trash for " + app + ".";
    if (failed <= 0) return {Tone::success, message};
    return {Tone::warning, message + " " + std::to_string(failed) + " could not be moved."};
}

bool installerMatches(const std::string& appName, const std::string& filename) {
    static const std::array<const char*, 8> generic{"setup", "install", "installer", "update",
                                                    "app",   "code",    "preview",   "archive"};
    const std::string lower = platform::Text::lowercased(appName);
    std::string key;
    for (char c : lower)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    // The key only decides whether the name is distinctive enough to search for. Only ASCII
    // letters and digits count, so "Zed 2" gives "zed2", four characters, and matches no file.
    if (key.size() < 5) return false;
    if (std::find(generic.begin(), generic.end(), key) != generic.end()) return false;

    const size_t dot = filename.rfind('.');
    // Only the last extension goes: "notepad-1.2.dmg" becomes "notepad-1.2". A name whose only dot
    // comes first is kept whole.
    const std::string stem =
        platform::Text::lowercased(dot == std::string::npos || dot == 0 ? filename : filename.substr(0, dot));
    std::string body;
    bool inSeparators = false;
    for (char c : lower) {
        const bool separator = c == ' ' || c == '_' || c == '-';
        if (separator) {
            // A run of separators becomes one optional run, so "Orbit Notes" gives "orbit[
            // _-]*notes" and finds "orbitnotes", "orbit-notes" and "orbit_notes".
            if (!inSeparators) body += "[ _-]*";
            inSeparators = true;
            continue;
        }
        inSeparators = false;
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || byte >= 0x80) {
            body += c; // bytes of a non-ASCII character are never syntax
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x{%02x}", byte);
            body += escaped;
        } else {
            // A backslash makes ASCII punctuation literal: "notepad++" becomes "notepad\+\+",
            // where bare plus signs would be read as repetition.
            body += '\\';
            body += c;
        }
    }
    try {
        // The name must open the stem and be followed by a separator, a dot, a digit or the end:
        // "orbitnotes2" matches "Orbit Notes", "orbitnotesplus" does not.
        const auto pattern = platform::Regex::compile("^" + body + "(?:[ _.-]|$|\\d)",
                                                      platform::Regex::Options{.caseInsensitive = true});
        // Any outcome but a match, such as a search that runs out of its 100 milliseconds, counts
        // as no installer, so a doubtful file isn't offered for removal.
        return pattern.search(stem, std::chrono::milliseconds(100)) == platform::MatchOutcome::matched;
    } catch (const platform::RegexError&) {
        return false;
    }
}

} // namespace orvel::apps::AppsLogic
