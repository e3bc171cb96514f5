/*
 * Finds large database files and browser-style storage folders below the home and reports each
 * with the app it belongs to, without offering removal. scan first collects the search roots, then
 * walks each one with a callback that measures matching entries and tells the walker which names
 * to leave alone. Each hit of at least databaseMinBytes goes through databaseCandidate, which
 * derives the owner from the path relative to the root and builds the wording around it. One
 * DeepRun is shared by all roots and carries the deadline, the denied folders and the stopped
 * state into the final result.
 */
#include "reclaim/deep/app_database_detector.h"

#include <algorithm>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/developer/dev_walker.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

namespace DeepAppDB {

const std::set<std::string>& folderNames() {
    static const std::set<std::string> names{"IndexedDB", "Local Storage", "Session Storage"};
    return names;
}

// Keys are matched exactly, case included. A folder missing from this table is not an error:
// owner() then shows the folder name itself.
const std::map<std::string, std::string>& friendly() {
    static const std::map<std::string, std::string> names{{"Cursor", "Cursor"},
                                                          {"Code", "Visual Studio Code"},
                                                          {"Code - Insiders", "Visual Studio Code Insiders"},
                                                          {"Slack", "Slack"},
                                                          {"discord", "Discord"},
                                                          {"Claude", "Claude"},
                                                          {"Notion", "Notion"},
                                                          {"Google", "Google Chrome"},
                                                          {"Microsoft Edge", "Microsoft Edge"},
                                                          {"Arc", "Arc"},
                                                          {"BraveSoftware", "Brave"},
                                                          {"Firefox", "Firefox"},
                                                          {"Spotify", "Spotify"},
                                                          {"zoom.us", "Zoom"},
                                                          {"Telegram Desktop", "Telegram"},
                                                          {"WhatsApp", "WhatsApp"},
                                                          {"Signal", "Signal"},
                                                          {"obsidian", "Obsidian"},
                                                          {"Figma", "Figma"},
                                                          {"Postman", "Postman"},
                                                          // Linux apps' folders whose names do not read as the app's
                                                          {"google-chrome", "Google Chrome"},
                                                          {"libreoffice", "LibreOffice"},
                                                          {"vlc", "VLC"},
                                                          {"gimp", "GIMP"},
                                                          {"gnome-shell", "GNOME Shell"},
                                                          {"tracker3", "Tracker"},
                                                          {"gstreamer-1.0", "GStreamer"}};
    return names;
}

// Searching for ".sqlite" anywhere also catches companions such as "places.sqlite-wal" and
// "x.sqlite3". The other endings must close the name, so "state.db-wal" does not match.
bool isDatabaseFile(const std::string& name) {
    const std::string lower = platform::Text::lowercased(name);
    return lower.ends_with(".vscdb") || lower.ends_with(".vscdb.backup") ||
           lower.find(".sqlite") != std::string::npos || lower.ends_with(".db");
}

// Outside containers the first path component decides: "gnome-shell/notes.db" gives "GNOME Shell",
// while "foo/notes.db" gives "foo".
std::string owner(const std::string& rel, const std::string& root) {
    const std::vector<std::string> parts = platform::components(rel);
    const std::string first = parts.empty() ? rel : parts.front();
    const auto& names = friendly();
    // In a container the first component is the container's own name, so the app is looked for in
    // the component after "Application Support". "org.foo/Data/Library/Application
    // Support/gimp/x.db" gives "GIMP (org.foo)"; when there is no such component or it is not in
    // the table, the result is just "org.foo".
    if (root == "Containers") {
        auto support = std::find(parts.begin(), parts.end(), "Application Support");
        if (support != parts.end() && support + 1 != parts.end())
            if (auto known = names.find(*(support + 1)); known != names.end())
                return known->second + " (" + first + ")";
        return first;
    }
    auto known = names.find(first);
    return known != names.end() ? known->second : first;
}

std::string tip(const std::string& owner, const std::string&) {
    // A prefix test is used because the owner may carry a container name in brackets after the
    // app's name.
    if (owner.starts_with("Cursor"))
        return "Reduce or clear your chat history inside Cursor itself, or ask Cursor support how to shrink it. Never "
               "delete this file while Cursor is running.";
    return "Look for a setting in " + owner + " to clear history or old data, or ask its support. Quit " + owner +
           " completely before any manual change, and keep a backup.";
}

} // namespace DeepAppDB

namespace {

// folder is where the walk starts, while prefix is the text cut from each found path. They differ
// for containers, where prefix stops above the container's name so that the name stays in the
// relative path and owner() can read it. label selects the naming rule in owner() and is also
// shown in the progress text.
struct SearchRoot {
    std::string label;
    std::string folder;
    std::string prefix;
    std::string shown; // the prefix as the user reads it
};

// path must begin with root.prefix, because the relative part is cut by length alone. That part
// feeds both the owner and the location line, where root.shown takes the prefix's place. For a
// single file the caller passes a count of 1.
ReclaimCandidate databaseCandidate(const SearchRoot& root, const std::string& path, const std::string& name,
                                   bool storageFolder, int64_t bytes, int64_t files, std::optional<TimePoint> modified,
                                   TimePoint now) {
    const std::string rel = path.substr(root.prefix.size());
    const std::string owner = DeepAppDB::owner(rel, root.label);
    const std::string tip = DeepAppDB::tip(owner, name);
    ReclaimCandidate c;
    // The full path makes the id distinct for each finding, even when two apps keep files of the
    // same name.
    c.id = "deep.appdb:" + path;
    c.title = owner + ": " + name;
    c.summary = (storageFolder ? "browser-style storage folder (" + name + ")" : std::string("database file")) +
                " kept by " + owner +
                ". Apps store settings, chat or edit history and other working data like this; it grows over time.";
    c.consequence = "Orvel never edits, moves or deletes app databases, so it will not remove this. If it were "
                    "deleted or damaged, " +
                    owner +
                    " could lose chat or history data, or rebuild it empty and slowly. Do not delete it while " +
                    owner + " is running. Tip: " + tip;
    c.paths = {path};
    c.bytes = bytes;
    c.itemCount = files;
    c.risk = ReclaimRisk::careful;
    c.category = ReclaimCategory::apps;
    // The action matches the promise in the consequence text; changing one without the other would
    // make that text untrue.
    c.action = ReclaimAction::reportOnly;
    c.evidence = {"Owner app: " + owner, "Size on disk: " + platform::byteCountFile(bytes),
                  "Location: " + root.shown + rel};
    // The time is optional, so the line is left out when no modification time is known; lastUsed
    // then stays empty too.
    if (modified) c.evidence.push_back("Last modified " + DevFmt::when(*modified, now));
    c.evidence.push_back("Practical tip: " + tip);
    c.lastUsed = modified;
    return c;
}

} // namespace

DetectorResult AppDatabaseDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const int64_t minimum = config().databaseMinBytes;
    std::vector<SearchRoot> roots;
    const std::string support = run.home() + "/Library/Application Support";
    if (DevFS::isRealDir(support))
        roots.push_back({"Application Support", support, support + "/", "~/Library/Application Support/"});
    const std::string containers = run.home() + "/Library/Containers";
    // Each container becomes a root of its own, starting at Data/Library, but all of them share
    // the label and the prefix. The three checks go from the outside in, and a container lacking
    // one of the levels is passed over.
    for (const auto& name : run.children(containers)) {
        const std::string container = containers + "/" + name;
        if (DevFS::isRealDir(container) && DevFS::isRealDir(container + "/Data") &&
            DevFS::isRealDir(container + "/Data/Library"))
            roots.push_back({"Containers", container + "/Data/Library", containers + "/", "~/Library/Containers/"});
    }
    // Linux apps keep their data in the XDG folders.
    for (const char* relative : {".config", ".local/share"}) {
        const std::string folder = run.home() + "/" + relative;
        if (DevFS::isRealDir(folder))
            roots.push_back({relative, folder, folder + "/", std::string("~/") + relative + "/"});
    }

    std::vector<ReclaimCandidate> candidates;
    for (const auto& root : roots) {
        // This stops only between roots. During a walk the deadline and the cancel flag handed to
        // the walker do that work.
        if (run.shouldStop()) break;
        if (progress) progress("Looking for large databases in " + root.label + "\u2026");
        DevWalker walker;
        walker.root = root.folder;
        walker.maxDepth = 8;
        walker.deadline = run.deadline();
        walker.cancel = context.cancel;
        walker.throttleEvery = config().throttle ? 64 : 0;
        walker.throttleMicros = config().throttle ? 1500 : 0;
        // The callback sees one folder with its entry names and returns the names the walker must
        // not enter.
        auto outcome = walker.walk([&](const std::string& folder, const std::set<std::string>& names, int) {
            std::set<std::string> skip;
            // These two are left out only directly below a container's Data/Library; a folder
            // called "Logs" further down is still walked.
            if (root.label == "Containers" && folder == root.folder) skip = {"Caches", "Logs"};
            for (const auto& name : names) {
                // Such names are neither entered nor reported, and the test comes first so that it
                // also wins over a name that looks like a database.
                if (SysFS::isSensitiveName(name) || name == "MobileSync") {
                    skip.insert(name);
                    continue;
                }
                const std::string path = folder + "/" + name;
                if (DeepAppDB::folderNames().count(name)) {
                    // The name is skipped before any size check, so a storage folder below the
                    // minimum is not searched either. Its files count only towards the folder's
                    // total, and a large ".db" inside it does not become a second item.
                    skip.insert(name);
                    if (!DevFS::isRealDir(path)) continue;
                    auto measured = run.measure(path);
                    if (measured.bytes >= minimum)
                        candidates.push_back(databaseCandidate(root, path, name, true, measured.bytes, measured.files,
                                                               measured.newest, context.now));
                } else if (DeepAppDB::isDatabaseFile(name)) {
                    // The size may be missing when the file cannot be examined; the entry is then
                    // passed over and the walk goes on.
                    auto file = DeepFS::allocated(path);
                    if (file && file->bytes >= minimum)
                        candidates.push_back(
                            databaseCandidate(root, path, name, false, file->bytes, 1, file->mtime, context.now));
                }
            }
            return skip;
        });
        if (!outcome.denied.empty()) {
            // Refusals inside containers are recorded as the one parent folder, so many unreadable
            // containers do not fill the list with separate paths. Other roots keep the exact
            // folders.
            if (root.label == "Containers")
                run.denied().insert(containers);
            else
                run.denied().insert(outcome.denied.begin(), outcome.denied.end());
        }
        // One walk running out of time marks the whole run as stopped, so the result is not taken
        // for a full search.
        if (outcome.timedOut) run.markStopped();
    }
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
