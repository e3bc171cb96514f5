/*
 * Measures application folders under the home folder and reports the largest, without offering to
 * remove them. A fixed table names the parent folders; each is either measured whole or split into
 * its child folders, and each item that takes up space becomes a report-only candidate. One
 * deadline is shared by the whole run, so a cancel or an exhausted budget ends the remaining work
 * but keeps what was already measured. Sorting and cutting to the configured number come last,
 * because the largest are not known before then.
 */
#include "reclaim/system/space_explainer_detector.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::reclaim {

namespace {

// One row of the table: a place to look and how to treat it. When wholeFolder is true the folder
// is a single item, and skip and area are not consulted.
struct Parent {
    // Relative to the home folder; it is also part of the candidate's id, so changing it changes
    // the ids.
    std::string rel;
    bool wholeFolder;
    std::string blurb;
    std::set<std::string> skip; // exact names never measured here
    // What an XDG folder's entries are, shown after their readable names;
    // empty for the Library's folders, whose entries show after its own name.
    std::string area = {};
};

// Table order is measuring order, so when time runs out the later rows are the ones left out. The
// array size must grow with any added row.
const std::array<Parent, 9>& parents() {
    static const std::array<Parent, 9> table{{
        {"Library/Application Support",
         false,
         "App data: settings, databases, downloaded content and sometimes backups. Usually counted as "
         "'System Data' or 'Documents' in a storage overview.",
         {"MobileSync", "CrashReporter"}},
        {"Library/Containers",
         false,
         "Sandboxed apps keep their private data here (mail databases, app libraries, caches).",
         {}},
        {"Library/Group Containers",
         false,
         "Data shared between an app and its extensions or between apps from one developer.",
         {}},
        {"Library/Developer",
         false,
         "Xcode data: simulators, derived data, archives and device support files.",
         {"CoreDevice"}},
        {"Library/Mobile Documents",
         false,
         "Local copies of iCloud Drive and app iCloud data. The system may offload these when space is low.",
         {}},
        {"Library/Caches",
         true,
         "All app caches together. See the individual cache entries for what can be cleaned.",
         {}},
        {"Library/iTunes", true, "Old iTunes data such as device software updates.", {}},
        // Linux apps keep their data in the XDG folders; what other findings measure stays out.
        {".config",
         false,
         "App settings and data: configuration, profiles, databases and sometimes caches.",
         {"Orvel"},
         "settings"},
        {".local/share",
         false,
         "App data: databases, downloaded content, games and sometimes backups.",
         {"Trash", "Orvel", "containers", "docker", "pnpm"},
         "app data"},
    }};
    return table;
}

} // namespace

DetectorResult SpaceExplainerDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    // Taken once, before the loop: a slow folder uses up time that the later ones would have had.
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    DetectorResult result;
    // A break inside the item loop leaves only that loop; this flag carries the stop out to the
    // parent loop.
    bool ended = false;
    for (const auto& parent : parents()) {
        if (ended) break;
        const std::string folder = sub(context.home, parent.rel);
        // Absent folders are passed over without a note, which lets macOS and Linux places share
        // one table.
        if (!platform::lexists(folder)) continue;
        auto listing = listFolder(folder);
        if (SysFS::isSymlink(folder) || SysFS::isProtected(folder, context)) continue;
        // An unreadable parent is recorded as denied, so the user can learn that it was not
        // counted, and the next parent is tried.
        if (listing.kind == Listing::Kind::denied) {
            result.denied.push_back(folder);
            continue;
        }
        const std::string parentName = platform::lastComponent(folder);
        std::vector<std::pair<std::string, std::string>> items; // folder, label
        if (parent.wholeFolder) {
            items.emplace_back(folder, parentName);
        } else {
            for (const auto& entry : listing.paths()) {
                const std::string name = platform::lastComponent(entry);
                // Only real folders count: loose files, links, names that suggest passwords or
                // keys, skipped names and protected paths are left out before anything is
                // measured.
                if (!SysRun::isFolder(entry) || SysFS::isSymlink(entry) || SysFS::isSensitiveName(name) ||
                    parent.skip.count(name) || SysFS::isProtected(entry, context))
                    continue;
                // A Library entry "Foo" is labelled "Foo (Application Support)"; in an XDG folder
                // the readable title is followed by the area, such as "(settings)".
                items.emplace_back(entry, parent.area.empty() ? name + " (" + parentName + ")"
                                                              : Fmt::folderTitle(name) + " (" + parent.area + ")");
            }
        }
        for (const auto& [path, label] : items) {
            // Checked before each item, so a stop that falls between two items does not start
            // another measurement.
            if (context.cancelled()) {
                result.notes = {SysFS::stopNote(StopReason::cancelled, "folder sizes")};
                ended = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                result.notes = {SysFS::stopNote(StopReason::timeBudget, "folder sizes")};
                ended = true;
                break;
            }
            if (progress) progress("Measuring " + label);
            auto m = SysFS::measure(path, context, deadline, config().throttle);
            // No measurement means the item could not be read at its root or is a link; it is
            // passed over without a note.
            if (!m) continue;
            // Records the item itself; the number of unreadable places inside it goes into the
            // evidence.
            if (!m->denied.empty()) result.denied.push_back(path);
            if (m->bytes > 0) {
                const std::string shown = SysFS::homeShown(path, context.home);
                ReclaimCandidate c;
                // The parent is part of the id, so equal names in two parents stay apart. A folder
                // measured whole repeats its name, as in "space:Library/Caches/Caches".
                c.id = "space:" + parent.rel + "/" + platform::lastComponent(path);
                c.title = label;
                c.summary = platform::byteCountFile(m->bytes) + " in " + shown + ". " + parent.blurb;
                c.consequence = "Information only. Orvel does not remove this. Deleting app data by hand can lose "
                                "settings or content the app cannot rebuild.";
                c.paths = {path};
                c.bytes = m->bytes;
                c.itemCount = m->files;
                c.risk = ReclaimRisk::review;
                c.category = ReclaimCategory::other;
                c.action = ReclaimAction::reportOnly;
                c.evidence = {SysRun::measuredLine(m->bytes, m->files), "Folder: " + shown};
                if (m->newest) c.evidence.push_back("Most recent change inside: " + Fmt::ago(*m->newest, context.now));
                if (m->stop) c.evidence.push_back("Size is a minimum: scan stopped early");
                if (!m->denied.empty())
                    c.evidence.push_back(std::to_string(m->denied.size()) +
                                         " subfolder(s) could not be read, so the real size is larger");
                c.lastUsed = m->newest;
                result.candidates.push_back(std::move(c));
            }
            // Handled after the candidate is added, so a partly measured folder still appears,
            // marked as a minimum.
            if (m->stop) {
                result.notes = {SysFS::stopNote(*m->stop, "folder sizes")};
                ended = true;
                break;
            }
        }
    }
    // Must come before the cut below, which drops the tail. The stable sort leaves equal sizes in
    // table order.
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const ReclaimCandidate& a, const ReclaimCandidate& b) { return a.bytes > b.bytes; });
    // A negative setting becomes 0 and shows nothing; cast directly it would turn into a huge
    // size_t and switch the limit off.
    const size_t cap = static_cast<size_t>(std::max(0, config().topFolders));
    if (result.candidates.size() > cap) result.candidates.resize(cap);
    return result;
}

} // namespace orvel::reclaim
