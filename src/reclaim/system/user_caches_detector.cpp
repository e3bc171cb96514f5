/*
 * Builds the list of cache folders that could be emptied. The run gathers the Library and XDG
 * roots and the Flatpak caches, sets one deadline, filters the folders of each root and measures
 * what remains. Folders that reach the minimum size become findings, whose risk and action follow
 * from the folder's name. Both loops share one result and end early as soon as a measurement
 * stops, the context is cancelled or the time is used up, so the findings made so far are still
 * returned.
 */
#include "reclaim/system/user_caches_detector.h"

#include <cstdlib>
#include <set>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/xdg_folders.h"
#include "reclaim/deep/dot_cache_detector.h"

namespace orvel::reclaim {

namespace {

// Covered by the developer detectors.
const std::set<std::string>& devOwned() {
    // Looked up with lowercased names, so a new entry must be written in lower case or it never
    // matches.
    static const std::set<std::string> names{"homebrew",          "pip",      "yarn",    "cocoapods",
                                             "org.swift.swiftpm", "go-build", "node-gyp"};
    return names;
}

// Folders of the XDG cache folder the developer detectors measure.
const std::set<std::string>& xdgDevOwned() {
    static const std::set<std::string> names{"jetbrains", "ccache", "pnpm", "huggingface"};
    return names;
}

// Apple caches holding sync or indexing state: reported, never proposed.
const std::set<std::string>& appleInfoOnly() {
    // These are also lowercase keys. An entry here takes precedence over the general "com.apple."
    // prefix in candidate().
    static const std::set<std::string> names{"com.apple.bird",          "cloudkit",
                                             "com.apple.accountsd",     "com.apple.containermanagerd",
                                             "com.apple.homed",         "com.apple.photolibraryd",
                                             "com.apple.photoanalysisd"};
    return names;
}

struct Root {
    std::string folder;
    std::string idPrefix; // before the folder's name
    bool xdg = false;     // the XDG cache folder: some names are other detectors'
};

// `title`: the name the finding is called by.
ReclaimCandidate candidate(const std::string& folder, const std::string& name, const std::string& title,
                           const std::string& idPrefix, const Measure& m, const ReclaimContext& context) {
    // Used for matching only; the id and the texts keep the spelling on disk.
    const std::string lower = platform::Text::lowercased(name);
    // The exact list is asked before the prefix. "com.apple.bird" is report-only,
    // "com.apple.Safari" falls to the Apple branch with risk review, and "org.example.App" is an
    // ordinary cache with risk safe.
    const bool infoOnly = appleInfoOnly().count(lower) > 0;
    const bool apple = !infoOnly && lower.starts_with("com.apple.");
    const std::string size = platform::byteCountFile(m.bytes);

    ReclaimCandidate c;
    // The prefix keeps equal names in different roots apart: "Foo" gives "cache:Foo" in the
    // Library and "cache:xdg:Foo" in the XDG folder.
    c.id = idPrefix + name;
    c.title = title + " cache";
    if (infoOnly) {
        c.summary = "Apple system cache '" + name + "' (" + size +
                    "). It can hold sync or indexing state, so Orvel only reports it.";
        c.consequence = "Orvel will not remove this. Deleting it by hand can make iCloud, Photos or system services "
                        "re-sync or re-index for a long time.";
    } else if (apple) {
        c.summary = "Cache kept by an Apple app or system service ('" + name +
                    "'). Apple rebuilds these, but they belong to the system, so please look before approving.";
        c.consequence = "The contents are deleted and the folder is kept. The app or service rebuilds what it needs, "
                        "so it can be slower the next time you use it. Quit the app first.";
    } else {
        c.summary = "Temporary files '" + name + "' keeps to run faster (thumbnails, downloaded assets, indexes).";
        c.consequence = "The contents are deleted and the folder is kept. The app downloads or rebuilds what it "
                        "needs, so its next launch can be slower and may need a network connection. Your documents "
                        "and settings are not here.";
    }
    c.paths = {folder};
    c.bytes = m.bytes;
    c.itemCount = m.files;
    c.risk = infoOnly || apple ? ReclaimRisk::review : ReclaimRisk::safe;
    c.category = ReclaimCategory::caches;
    c.action = infoOnly ? ReclaimAction::reportOnly : ReclaimAction::deleteCacheContents;
    // Goes with the action above: only a finding that can be emptied promises that its contents
    // come back.
    c.regenerates = !infoOnly;
    if (!infoOnly) c.regenerationNote = "The app recreates this itself as you use it.";
    c.evidence = {SysRun::measuredLine(m.bytes, m.files), "Folder: " + SysFS::homeShown(folder, context.home)};
    if (m.newest) c.evidence.push_back("Most recent change inside: " + Fmt::ago(*m.newest, context.now));
    // A measurement that was cut short still makes a finding, so its size has to be marked as a
    // lower bound.
    if (m.stop) c.evidence.push_back("Size is a minimum: scan stopped early");
    if (!m.denied.empty())
        c.evidence.push_back(std::to_string(m.denied.size()) +
                             " subfolder(s) could not be read, so the real size is larger");
    c.lastUsed = m.newest;
    c.requiresAppQuit = Fmt::bundleID(name);
    return c;
}

} // namespace

std::string UserCachesDetector::xdgCacheFolder(const std::string& home) {
    return platform::cacheHome(home).path;
}

bool UserCachesDetector::ownsXdgCacheEntry(const std::string& name) {
    // Lowercased because the sets are: "JetBrains" matches "jetbrains" and is left to its own
    // detector.
    const std::string lower = platform::Text::lowercased(name);
    return !devOwned().count(lower) && !xdgDevOwned().count(lower) && !DotCacheDetector::known().count(lower);
}

DetectorResult UserCachesDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    DetectorResult result;
    std::vector<Root> roots{{sub(context.home, "Library/Caches"), "cache:", false},
                            {xdgCacheFolder(context.home), "cache:xdg:", true}};
    // Each Flatpak app keeps its cache in its own folder: one finding per app.
    const std::string flatpaks = sub(context.home, ".var/app");
    std::vector<std::string> flatpakCaches;
    // A linked app folder is passed over, so the scan does not follow it to another place. Whether
    // the cache folder is itself a link is tested in the Flatpak loop below.
    for (const auto& app : listFolder(flatpaks).paths())
        if (!SysFS::isSymlink(app) && SysRun::isFolder(sub(app, "cache"))) flatpakCaches.push_back(sub(app, "cache"));
    // One deadline for all roots together: time spent on a slow folder is missing for the later
    // ones.
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    // The Library's caches keep their folder names; the XDG and Flatpak ones read as their apps.
    auto consider = [&](const std::string& child, const std::string& name, const std::string& idPrefix, bool readable) {
        // Returns true to go on with the next folder and false when the whole run has to end.
        if (progress) progress("Measuring cache " + name);
        auto m = SysFS::measure(child, context, deadline, config().throttle);
        if (!m) return true;
        // Recorded before the size test, so a folder with unreadable parts is reported even when
        // it is too small for a finding.
        if (!m->denied.empty()) result.denied.push_back(child);
        if (m->bytes >= config().cacheMinBytes)
            result.candidates.push_back(
                candidate(child, name, readable ? Fmt::folderTitle(name) : name, idPrefix, *m, context));
        // Tested after the finding is added: a folder that had already reached the minimum when
        // its scan stopped is kept with the size counted so far.
        if (m->stop) {
            result.notes = {SysFS::stopNote(*m->stop, "cache folder " + name)};
            return false;
        }
        return true;
    };
    auto stopped = [&] {
        // Cancellation comes first, so a run cancelled after its deadline is noted as cancelled
        // and not as out of time.
        if (context.cancelled()) {
            result.notes = {SysFS::stopNote(StopReason::cancelled, "app caches")};
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.notes = {SysFS::stopNote(StopReason::timeBudget, "app caches")};
            return true;
        }
        return false;
    };
    for (const Root& root : roots) {
        // With XDG_CACHE_HOME set to the Library's cache folder both roots are the same, and each
        // cache would otherwise be found twice under different ids.
        if (root.xdg && root.folder == sub(context.home, "Library/Caches")) continue;
        auto listing = listFolder(root.folder);
        // A root that does not exist is normal and leaves no trace; one that cannot be read is
        // reported, and the next root still gets its turn.
        if (listing.kind == Listing::Kind::missing) continue;
        if (listing.kind == Listing::Kind::denied) {
            result.denied.push_back(root.folder);
            continue;
        }
        for (const auto& child : listing.paths()) {
            const std::string name = platform::lastComponent(child);
            const std::string lower = platform::Text::lowercased(name);
            // Asked before each child, because skipped folders never reach a measurement that
            // could notice the stop.
            if (stopped()) return result;
            // The cheap name tests and the path tests all have to pass before anything is
            // measured. The wider list of names applies to the XDG root only, so "JetBrains" is
            // skipped there but measured in Library/Caches.
            if (!SysRun::isFolder(child) || SysFS::isSymlink(child) || SysFS::isProtected(child, context) ||
                SysFS::isSensitiveName(name) || devOwned().count(lower) || lower.starts_with("com.apple.dt.") ||
                (root.xdg && !ownsXdgCacheEntry(name)) || SysRun::touchesVault(child, context))
                continue;
            if (!consider(child, name, root.idPrefix, root.xdg)) return result;
        }
    }
    for (const auto& cache : flatpakCaches) {
        if (stopped()) return result;
        // The folder itself is just called "cache", so the name comes from its parent:
        // ".var/app/org.example.App/cache" gives "org.example.App".
        const std::string app = platform::lastComponent(platform::parentPath(cache));
        if (SysFS::isSymlink(cache) || SysFS::isProtected(cache, context) || SysRun::touchesVault(cache, context))
            continue;
        if (!consider(cache, app, "cache:flatpak:", true)) return result;
    }
    return result;
}

} // namespace orvel::reclaim
