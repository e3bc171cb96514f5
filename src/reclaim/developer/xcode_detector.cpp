/*
 * Looks through Xcode's folders under one home directory and turns what it finds into removal
 * candidates, each with its size, evidence, risk and the action that would remove it. The scan
 * runs five sub-scans in a fixed order over a single DevRun, which gives them the paths, the
 * measuring, the stop signal and the notes, and then joins their results. Static helpers read
 * meaning from folder names and from the simulator listing, using nothing but their argument. That
 * listing comes from a callback, so the simulator step works the same with the real tool or a
 * supplied text.
 */
#include "reclaim/developer/xcode_detector.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/formatters.h"
#include "platform/json_fields.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/property_list.h"
#include "platform/regex.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "reclaim/developer/dev_fmt.h"

namespace orvel::reclaim {

namespace {

// The udid names the simulator's data folder: one real path component only.
bool usableUdid(const std::string& udid) {
    // The udid is appended to the Devices path, so a slash or ".." could lead out of that folder,
    // "." would name the folder itself, and a NUL would cut the path short in a system call.
    return !udid.empty() && udid != "." && udid.find('/') == std::string::npos &&
           udid.find("..") == std::string::npos && udid.find('\0') == std::string::npos;
}

} // namespace

// Text without a dash after the prefix is gone comes back as it is, so an unfamiliar identifier
// still gives a usable label.
std::string XcodeDetector::prettyRuntime(std::string_view identifier) {
    static constexpr std::string_view kPrefix = "com.apple.CoreSimulator.SimRuntime.";
    std::string rest(identifier);
    // The search resumes at the same offset because the erase pulls the following text up to it.
    // The string shrinks on each pass, so the loop ends.
    for (size_t at = rest.find(kPrefix); at != std::string::npos; at = rest.find(kPrefix, at))
        rest.erase(at, kPrefix.size());
    auto pieces = platform::Text::splitNonEmpty(rest, '-');
    if (pieces.size() < 2) return rest;
    std::string pretty = pieces[0] + " ";
    // The first number follows the space and each later one gets a dot: the pieces iOS, 17, 2
    // become "iOS " + "17" + ".2".
    for (size_t i = 1; i < pieces.size(); ++i) pretty += (i > 1 ? "." : "") + pieces[i];
    return pretty;
}

// Entries of an unexpected shape are skipped one by one, so a single odd device or runtime doesn't
// lose the rest of the listing.
std::vector<XcodeDetector::SimDevice> XcodeDetector::unavailableSimulators(std::string_view json) {
    std::vector<SimDevice> found;
    auto parsed = platform::parseStoreJson(json);
    if (!parsed || !parsed->is_object()) return found;
    auto devices = parsed->find("devices");
    if (devices == parsed->end() || !devices->is_object()) return found;
    for (const auto& [runtime, list] : devices->items()) {
        if (!list.is_array()) continue;
        for (const auto& device : list) {
            if (!device.is_object()) continue;
            // A stated isAvailable decides alone. Without it, a non-empty availabilityError marks
            // the device as unavailable, and a device with neither counts as available and is left
            // out.
            const auto available = platform::optionalBool(device, "isAvailable");
            const bool unavailable =
                available ? !*available : !platform::optionalText(device, "availabilityError").value_or("").empty();
            if (!unavailable) continue;
            const auto id = platform::optionalText(device, "udid");
            // Without a usable udid there is no data folder to look for, so the device is dropped
            // even though it is unavailable.
            if (!id || !usableUdid(*id)) continue;
            found.push_back({prettyRuntime(runtime), platform::optionalText(device, "name").value_or(*id), *id});
        }
    }
    // The udid breaks ties, since several devices can share a runtime and the result shouldn't
    // depend on the order of the listing.
    std::stable_sort(found.begin(), found.end(), [](const SimDevice& a, const SimDevice& b) {
        return a.runtime != b.runtime ? a.runtime < b.runtime : a.udid < b.udid;
    });
    return found;
}

// Splits at the last dash, so dashes within the project name survive: "My-App-" plus 28 letters
// gives "My-App". A dash at position 0 would leave an empty name and is refused.
std::optional<std::string> XcodeDetector::projectName(std::string_view folderName) {
    size_t dash = folderName.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::string_view suffix = folderName.substr(dash + 1);
    // The exact length and alphabet keep other folders from passing as projects.
    // "ModuleCache.noindex" has no dash at all, so derivedData counts it among the shared caches.
    if (suffix.size() != 28 || !std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    return std::string(folderName.substr(0, dash));
}

// At least one dot is needed, so a name such as "17 (21A340)" gives an empty key, which
// versionGreater ranks below any version with a part above 0.
std::vector<int64_t> XcodeDetector::versionKey(std::string_view folderName) {
    // Not after a digit, comma or dot, so a model's "15,2" never starts a match.
    static const auto dotted = platform::Regex::compile(R"((?<![0-9,.])[0-9]+(?:\.[0-9]+)+)");
    std::vector<int64_t> key;
    auto match = dotted.firstMatch(folderName);
    if (!match) return key;
    for (const auto& piece : platform::Text::splitNonEmpty(match->text, '.')) {
        int64_t value = 0;
        // Both the error code and the end position are checked, so a piece counts only when all of
        // it was read as a number that fits int64_t.
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error == std::errc() && end == piece.data() + piece.size()) key.push_back(value);
    }
    return key;
}

// A strict comparison: equal versions give false both ways, as do {17, 2} and {17, 2, 0}. Parts
// are compared as numbers, so 17.10 is greater than 17.9.
bool XcodeDetector::versionGreater(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        int64_t x = i < a.size() ? a[i] : 0;
        int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

namespace DevSimctl {

// Every kind of failure gives the same empty result, so a caller can't tell a missing tool from a
// failed or timed-out one.
std::optional<std::string> devicesJSON(const std::string& tool, std::chrono::milliseconds timeout) {
    struct stat info;
    // The regular-file test is needed besides X_OK because a directory can also have execute
    // permission. stat follows links, so a link to the tool is accepted.
    if (::stat(tool.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(tool.c_str(), X_OK) != 0)
        return std::nullopt;
    platform::ProcessOptions options;
    options.argv = {tool, "simctl", "list", "devices", "-j"};
    options.timeout = timeout;
    options.gracePeriod = std::chrono::milliseconds(1000);
    options.maxOutputBytes = 32 * 1024 * 1024;
    auto result = platform::runProcess(options);
    // A cut-off listing could never be read, so it counts as none.
    if (!result.succeeded() || result.outputTruncated || result.standardOutput.empty()) return std::nullopt;
    // The output is a member of a local, which a plain return would copy, so it is moved out
    // explicitly.
    return std::move(result.standardOutput);
}

// Serves as the constructor's default callback. The path is absolute, so the tool isn't looked up
// through PATH.
std::optional<std::string> liveDevicesJSON() {
    return devicesJSON("/usr/bin/xcrun", std::chrono::seconds(20));
}

} // namespace DevSimctl

namespace {

// Set as the quit value on the DerivedData, device support and cache candidates. Archives and
// simulators leave it unset.
const std::string kXcodeBundle = "com.apple.dt.Xcode";

// The account's own home from the password database, which is the one the
// live listing describes whatever HOME says.
std::string accountHome() {
    // sysconf returns -1 when the system states no limit, and the buffer then gets 16384 bytes.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // strings in the entry lie in the local buffer, and the return copies the path before the
    // buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

// Something is there, a link followed to its end.
bool existsAt(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Accepts a null dictionary and answers null, so callers can pass on a failed lookup untested. Use
// the returned pointer only while the property list it came from is alive.
const std::string* textIn(const platform::PlistValue* dict, const std::string& key) {
    const platform::PlistValue* value = dict ? dict->find(key) : nullptr;
    return value ? value->string() : nullptr;
}

} // namespace

// liveSimctl_ is declared after simctl_ and is therefore initialised from the stored callback,
// before the body fills in the default. Setting the default any earlier would make the flag false
// in every case.
XcodeDetector::XcodeDetector(double budget, Simctl simctl)
    : budget_(budget), simctl_(std::move(simctl)), liveSimctl_(!simctl_) {
    if (!simctl_) simctl_ = DevSimctl::liveDevicesJSON;
}

DetectorResult XcodeDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    // One run serves all five steps, so the budget is for the whole scan and not for each step.
    DevRun run(context, budget_);
    std::vector<ReclaimCandidate> candidates;
    using SubScan = std::vector<ReclaimCandidate> (XcodeDetector::*)(DevRun&) const;
    // Each progress text is paired with its method, and the order here is both the run order and
    // the order of the candidates. A new sub-scan needs only a row.
    const std::pair<const char*, SubScan> steps[] = {
        {"Xcode DerivedData…", &XcodeDetector::derivedData},
        {"Xcode Archives…", &XcodeDetector::archives},
        {"Xcode DeviceSupport…", &XcodeDetector::deviceSupport},
        {"Simulators…", &XcodeDetector::simulators},
        {"Xcode caches…", &XcodeDetector::caches},
    };
    for (const auto& [text, subScan] : steps) {
        if (progress) progress(text);
        // This loop doesn't test for a stop. Every step is still called, and the steps that
        // measure folder by folder test it in their own loops.
        auto found = (this->*subScan)(run);
        candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
    }
    return run.finish(std::move(candidates), false, {});
}

// Sorts the folders into two kinds in one pass: a project folder becomes its own candidate at
// once, while the others are collected and offered together at the end.
std::vector<ReclaimCandidate> XcodeDetector::derivedData(DevRun& run) const {
    std::vector<ReclaimCandidate> found;
    const std::string root = run.path("Library/Developer/Xcode/DerivedData");
    if (!DevFS::isRealDir(root)) return found;
    std::vector<std::pair<std::string, Measure>> shared;
    int64_t projectBytes = 0;
    int64_t projects = 0;
    for (const auto& name : run.children(root)) {
        if (run.shouldStop()) break;
        const std::string path = root + "/" + name;
        if (!DevFS::isRealDir(path)) continue;
        Measure m = run.measure(path);
        if (m.bytes <= 0) continue;
        auto project = projectName(name);
        // A name without the project suffix can't be tied to one project, so its folder and
        // measure wait in the shared list.
        if (!project) {
            shared.emplace_back(path, std::move(m));
            continue;
        }
        auto evidence = run.evidence(m);
        // The file is spelled "info.plist" here but "Info.plist" inside an archive, a difference
        // that matters on a case-sensitive volume.
        auto info = platform::readPropertyList(path + "/info.plist");
        // A missing or unreadable list, or one that isn't a dictionary, costs only this line of
        // evidence. The candidate is still added.
        if (const std::string* w = textIn(info && info->dictionary() ? &*info : nullptr, "WorkspacePath"))
            evidence.push_back("Built from " + *w + (existsAt(*w) ? "" : ", which no longer exists on this computer"));
        found.push_back(DevRun::candidate(
            {.id = "xcode.deriveddata:" + name,
             .title = "Xcode build files for " + *project,
             .summary =
                 "Build products, indexes and intermediate files Xcode created while building “" + *project + "”.",
             .consequence = "Xcode rebuilds these automatically the next time you build or open the project; the "
                            "first build and indexing will be slower. Your source code is not touched.",
             .paths = {path},
             .risk = ReclaimRisk::safe,
             .action = ReclaimAction::deleteCacheContents,
             .regenerates = true,
             .regenNote = "Recreated by Xcode on the next build of " + *project + ".",
             .quit = kXcodeBundle},
            m, std::move(evidence)));
        // Counted only to put the shared caches in proportion below; these bytes aren't part of
        // the shared candidate's size.
        projectBytes = platform::saturatingAdd(projectBytes, m.bytes);
        ++projects;
    }

    Measure total; // no last use: the shared caches are no one project's
    std::vector<std::string> paths;
    for (const auto& [path, m] : shared) {
        total.bytes = platform::saturatingAdd(total.bytes, m.bytes);
        total.files = platform::saturatingAdd(total.files, m.files);
        paths.push_back(path);
    }
    // Without shared folders there is no shared candidate, and the project candidates already
    // found are returned alone.
    if (total.bytes <= 0) return found;
    // The first line gives the shared bytes, the second adds the projects. With 500 MB shared and
    // two projects of 1 GB each, they say 500 MB and 2.5 GB.
    std::vector<std::string> evidence{"Size on disk: " + platform::byteCountFile(total.bytes),
                                      "DerivedData total including " + platform::plural(projects, "project folder") +
                                          ": " +
                                          platform::byteCountFile(platform::saturatingAdd(total.bytes, projectBytes))};
    for (const auto& [path, m] : shared)
        evidence.push_back(platform::lastComponent(path) + ": " + platform::byteCountFile(m.bytes));
    found.push_back(DevRun::candidate(
        {.id = "xcode.deriveddata.shared",
         .title = "Xcode shared build caches (module cache, etc.)",
         .summary = "Caches Xcode shares between all projects, such as the module cache and package checkouts, kept "
                    "in DerivedData.",
         .consequence = "Xcode recreates them on the next build; Swift package checkouts are fetched again, which "
                        "needs a network connection.",
         .paths = std::move(paths),
         .risk = ReclaimRisk::safe,
         .action = ReclaimAction::deleteCacheContents,
         .regenerates = true,
         .regenNote = "Recreated by Xcode on the next build.",
         .quit = kXcodeBundle},
        total, std::move(evidence)));
    return found;
}

// Gathers archives from two levels, directly in the root and one folder below it, and only then
// measures them.
std::vector<ReclaimCandidate> XcodeDetector::archives(DevRun& run) const {
    std::vector<ReclaimCandidate> found;
    const std::string root = run.path("Library/Developer/Xcode/Archives");
    if (!DevFS::isRealDir(root)) return found;
    std::vector<std::string> archivePaths;
    for (const auto& name : run.children(root)) {
        const std::string path = root + "/" + name;
        // An archive is itself a folder, so its suffix is tested first; otherwise it would be
        // searched for archives instead of listed as one.
        if (name.ends_with(".xcarchive")) {
            archivePaths.push_back(path);
        } else if (DevFS::isRealDir(path)) {
            for (const auto& child : run.children(path))
                if (child.ends_with(".xcarchive")) archivePaths.push_back(path + "/" + child);
        }
    }
    for (const auto& path : archivePaths) {
        if (run.shouldStop()) break;
        Measure m = run.measure(path);
        if (m.bytes <= 0) continue;
        auto info = platform::readPropertyList(path + "/Info.plist");
        const platform::PlistValue* dict = info && info->dictionary() ? &*info : nullptr;
        const platform::PlistValue* created = dict ? dict->find("CreationDate") : nullptr;
        std::optional<TimePoint> date;
        // The date recorded in the archive is preferred. The folder's own modification time stands
        // in when there is none, and if that can't be read either, the date wording is left out.
        if (created && created->date())
            date = *created->date();
        else if (auto status = DevFS::lstat(path))
            date = status->mtime;

        std::vector<std::string> evidence;
        if (date) evidence.push_back("Archived " + DevFmt::when(*date, run.ctx().now));
        // Built before m.newest is replaced further down, so this evidence rests on the measured
        // files while the candidate itself carries the archive's date.
        auto standard = run.evidence(m);
        evidence.insert(evidence.end(), standard.begin(), standard.end());
        const platform::PlistValue* app = dict ? dict->find("ApplicationProperties") : nullptr;
        // The build number is shown only beside a version, for example "Version 2.1 (build 45)".
        // An archive without a version gets no such line.
        if (const std::string* version = textIn(app, "CFBundleShortVersionString")) {
            const std::string* build = textIn(app, "CFBundleVersion");
            evidence.push_back("Version " + *version + (build ? " (build " + *build + ")" : ""));
        }
        std::string name = platform::lastComponent(path);
        // Can't go below zero, since only names ending in this suffix were collected:
        // "Shop.xcarchive" has 14 characters, loses 10 and leaves "Shop".
        name.resize(name.size() - std::string_view(".xcarchive").size());
        m.newest = date;
        // The id holds the whole path because archives in two different folders can have the same
        // name. Nothing recreates an archive exactly, hence the review risk and the move to the
        // Trash.
        found.push_back(DevRun::candidate(
            {.id = "xcode.archive:" + path,
             .title = "Xcode archive: " + name,
             .summary = "A release build you archived in Xcode" + (date ? " on " + DevFmt::day(*date) : std::string()) +
                        ", including its debug symbols.",
             .consequence = "Xcode Organizer uses an archive's debug symbols to read crash reports and to re-upload "
                            "that exact build. A rebuild from source is not identical. It goes to the Trash first, so "
                            "you can still restore it until you empty the Trash.",
             .paths = {path},
             .risk = ReclaimRisk::review,
             .action = ReclaimAction::moveToTrash,
             .regenerates = false,
             .regenNote = "Can be rebuilt from source, but not byte-for-byte identical."},
            m, std::move(evidence)));
    }
    return found;
}

// Each platform folder is judged by itself, so every platform with version folders has its own
// highest version.
std::vector<ReclaimCandidate> XcodeDetector::deviceSupport(DevRun& run) const {
    std::vector<ReclaimCandidate> found;
    for (const std::string platformName : {"iOS", "watchOS", "tvOS", "visionOS", "xrOS"}) {
        const std::string folder = run.path("Library/Developer/Xcode/" + platformName + " DeviceSupport");
        if (!DevFS::isRealDir(folder)) continue;
        std::vector<std::string> versions;
        for (const auto& name : run.children(folder))
            if (DevFS::isRealDir(folder + "/" + name)) versions.push_back(name);

        // The highest key wins; of equal keys the later modified; else the first stays.
        std::string highest;
        std::vector<int64_t> highestKey;
        TimePoint highestTime;
        // The highest is chosen among all version folders before any is measured. A stop or an
        // empty folder later on therefore can't make an older version pass as the highest.
        for (size_t i = 0; i < versions.size(); ++i) {
            auto key = versionKey(versions[i]);
            auto status = DevFS::lstat(folder + "/" + versions[i]);
            // A folder whose time can't be read gets the earliest one, so it can't win a tie
            // against an earlier entry.
            TimePoint time = status ? status->mtime : TimePoint::min();
            // The first entry is taken unconditionally, which gives highestTime its first value
            // and ensures a winner even when no name contains a version.
            if (i == 0 || versionGreater(key, highestKey) || (key == highestKey && time > highestTime)) {
                highest = versions[i];
                highestKey = std::move(key);
                highestTime = time;
            }
        }

        for (const auto& name : versions) {
            if (run.shouldStop()) break;
            const std::string path = folder + "/" + name;
            Measure m = run.measure(path);
            if (m.bytes <= 0) continue;
            // Names are unique within a folder, so exactly one matches. With "16.4" and "17.0.1"
            // present, "17.0.1" is marked for review and "16.4" as safe.
            const bool isHighest = name == highest;
            auto evidence = run.evidence(m);
            evidence.push_back(isHighest
                                   ? "Highest " + platformName +
                                         " version in this folder, so most likely the one your current device "
                                         "uses"
                                   : "Not the highest " + platformName + " version in this folder (" + highest + ")");
            found.push_back(DevRun::candidate(
                {.id = "xcode.devicesupport:" + platformName + "/" + name,
                 .title = platformName + " device support: " + name,
                 .summary = "Debug symbols Xcode copied from a " + platformName + " device running " + name +
                            ", so it can debug and symbolicate on that version.",
                 .consequence = isHighest ? "This is the newest version you have; your current device may still run "
                                            "it. Xcode copies the symbols from the device again the next time you "
                                            "connect it, which takes several minutes."
                                          : "Xcode copies the symbols from a device again the next time you connect "
                                            "one running this version, which takes several minutes. Older versions "
                                            "you no longer connect are not needed.",
                 .paths = {path},
                 .risk = isHighest ? ReclaimRisk::review : ReclaimRisk::safe,
                 .action = ReclaimAction::moveToTrash,
                 .regenerates = true,
                 .regenNote = "Copied from the device again when it is next connected.",
                 .quit = kXcodeBundle},
                m, std::move(evidence)));
        }
    }
    return found;
}

// Only the fixed cache locations are described here; run.cache decides for each whether there is a
// candidate.
std::vector<ReclaimCandidate> XcodeDetector::caches(DevRun& run) const {
    std::vector<ReclaimCandidate> found;
    DevRun::CacheSpec xcode{
        .id = "xcode.caches",
        .title = "Xcode caches",
        .summary = "Temporary caches Xcode keeps in ~/Library/Caches/com.apple.dt.Xcode.",
        .consequence = "Xcode rebuilds them as needed; indexing and the first launch after removal can be a little "
                       "slower. Quit Xcode first.",
        .paths = {run.path("Library/Caches/com.apple.dt.Xcode")},
        .risk = ReclaimRisk::safe,
        .action = ReclaimAction::deleteCacheContents,
        .regenerates = true,
        .regenNote = "Recreated by Xcode automatically.",
        .quit = kXcodeBundle};
    // Starts as a copy, so risk, action, regenerates and quit are the same for both. A change to
    // those fields above also changes the Simulator entry.
    DevRun::CacheSpec simulator = xcode;
    simulator.id = "xcode.simulator.caches";
    simulator.title = "Simulator caches";
    simulator.summary = "Caches the iOS Simulator keeps (for example dyld shared caches) in "
                        "~/Library/Developer/CoreSimulator/Caches.";
    simulator.consequence = "The Simulator rebuilds them the next time a simulator starts; that first start is slower.";
    simulator.paths = {run.path("Library/Developer/CoreSimulator/Caches")};
    simulator.regenNote = "Recreated when a simulator next boots.";
    for (const auto* spec : {&xcode, &simulator})
        if (auto c = run.cache(*spec)) found.push_back(std::move(*c));
    return found;
}

// Takes the unavailable devices from the listing but the sizes from the disk, and offers all of
// them as one candidate.
std::vector<ReclaimCandidate> XcodeDetector::simulators(DevRun& run) const {
    std::vector<ReclaimCandidate> found;
    const std::string devices = run.path("Library/Developer/CoreSimulator/Devices");
    if (!DevFS::isRealDir(devices)) return found;
    // The live tool reports the account's own devices, so matching its udids against another
    // home's folders would mislead. A supplied callback isn't held to this. If the account's home
    // can't be found, the empty text doesn't match a normal home and the step is skipped.
    if (liveSimctl_ && platform::withoutTrailingSlash(run.ctx().home) != accountHome()) {
        run.notes().push_back("Simulator list skipped: simctl describes the real home folder, not this one.");
        return found;
    }
    auto listing = simctl_();
    if (!listing) {
        run.notes().push_back("`xcrun simctl` was not available, so unavailable simulators were not checked.");
        return found;
    }
    struct Tally {
        int64_t count = 0;
        int64_t bytes = 0;
    };
    std::map<std::string, Tally> byRuntime;
    std::vector<std::string> kept;
    Measure total; // no last use: these folders are judged by their runtime
    for (const auto& device : unavailableSimulators(*listing)) {
        if (run.shouldStop()) break;
        const std::string path = devices + "/" + device.udid;
        Measure m = run.measure(path);
        // A device can be listed without having a data folder here; it is then neither counted nor
        // offered.
        if (!m.exists) continue;
        kept.push_back(path);
        total.bytes = platform::saturatingAdd(total.bytes, m.bytes);
        total.files = platform::saturatingAdd(total.files, m.files);
        // The lookup creates a zeroed tally the first time a runtime appears. Two iOS 16.4 devices
        // of 1 GB and 2 GB end up as count 2 and 3 GB.
        Tally& tally = byRuntime[device.runtime];
        ++tally.count;
        tally.bytes = platform::saturatingAdd(tally.bytes, m.bytes);
    }
    // Folders that exist but are empty are still counted, so the byte total needs a test of its
    // own.
    if (kept.empty() || total.bytes <= 0) return found;
    // The evidence reads kept.size() and must be built before kept is moved into the candidate.
    std::vector<std::string> evidence{"Size on disk: " + platform::byteCountFile(total.bytes),
                                      platform::plural(static_cast<int64_t>(kept.size()), "unavailable simulator") +
                                          " found by `xcrun simctl list devices`"};
    // The map is ordered by runtime name, so these lines come out in the same order on every scan.
    for (const auto& [runtime, tally] : byRuntime)
        evidence.push_back(runtime + ": " + platform::plural(tally.count, "simulator") + ", " +
                           platform::byteCountFile(tally.bytes));
    // The previewed command names no single device, which is why there is one candidate for the
    // whole group and not one for each simulator.
    found.push_back(DevRun::candidate(
        {.id = "xcode.simulators.unavailable",
         .title = "Unavailable iOS/watchOS/tvOS simulators",
         .summary = "Simulators whose runtime is no longer installed, so Xcode cannot start them. Their data folders "
                    "still use disk space.",
         .consequence = "Removes these simulators permanently, including any app data inside them. They cannot be "
                        "started anyway until the matching runtime is reinstalled. Removed with Apple's own command; "
                        "it cannot be undone.",
         .paths = std::move(kept),
         .risk = ReclaimRisk::review,
         .action = ReclaimAction::systemCommand,
         .regenerates = false,
         .regenNote = "Simulators can be created again in Xcode, but their app data is gone.",
         .commandPreview = "xcrun simctl delete unavailable"},
        total, std::move(evidence)));
    return found;
}

} // namespace orvel::reclaim
