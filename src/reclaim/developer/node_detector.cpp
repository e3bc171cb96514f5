/*
 * Finds JavaScript projects whose installed dependencies have gone unused for a set number of
 * days, then adds the download caches of the package managers. A walk of the home folder first
 * collects project paths only. Each project is then dated, and only those old enough are measured
 * and checked for a lockfile, which decides the risk and the wording. One DevRun carries the
 * deadline, the refused folders and the notes through both parts, and finish builds the result
 * from it.
 */
#include "reclaim/developer/node_detector.h"

#include <algorithm>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_walker.h"

namespace orvel::reclaim {

// The order counts: scan stops at the first name it finds, so a project with both
// package-lock.json and yarn.lock is described by package-lock.json.
const std::vector<std::string>& NodeDetector::lockfiles() {
    static const std::vector<std::string> names{"package-lock.json", "yarn.lock", "pnpm-lock.yaml", "bun.lockb",
                                                "bun.lock"};
    return names;
}

// Takes the newest modification time among the folder's direct entries and two git files. The
// result is empty when no time could be read at all, and scan then leaves the project out instead
// of guessing its age.
std::optional<TimePoint> NodeDetector::projectActivity(const std::string& dir) {
    std::optional<TimePoint> latest;
    auto consider = [&](const std::string& path) {
        // A path without a status is passed over, so the git files can be tried without first
        // checking that the project uses git.
        if (auto status = DevFS::lstat(path); status && (!latest || status->mtime > *latest)) latest = status->mtime;
    };
    auto listing = listFolder(dir);
    // An install changes node_modules and Finder writes .DS_Store, so neither shows work on the
    // project. The .git folder is replaced by its index and HEAD, which change when files are
    // staged or a branch is switched. If the listing fails, those two files can still supply a
    // time.
    if (listing.kind == Listing::Kind::listed)
        for (const auto& name : listing.names)
            if (name != "node_modules" && name != ".DS_Store" && name != ".git") consider(dir + "/" + name);
    consider(dir + "/.git/index");
    consider(dir + "/.git/HEAD");
    return latest;
}

DetectorResult NodeDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DevRun run(context, budget_);
    // At least 1, so that even a configured minimum of 0 drops an empty node_modules: 0 bytes is
    // below 1.
    const int64_t threshold = std::max<int64_t>(minBytes_, 1);
    if (progress) progress("Looking for node_modules folders…");
    std::vector<std::string> projects;
    // The values are matched to DevWalker's fields by position, so they must follow its order:
    // root, depth limit 8, deadline, cancel flag, throttleEvery 64 and the pause in microseconds.
    DevWalker walker{run.ctx().home, 8, run.deadline(), run.ctx().cancel, 64, throttleMicros_};
    // The names are already at hand, so they are tested first, and the file system is asked only
    // about folders that have both entries.
    auto outcome = walker.walk([&](const std::string& dir, const std::set<std::string>& names, int) {
        if (names.count("node_modules") && names.count("package.json") && DevFS::isRealDir(dir + "/node_modules") &&
            DevFS::isRealFile(dir + "/package.json"))
            projects.push_back(dir);
        // Claimed in every folder, project or not. Otherwise the walk would enter the installed
        // packages, which have a package.json of their own and could be taken for projects.
        return std::set<std::string>{"node_modules"};
    });
    run.denied().insert(outcome.denied.begin(), outcome.denied.end());
    if (outcome.timedOut) run.markStopped();

    std::vector<ReclaimCandidate> candidates;
    int64_t recent = 0;
    for (const auto& dir : projects) {
        // Candidates made so far are kept. A cancelled run is not marked as stopped, so the mark
        // is left for stops with another cause.
        if (run.shouldStop()) {
            if (!run.ctx().cancelled()) run.markStopped();
            break;
        }
        auto activity = projectActivity(dir);
        if (!activity) continue;
        // A time after now counts as today.
        const int64_t days = std::max<int64_t>(
            0, static_cast<int64_t>(std::chrono::duration<double>(run.ctx().now - *activity).count() / 86400));
        // The fraction of a day is cut off before this test. With a limit of 30, an age of 29.9
        // days counts as 29 and is skipped, while 30.0 goes on. Testing the age before measuring
        // spares the cost of sizing projects in use.
        if (days < staleDays_) {
            ++recent;
            continue;
        }
        const std::string modules = dir + "/node_modules";
        Measure m = run.measure(modules);
        if (m.bytes < threshold) continue;
        auto listing = listFolder(dir);
        if (listing.kind == Listing::Kind::denied) run.denied().insert(dir);
        std::optional<std::string> lockfile;
        // The binary search needs the names in ascending order, so this relies on listFolder
        // returning them sorted.
        for (const auto& name : lockfiles())
            if (std::binary_search(listing.names.begin(), listing.names.end(), name)) {
                lockfile = name;
                break;
            }
        const std::string project = platform::lastComponent(dir);
        std::vector<std::string> evidence{"Project folder: " + dir};
        auto standard = run.evidence(m);
        evidence.insert(evidence.end(), standard.begin(), standard.end());
        evidence.push_back("Nothing in the project folder changed since " + DevFmt::when(*activity, run.ctx().now));
        evidence.push_back(lockfile ? "Lockfile beside it: " + *lockfile
                                    : "No lockfile (package-lock.json, yarn.lock, pnpm-lock.yaml, bun.lockb) found "
                                      "beside it");
        // From here on the candidate is dated by the last change to the project instead of the
        // measured time. This must stay after run.evidence(m), whose lines are made from the
        // measure as it was taken.
        m.newest = activity;
        candidates.push_back(DevRun::candidate(
            {.id = "nodemodules:" + modules,
             .title = "node_modules in " + project,
             .summary = "Downloaded JavaScript dependencies for the project “" + project +
                        "”, which you have not touched for " + std::to_string(days) + " days.",
             .consequence = lockfile ? "Moved to the Trash, so it can be restored until you empty it. Running your "
                                       "package manager's install in the project recreates it exactly as locked; "
                                       "that needs a network connection."
                                     : "Moved to the Trash, so it can be restored until you empty it. There is no "
                                       "lockfile, so a fresh install may fetch newer versions than the ones installed "
                                       "now. Keep it if this project must still build exactly as it does today.",
             .paths = {modules},
             .risk = lockfile ? ReclaimRisk::safe : ReclaimRisk::review,
             .action = ReclaimAction::moveToTrash,
             .regenerates = lockfile.has_value(),
             .regenNote = lockfile ? "Reinstalled from " + *lockfile + " with npm/yarn/pnpm/bun install."
                                   : "Can be reinstalled, but without a lockfile versions may differ."},
            m, std::move(evidence)));
    }
    // These projects were passed over before their size was known, so the count includes ones
    // whose node_modules might have been too small to offer.
    if (recent >= 1)
        run.notes().push_back(platform::plural(recent, "project") +
                              " with node_modules skipped because they changed within the last " +
                              std::to_string(staleDays_) + " days.");
    if (outcome.timedOut)
        run.notes().push_back("Project search stopped early (time budget); some projects may not have been checked.");

    if (progress) progress("Looking at package-manager caches…");
    struct PackageCache {
        const char* id;
        const char* title;
        std::vector<std::string> paths;
        ReclaimRisk risk;
        const char* summary;
        const char* consequence;
    };
    // Where a row has two paths, they are alternative places of the same store and share one
    // candidate. The pnpm store is rated review because a file with several hard links frees its
    // space only when the last link is gone, so emptying the store can free less than its size.
    const PackageCache caches[] = {
        {"npm.cache",
         "npm download cache",
         {".npm/_cacache"},
         ReclaimRisk::safe,
         "npm's cache of every package it has downloaded (~/.npm/_cacache).",
         "npm downloads packages again when needed; installs without a network connection will fail until then."},
        {"yarn.cache",
         "Yarn cache",
         {"Library/Caches/Yarn", ".cache/yarn"},
         ReclaimRisk::safe,
         "Yarn's cache of downloaded packages.",
         "Yarn downloads packages again when needed; offline installs will fail until then."},
        {"pnpm.store",
         "pnpm package store",
         {"Library/pnpm/store", ".local/share/pnpm/store"},
         ReclaimRisk::review,
         "pnpm's shared content store. Project node_modules files are hard links into it.",
         "Projects that already have node_modules keep working, but the space those files use is only freed once "
         "those projects also drop them, so you may free less than shown. pnpm re-downloads what it needs."},
        {"bun.cache",
         "Bun cache",
         {".bun/install/cache"},
         ReclaimRisk::safe,
         "Bun's cache of downloaded packages.",
         "Bun downloads packages again when needed."},
    };
    for (const auto& cache : caches) {
        std::vector<std::string> paths;
        for (const auto& relative : cache.paths) paths.push_back(run.path(relative));
        // The prefix turns npm.cache into the id node.npm.cache. An empty result adds nothing, so
        // a package manager without a cache to offer does not appear.
        if (auto c = run.cache({.id = std::string("node.") + cache.id,
                                .title = cache.title,
                                .summary = cache.summary,
                                .consequence = cache.consequence,
                                .paths = std::move(paths),
                                .risk = cache.risk,
                                .action = ReclaimAction::deleteCacheContents,
                                .regenerates = true,
                                .regenNote = "Refilled automatically as you install packages."}))
            candidates.push_back(std::move(*c));
    }
    return run.finish(std::move(candidates), true, {});
}

} // namespace orvel::reclaim
