/*
 * Finds large applications that have not been used for a set number of days and reports them
 * without offering to delete them. run searches the application folders for bundles and AppImages,
 * then hands the same deadline, cutoff, result and unjudged tally to flatpaks and snaps. Those two
 * run the package manager's list command, parse its text and pass the apps to judgePackagedApp. An
 * app becomes a candidate when its last use lies before the cutoff and its size reaches the
 * minimum. One without a date is only counted, and that count closes the notes.
 */
#include "reclaim/system/unused_apps_detector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/shell_word.h"
#include "platform/text.h"
#include "platform/tree_measure.h"

namespace orvel::reclaim {

namespace {

bool isApp(const std::string& path) {
    // Compared in lower case, so "Tool.AppImage" is recognised as well as "tool.appimage".
    const std::string ext = platform::lowerExtension(platform::lastComponent(path));
    return ext == "app" || ext == "appimage";
}

// "1.2 GB", "345,6 MB", "512 bytes": flatpak's decimal units.
std::optional<int64_t> parseSize(std::string text) {
    // C2 A0 is the UTF-8 no-break space. Each pass turns two bytes into one plain space, so the
    // loop ends, and the split below needs to know only one separator.
    for (size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;) text.replace(at, 2, " ");
    const size_t space = text.find(' ');
    if (space == std::string::npos) return std::nullopt;
    std::string number = text.substr(0, space);
    // A decimal comma becomes a point for strtod: "1,5 GB" gives 1.5 times 1e9, or 1,500,000,000
    // bytes. A number with both marks, such as "1.234,5", turns into "1.234.5" and is refused
    // below because strtod stops at the second point.
    std::replace(number.begin(), number.end(), ',', '.');
    const std::string unit = text.substr(space + 1);
    static const std::map<std::string, double> units{{"bytes", 1}, {"byte", 1}, {"kB", 1e3},
                                                     {"MB", 1e6},  {"GB", 1e9}, {"TB", 1e12}};
    const auto found = units.find(unit);
    if (found == units.end() || number.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // The whole number must be consumed. Writing !(value >= 0) refuses NaN along with negatives,
    // and the 9e18 bound keeps the product below the int64_t maximum of about 9.22e18, beyond
    // which the cast would be undefined.
    if (end != number.c_str() + number.size() || !(value >= 0) || value * found->second > 9e18) return std::nullopt;
    return static_cast<int64_t>(value * found->second);
}

// The newest access time of a file in the folder, within the deadline. Only
// files count: listing a folder (as this walk does) renews its own access time.
std::optional<TimePoint> newestAccess(const std::string& folder, Deadline deadline) {
    // Gives nothing when no file supplies an access time, for example when the folder does not
    // exist; the caller then leaves the app unjudged instead of calling it unused.
    return platform::measureFiles(folder,
                                  {.hardLinks = platform::HardLinks::eachName,
                                   .stop = [&](int64_t) { return std::chrono::steady_clock::now() >= deadline; },
                                   .pollEvery = 64})
        .newestAccess;
}

} // namespace

namespace {

// An app a package manager installed: shown with the command that removes it,
// never run. Last use is the newest access in the app's own data folder,
// which it writes while it runs; no such date leaves it unjudged.
struct PackagedApp {
    // Carries a prefix for its source, "app:flatpak:" or "app:snap:", so the same app name from
    // two package managers gives two different candidate ids.
    std::string id;
    std::string name;
    int64_t bytes = 0;
    // Shown in brackets after the size in the evidence, to tell the reader where the figure comes
    // from.
    std::string sizeSource;
    // Walked for the last use only; its size is not part of bytes.
    std::string dataFolder;
    // Becomes the candidate's path, so it names the installed app and not the data folder.
    std::string installed;
    // Text for the user to copy, which is why the callers quote the app's name with shellWord.
    std::string command;
    // Closing sentence of the consequence: what can be restored and what stays behind.
    std::string reinstall;
};

// False when the deadline passed and the caller should stop.
bool judgePackagedApp(const PackagedApp& app, const SystemDetectorConfig& config, const ReclaimContext& context,
                      Deadline deadline, TimePoint cutoff, DetectorResult& result, int64_t& unjudged) {
    // Checked before the size, so a spent budget ends the list even when the remaining apps are
    // small. Assigning the notes instead of appending leaves a single stop note when the bundle
    // loop in run has already written one.
    if (std::chrono::steady_clock::now() >= deadline) {
        result.notes = {SysFS::stopNote(StopReason::timeBudget, "apps")};
        return false;
    }
    // The package manager or the package file already gave the size, so small apps cost no walk
    // and do not raise the unjudged tally.
    if (app.bytes < config.unusedAppMinBytes) return true; // known without a walk
    const auto lastUsed = newestAccess(app.dataFolder, deadline);
    if (!lastUsed) {
        ++unjudged;
        return true;
    }
    // A last use exactly at the cutoff still counts as recent. True here means only "go on with
    // the next app", not that a candidate was added.
    if (!(*lastUsed < cutoff)) return true;
    const std::string size = platform::byteCountFile(app.bytes);
    ReclaimCandidate c;
    c.id = app.id;
    c.title = app.name;
    c.summary = app.name + " takes " + size + " and the system has no record of you opening it in the last " +
                std::to_string(config.unusedAppDays) +
                " days. That date can be wrong (for example for apps that keep no data), so you decide.";
    c.consequence = "Information only. To remove it, run `" + app.command + "` yourself. " + app.reinstall;
    c.paths = {app.installed};
    c.bytes = app.bytes;
    c.risk = ReclaimRisk::review;
    c.category = ReclaimCategory::apps;
    c.action = ReclaimAction::reportOnly;
    c.evidence = {"App size: " + size + " (" + app.sizeSource + ")",
                  "Newest access in " + SysFS::homeShown(app.dataFolder, context.home) + ": " +
                      Fmt::ago(*lastUsed, context.now),
                  "Suggested command (not run by Orvel): " + app.command};
    c.lastUsed = lastUsed;
    result.candidates.push_back(std::move(c));
    return true;
}

// Reads only the application and size columns, the two that parseFlatpakList expects. Without a
// runner, after a cancel, or when the command does not start, times out or fails, it adds nothing
// and leaves no note, so a machine without Flatpak shows no error.
void flatpaks(const SystemDetectorConfig& config, const ReclaimContext& context, Deadline deadline, TimePoint cutoff,
              DetectorResult& result, int64_t& unjudged) {
    if (!config.runner || context.cancelled()) return;
    const auto output = config.runner->run("/usr/bin/flatpak", {"list", "--app", "--columns=application,size"}, 20);
    if (!output.launched || output.timedOut || output.status != 0) return;
    for (const auto& app : UnusedAppsDetector::parseFlatpakList(output.stdout)) {
        // Prefers the per-user installation and falls back to the system-wide one, whose path is
        // used without checking that it exists.
        std::string installed = sub(context.home, ".local/share/flatpak/app/" + app.id);
        if (!platform::lexists(installed)) installed = "/var/lib/flatpak/app/" + app.id;
        const PackagedApp packaged{
            "app:flatpak:" + app.id,
            app.id,
            app.bytes,
            "as Flatpak reports it",
            sub(context.home, ".var/app/" + app.id),
            installed,
            "flatpak uninstall " + platform::shellWord(app.id),
            "Flatpak can install it again; its data in ~/.var/app stays unless you remove that too."};
        if (!judgePackagedApp(packaged, config, context, deadline, cutoff, result, unjudged)) return;
    }
}

// Snaps report no size; the package file snapd mounts is the app.
void snaps(const SystemDetectorConfig& config, const ReclaimContext& context, Deadline deadline, TimePoint cutoff,
           DetectorResult& result, int64_t& unjudged) {
    if (!config.runner || context.cancelled()) return;
    const auto output = config.runner->run("/usr/bin/snap", {"list"}, 20);
    if (!output.launched || output.timedOut || output.status != 0) return;
    for (const auto& app : UnusedAppsDetector::parseSnapList(output.stdout)) {
        struct stat info {};
        // Name and revision form the file name: "firefox" at revision "4173" is looked up as
        // firefox_4173.snap. The parser lets only letters, digits and hyphens through, so neither
        // part can lead out of the package folder.
        const std::string package = sub(config.snapPackages, app.name + "_" + app.revision + ".snap");
        // lstat with the regular-file test refuses links, and a snap without its package file is
        // skipped because no size is known for it.
        if (::lstat(package.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const PackagedApp packaged{"app:snap:" + app.name,
                                   app.name,
                                   static_cast<int64_t>(info.st_size),
                                   "its package file",
                                   sub(context.home, "snap/" + app.name),
                                   "/snap/" + app.name,
                                   "snap remove " + platform::shellWord(app.name),
                                   "Snap can install it again and keeps a snapshot of its data for a while "
                                   "(`snap saved` lists them)."};
        if (!judgePackagedApp(packaged, config, context, deadline, cutoff, result, unjudged)) return;
    }
}

} // namespace

// Takes one app per line as id, tab, size: "org.gimp.GIMP", a tab and "1.5 GB" give that id with
// 1,500,000,000 bytes. Lines that do not fit are dropped one by one, so a bad line does not cost
// the others.
std::vector<UnusedAppsDetector::FlatpakApp> UnusedAppsDetector::parseFlatpakList(const std::string& text) {
    std::vector<FlatpakApp> apps;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        const std::string id = line.substr(0, tab);
        // The id later becomes part of folder paths and of a command, so one with a space or slash
        // is refused.
        if (id.find_first_of(" /") != std::string::npos) continue;
        if (auto bytes = parseSize(line.substr(tab + 1))) apps.push_back({id, *bytes});
    }
    return apps;
}

std::vector<UnusedAppsDetector::SnapApp> UnusedAppsDetector::parseSnapList(const std::string& text) {
    std::vector<SnapApp> apps;
    bool header = true;
    for (const std::string& line : platform::Text::splitNonEmpty(text, '\n')) {
        // The table is padded with spaces; dropping empty pieces makes the column positions
        // independent of the padding.
        const std::vector<std::string> columns = platform::Text::splitNonEmpty(line, ' ');
        if (header) {
            // Anything but snap's own table is not read at all.
            if (columns.size() < 3 || columns[0] != "Name" || columns[2] != "Rev") return {};
            header = false;
            continue;
        }
        // A row needs its six columns for the last one to be the notes; in a shorter row the last
        // piece could be some other column and hide a system snap.
        if (columns.size() < 6) continue;
        const std::string& name = columns[0];
        const std::string& revision = columns[2];
        const bool nameOk = std::all_of(name.begin(), name.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
        });
        // The letter x is allowed because locally installed snaps have revisions such as "x1".
        const bool revisionOk = std::all_of(revision.begin(), revision.end(),
                                            [](char ch) { return (ch >= '0' && ch <= '9') || ch == 'x'; });
        // The empty tests are needed beside the others, since all_of is true for an empty string.
        if (name.empty() || !nameOk || revision.empty() || !revisionOk) continue;
        bool system = false;
        // Notes are comma-separated, and one matching word is enough: a runtime such as core22,
        // noted as "base", is left out because other snaps depend on it.
        for (const std::string& note : platform::Text::splitNonEmpty(columns.back(), ','))
            system =
                system || note == "base" || note == "core" || note == "snapd" || note == "gadget" || note == "kernel";
        if (!system) apps.push_back({name, revision});
    }
    return apps;
}

DetectorResult UnusedAppsDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    // With the default of 90 days the cutoff lies 7,776,000 seconds before context.now. Widening
    // to 64 bits before multiplying keeps large day counts from overflowing an int.
    const TimePoint cutoff = context.now - std::chrono::seconds(int64_t(config().unusedAppDays) * 86400);
    DetectorResult result;

    // A configured list replaces the defaults entirely, and an empty one searches no folder.
    const std::vector<std::string> folders =
        config().appDirectories ? *config().appDirectories
                                : std::vector<std::string>{"/Applications", sub(context.home, "Applications"),
                                                           sub(context.home, ".local/bin")};
    std::vector<std::string> apps;
    for (const auto& folder : folders) {
        if (!platform::lexists(folder)) continue;
        auto listing = listFolder(folder);
        if (listing.kind == Listing::Kind::denied) {
            result.denied.push_back(folder);
            continue;
        }
        for (const auto& entry : listing.paths()) {
            if (isApp(entry)) {
                // A bundle is itself a folder; moving on here keeps it from being searched for
                // inner apps.
                apps.push_back(entry);
                continue;
            }
            // Goes one level down, which finds apps grouped in a plain subfolder. isFolder follows
            // links, so the separate link test is what keeps a linked folder out; dot folders are
            // passed over.
            if (!SysRun::isFolder(entry) || SysFS::isSymlink(entry) || platform::lastComponent(entry).starts_with("."))
                continue;
            for (const auto& inner : listFolder(entry).paths())
                if (isApp(inner)) apps.push_back(inner);
        }
    }

    int64_t unjudged = 0;
    for (const auto& app : apps) {
        // Comes before the date lookup, so links and protected apps do not swell the count of
        // unjudged apps.
        if (SysFS::isSymlink(app) || SysFS::isProtected(app, context)) continue;
        if (context.cancelled()) {
            result.notes = {SysFS::stopNote(StopReason::cancelled, "apps")};
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.notes = {SysFS::stopNote(StopReason::timeBudget, "apps")};
            break;
        }
        // The date is asked first because it can rule an app out without the far slower walk of
        // its tree. With no lookup configured, every app that gets here counts as unjudged.
        auto lastUsed = config().lastUsedDate ? config().lastUsedDate(app) : std::nullopt;
        if (!lastUsed) {
            ++unjudged;
            continue;
        }
        if (!(*lastUsed < cutoff)) continue;
        const std::string file = platform::lastComponent(app);
        if (progress) progress("Measuring " + file);
        auto m = SysFS::measure(app, context, deadline, config().throttle);
        if (!m) continue;
        // A partial size below the minimum proves nothing about the app, so an early stop ends the
        // loop with a note. A partial size that already reaches the minimum is enough, as the rest
        // could only add to it; such an app is reported and marked as a minimum further down.
        if (m->bytes < config().unusedAppMinBytes) {
            if (m->stop) {
                result.notes = {SysFS::stopNote(*m->stop, "apps")};
                break;
            }
            continue;
        }
        // Cuts at the last dot only, so "Foo.Bar.app" is shown as "Foo.Bar".
        const std::string name = file.substr(0, file.rfind('.'));
        const std::string size = platform::byteCountFile(m->bytes);
        ReclaimCandidate c;
        // The full path keeps two copies of one app in different folders apart.
        c.id = "app:" + app;
        c.title = name;
        c.summary = name + " takes " + size + " and the system has no record of you opening it in the last " +
                    std::to_string(config().unusedAppDays) +
                    " days. That date can be wrong (for example for apps launched by other tools), so you decide.";
        c.consequence = "Information only. To remove an app properly (with its leftover files) use the Apps page in "
                        "Orvel. Apps from the App Store or developer can be installed again; data kept only inside "
                        "the app may be lost.";
        c.paths = {app};
        c.bytes = m->bytes;
        c.itemCount = m->files;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::apps;
        c.action = ReclaimAction::reportOnly;
        c.evidence = {"App size: " + size, "Location: " + SysFS::homeShown(app, context.home),
                      "Last-used date: " + Fmt::ago(*lastUsed, context.now)};
        // An AppImage is a single file with no Info.plist inside, so its evidence has no App ID
        // line.
        if (auto info = platform::readPropertyList(sub(app, "Contents/Info.plist")))
            if (const auto* id = info->find("CFBundleIdentifier"); id && id->string())
                c.evidence.push_back("App ID: " + *id->string());
        if (m->stop) c.evidence.push_back("Size is a minimum: scan stopped early");
        c.lastUsed = lastUsed;
        result.candidates.push_back(std::move(c));
    }
    // Both calls are reached even when the loop above broke off. They ask for a cancel themselves,
    // and with the deadline spent the first listed app ends each of them.
    flatpaks(config(), context, deadline, cutoff, result, unjudged);
    snaps(config(), context, deadline, cutoff, result, unjudged);
    // Must come after both package managers: they add to the tally, and their stop note replaces
    // the notes, which would wipe out a line appended earlier.
    if (unjudged > 0)
        result.notes.push_back(std::to_string(unjudged) + " app(s) had no last-used date, so they were not judged.");
    return result;
}

} // namespace orvel::reclaim
