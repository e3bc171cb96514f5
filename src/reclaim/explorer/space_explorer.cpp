/*
 * Finds the areas of the volume worth measuring, walks them in parallel and assembles a sorted
 * ExplorerResult; children does the same for one folder's entries. targets lists candidate
 * folders, sums loose files directly and removes nested folders so no area is measured twice. scan
 * then runs SpaceWalker::measure on each target under one shared deadline and cancel flag. Walkers
 * measure without a lock and take a mutex only to merge their results, so arrival order varies and
 * the final sorting is what makes the output order steady.
 */
#include "reclaim/explorer/space_explorer.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/app_paths.h"
#include "platform/parallel_for.h"
#include "platform/paths.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "platform/trash.h"
#include "platform/tree_measure.h"
#include "platform/volume.h"
#include "reclaim/system/snapshots_detector.h"
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

namespace ExplorerVolume {

// A volume that cannot be queried becomes an empty optional, which scan turns into a note instead
// of failing.
std::optional<ExplorerCapacity> real(const std::string& path) {
    try {
        auto space = platform::space(path);
        return ExplorerCapacity{space.capacity, space.available, space.availableForImportantUsage};
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Free blocks that ordinary users may not have, in bytes: 1000 free and 950 available at 4096
// bytes each give 50 * 4096 = 204800.
int64_t reserved(const std::string& path) {
    struct statvfs info {};
    // The comparison must come before the subtraction below, because the counts are unsigned and
    // would wrap.
    if (::statvfs(path.c_str(), &info) != 0 || info.f_bfree <= info.f_bavail) return 0;
    const auto blocks = static_cast<int64_t>(info.f_bfree - info.f_bavail);
    const auto size = static_cast<int64_t>(info.f_frsize);
    // Dividing first tests whether the product fits without computing it; a product that would
    // overflow yields 0.
    return size > 0 && blocks <= INT64_MAX / size ? blocks * size : 0;
}

} // namespace ExplorerVolume

namespace SpaceWalker {

namespace {

constexpr size_t kDeniedCap = 50;
constexpr std::string_view kDataVolume = "/System/Volumes/Data";

} // namespace

// Measures one path without following links. A stopped walk keeps the bytes counted so far and
// records the reason in stop, which callers read as "this size is a minimum".
WalkResult measure(const std::string& path, Deadline deadline, bool throttle, const platform::CancelFlag& cancel) {
    WalkResult result;
    struct stat top;
    if (::lstat(path.c_str(), &top) != 0) {
        // A path hidden by permissions still counts as existing, so scan shows it as denied. Other
        // errors, such as a path that has gone, leave exists untouched.
        if (SysFS::isPermission(errno)) {
            result.exists = true;
            result.denied = {path};
        }
        return result;
    }
    result.exists = true;
    if (S_ISLNK(top.st_mode)) return result;
    // Once time is up or the scan is cancelled, remaining folders return here without being
    // opened. The assignment inside the condition is intended: it keeps the reason for the caller.
    if (S_ISDIR(top.st_mode) && (result.stop = stopReason(cancel, deadline))) return result;
    // On a Mac the data volume's folders also appear under the root, so a walk from outside must
    // not descend into its mount point and count them again. A walk that starts inside it has to
    // be let through.
    const bool insideData = platform::isInside(path, kDataVolume);
    const auto tree = platform::measureFiles(
        path, {.hardLinks = platform::HardLinks::once,
               .stop =
                   [&](int64_t entries) {
                       const int64_t number = entries + 1; // the folder itself was the first
                       // The clock and flag are looked at only on every 64th entry to keep the
                       // walk cheap, so a small folder can finish slightly past the deadline.
                       if (number % 64 == 0 && (result.stop = stopReason(cancel, deadline))) return true;
                       // Half a millisecond per 256 entries: a million entries add about 3906
                       // pauses, roughly two seconds in total.
                       if (throttle && number % 256 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
                       return false;
                   },
               .leaveOut =
                   [&](const std::string& entry, const struct stat& info) {
                       return S_ISDIR(info.st_mode) && !insideData && platform::isInside(entry, kDataVolume);
                   },
               .oneVolume = true});
    // Links are not counted: what they lead to is counted where it lies.
    result.bytes = platform::saturatingAdd(platform::saturatingAdd(tree.folderBytes, tree.fileBytes), tree.otherBytes);
    // Only permission errors are reported, and at most 50 per walk, so one large closed tree
    // cannot flood the result. The bytes are not affected by this cap.
    for (const auto& [entry, error] : tree.unreadable)
        if (SysFS::isPermission(error) && result.denied.size() < kDeniedCap) result.denied.push_back(entry);
    // This replaces whatever the walk gathered. exists stays true, so the area is still listed,
    // with 0 bytes.
    if (tree.rootError != 0) {
        // The folder is there but could not be opened.
        result.bytes = 0;
        if (SysFS::isPermission(tree.rootError)) result.denied = {path};
    }
    return result;
}

bool isDirectoryNoFollow(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace SpaceWalker

namespace {

constexpr const char* kTool = "/usr/bin/tmutil";

// Whether the link at `path` leads to "/private" + path, as on a Mac.
bool isPrivateLink(const char* path) {
    char target[PATH_MAX];
    // readlink does not add a terminating zero, so the text is built from the returned length. A
    // path that is no link gives -1 and ends in false.
    ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n <= 0) return false;
    std::string text(target, static_cast<size_t>(n));
    return text == std::string("/private") + path || text == std::string("private") + path;
}

// Holds references into the caller's Discovery, so it must not outlive it. Both methods only
// append; duplicates and nesting are left for targets() to resolve.
struct Lists {
    std::vector<SpaceExplorer::Target>& targets;
    std::vector<ExplorerBucket>& loose;
    std::vector<std::string>& denied;

    // Folders in `folder` become targets; everything else but links is loose.
    void folderOf(const std::string& folder, const std::set<std::string>& skipped, const std::string& idPrefix,
                  const std::string& namePrefix, ExplorerGroup group, const std::string& looseId,
                  const std::string& looseName) {
        // A denied folder is recorded and the loop then runs over whatever names the listing
        // holds.
        auto listing = listFolder(folder);
        if (listing.kind == Listing::Kind::denied) denied.push_back(folder);
        int64_t total = 0;
        for (const auto& name : listing.names) {
            // Skipped names are those the caller measures as areas of their own; listing them here
            // too would count them twice.
            if (skipped.count(name)) continue;
            const std::string path = platform::joinPath(folder, name);
            struct stat info;
            if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
            if (S_ISDIR(info.st_mode)) {
                // A name that cannot be stored stays out; its bytes fall into the remainder.
                if (platform::Text::isValidUtf8(name))
                    targets.push_back({idPrefix + name, namePrefix + name, path, group});
            } else {
                // st_blocks counts 512-byte units of space really allocated, so 8 blocks are 4096
                // bytes and a sparse file counts only what it occupies.
                total = platform::saturatingAdd(total, int64_t(info.st_blocks) * 512);
            }
        }
        // Loose files have no single path to open, hence the empty path. The last two values mark
        // the sum as complete and not denied.
        if (total > 0) loose.push_back({looseId, looseName, std::nullopt, total, group, true, false});
    }

    // The folders of `folder` on the root's device become system areas, but
    // the home (measured as the home's areas) is left out: a folder holding
    // it is opened in turn, so /home shows the other accounts beside it.
    void aroundHome(const std::string& folder, const std::string& home, dev_t device, const std::string& looseId) {
        // An empty folder stands for the root, whose trailing slash the caller has removed.
        const std::string shown = folder.empty() ? std::string("/") : folder;
        auto listing = listFolder(shown);
        if (listing.kind == Listing::Kind::denied) denied.push_back(shown);
        int64_t total = 0;
        for (const auto& name : listing.names) {
            const std::string path = platform::joinPath(folder, name);
            struct stat info;
            // The device test keeps out folders with another file system mounted on them, whose
            // bytes are not part of this volume's used space.
            if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_dev != device) continue;
            if (!S_ISDIR(info.st_mode)) {
                total = platform::saturatingAdd(total, int64_t(info.st_blocks) * 512);
                continue;
            }
            if (path == home || !platform::Text::isValidUtf8(name)) continue;
            // Taking this folder as a target would include the home in it, and the nesting step in
            // targets() would then drop the separate home areas.
            if (platform::isBelow(home, path)) {
                aroundHome(path, home, device, looseId + "/" + name);
                continue;
            }
            targets.push_back({"root:" + path, path, path, ExplorerGroup::system});
        }
        if (total > 0)
            loose.push_back(
                {looseId, "Loose files in " + shown, std::nullopt, total, ExplorerGroup::system, true, false});
    }
};

} // namespace

SpaceExplorer::SpaceExplorer(ExplorerConfig config) : config_(std::move(config)) {
    if (config_.home.empty()) config_.home = platform::AppPaths::homeFolder();
}

// Gives one spelling to folders that can be reached by several, so that targets() can compare
// paths as text.
std::string SpaceExplorer::canonical(const std::string& path) {
    std::string out = path;
    // The bare mount point is handled apart because cutting it off would leave an empty string.
    // Below it the first 20 characters, the length of the prefix, go:
    // "/System/Volumes/Data/Users/me" becomes "/Users/me".
    if (out == "/System/Volumes/Data")
        out = "/";
    else if (platform::isBelow(out, "/System/Volumes/Data"))
        out = out.substr(20);
    // Only where these are links into /private; elsewhere the rewrite names nothing.
    static const bool varIsPrivate = isPrivateLink("/var");
    // Both link checks run once per process and are remembered. The rewrite comes after the prefix
    // is cut, so a data-volume path below var is mapped too.
    static const bool tmpIsPrivate = isPrivateLink("/tmp");
    if (varIsPrivate && platform::isInside(out, "/var")) out = "/private" + out;
    if (tmpIsPrivate && platform::isInside(out, "/tmp")) out = "/private" + out;
    return platform::withoutTrailingSlash(out);
}

// Collects candidates first and resolves overlaps at the end, so the sections may name folders
// that lie inside one another. Loose-file sums are already final here; only targets still need a
// walk.
SpaceExplorer::Discovery SpaceExplorer::targets() const {
    Discovery found;
    Lists lists{found.targets, found.looseFiles, found.denied};
    const std::string home = platform::withoutTrailingSlash(config_.home);
    const std::string library = platform::joinPath(home, "Library");

    // The Trash and Library are left out because they are handled just below, Library entry by
    // entry.
    lists.folderOf(home, {".Trash", "Library"}, "home:", "~/", ExplorerGroup::home, "home.files",
                   "Loose files in your home folder");
    if (SpaceWalker::isDirectoryNoFollow(library))
        lists.folderOf(library, {}, "lib:", "~/Library/", ExplorerGroup::homeLibrary, "home.library.files",
                       "Loose files in ~/Library");
    const std::string trash = platform::Trash(std::vector<std::string>{}).homeFilesFolder();
    // Links and missing folders are not added, here and in the checks below, because a walk of a
    // link counts nothing.
    if (SpaceWalker::isDirectoryNoFollow(trash))
        found.targets.push_back({"trash", "Trash", trash, ExplorerGroup::trash});
    if (SpaceWalker::isDirectoryNoFollow(config_.applications))
        found.targets.push_back({"apps", config_.applications, config_.applications, ExplorerGroup::applications});
    lists.folderOf(config_.library, {}, "syslib:", config_.library + "/", ExplorerGroup::library, "library.files",
                   "Loose files in " + config_.library);
    lists.folderOf(config_.privateVar, {}, "pvar:", config_.privateVar + "/", ExplorerGroup::system, "pvar.files",
                   "Loose files in " + config_.privateVar);
    for (const auto& [id, path] : {std::pair{"opt", config_.opt}, std::pair{"usrlocal", config_.usrLocal}})
        if (SpaceWalker::isDirectoryNoFollow(path)) found.targets.push_back({id, path, path, ExplorerGroup::system});
    if (config_.systemRoot && SpaceWalker::isDirectoryNoFollow(*config_.systemRoot))
        found.targets.push_back(
            {"macos", "System (" + *config_.systemRoot + ")", *config_.systemRoot, ExplorerGroup::system});
    // The root's areas count only where the home, whose volume the figures
    // describe, lies on the root file system.
    struct stat rootInfo;
    struct stat homeInfo;
    // Unlike the other checks, stat follows links here, because what matters is the device the
    // home really lies on.
    if (config_.root && ::stat(config_.root->c_str(), &rootInfo) == 0 && S_ISDIR(rootInfo.st_mode) &&
        ::stat(home.c_str(), &homeInfo) == 0 && homeInfo.st_dev == rootInfo.st_dev) {
        lists.aroundHome(platform::withoutTrailingSlash(*config_.root), home, rootInfo.st_dev, "root.files");
    }

    // Must come before the nesting check, or two spellings of one folder would both be kept.
    for (auto& target : found.targets) target.path = canonical(target.path);
    // Shortest first; a target inside (or equal to) a kept one goes.
    std::vector<size_t> order(found.targets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Going by length puts a folder ahead of anything inside it. With "/usr" and "/usr/local" both
    // found, "/usr" is kept first and "/usr/local" is then dropped. The stable sort lets the
    // earlier of two equal paths win, so its id and name are the ones shown.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return found.targets[a].path.size() < found.targets[b].path.size(); });
    std::vector<bool> keep(found.targets.size(), false);
    std::vector<std::string> kept;
    for (size_t index : order) {
        const std::string& path = found.targets[index].path;
        bool nested =
            std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return platform::isInside(path, k); });
        if (nested) continue;
        keep[index] = true;
        kept.push_back(path);
    }
    // Going by index restores the order of discovery, which the sort by length did not touch.
    std::vector<Target> targets;
    for (size_t i = 0; i < found.targets.size(); ++i)
        if (keep[i]) targets.push_back(std::move(found.targets[i]));
    found.targets = std::move(targets);
    return found;
}

namespace {

// A setting of 0 gives one walker and 8 gives three.
int walkers(int concurrency) {
    return std::clamp(concurrency, 1, 3);
}

// Paths that are not valid UTF-8 are dropped because the result is meant to be stored as JSON.
// unique removes only neighbours, so the sort has to come first.
void uniqueSorted(std::vector<std::string>& paths) {
    std::erase_if(paths, [](const std::string& p) { return !platform::Text::isValidUtf8(p); });
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

} // namespace

// Always returns a result: missing capacity, a spent budget and cancelling show up as notes and
// flags. The budget covers finding and walking the targets; the snapshot commands run after it and
// are not stopped by the deadline.
ExplorerResult SpaceExplorer::scan(const ProgressFn& progress, platform::CancelFlag cancel) const {
    const auto start = std::chrono::steady_clock::now();
    const Deadline deadline = SysRun::deadlineAfter(config_.budget);
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    say("Reading disk usage\u2026");
    ExplorerResult result;
    result.capacity = config_.capacity ? config_.capacity(config_.home) : std::nullopt;
    if (!result.capacity)
        result.notes.push_back("The system did not report the disk capacity, so the used/free numbers are "
                               "unavailable.");

    auto discovery = targets();
    result.buckets = std::move(discovery.looseFiles);
    if (config_.reserved) {
        // These blocks belong to no folder, so no walk can find them; without this bucket they
        // would end up in the unexplained remainder.
        if (const int64_t reserved = config_.reserved(config_.home); reserved > 0)
            result.buckets.push_back(
                {"reserved", "Blocks reserved for root", std::nullopt, reserved, ExplorerGroup::system, true, false});
    }
    result.denied = std::move(discovery.denied);
    bool stoppedEarly = false;
    // Only the other two lists are moved out of discovery, so this reference stays valid during
    // the walks.
    const auto& list = discovery.targets;
    std::mutex lock;
    size_t finished = 0;
    platform::parallelFor(list.size(), static_cast<size_t>(walkers(config_.concurrency)), cancel, [&](size_t i) {
        const auto& target = list[i];
        if (config_.walkHook) config_.walkHook(true);
        auto walk = SpaceWalker::measure(target.path, deadline, config_.throttle, cancel);
        if (config_.walkHook) config_.walkHook(false);
        // Taken only after the measuring, so walks overlap but merging does not. It also covers
        // the progress call below: lines arrive one at a time and counts only rise, but a slow
        // callback holds up the other walkers.
        std::lock_guard guard(lock);
        ++finished;
        // A target that vanished since it was listed gets no bucket, yet it still counts as
        // finished.
        if (walk.exists)
            result.buckets.push_back(
                {target.id, target.name, target.path, walk.bytes, target.group, !walk.stop, !walk.denied.empty()});
        if (walk.stop) stoppedEarly = true;
        result.denied.insert(result.denied.end(), walk.denied.begin(), walk.denied.end());
        say("Measured " + std::to_string(finished) + " of " + std::to_string(list.size()) + ": " + target.name);
        if (std::chrono::steady_clock::now() >= deadline) stoppedEarly = true;
    });
    // Checked before the budget, because a cancelled walk sets stoppedEarly too and would
    // otherwise be reported as a timeout.
    if (cancel.isCancelled()) {
        result.notes.push_back("Cancelled: results so far are shown, sizes are minimums.");
        stoppedEarly = true;
    } else if (stoppedEarly) {
        result.notes.push_back("The time budget ran out: some sizes are minimums.");
    }

    say("Checking local snapshots\u2026");
    if (!cancel.isCancelled()) {
        // tmutil is tried first, and only when it could not be launched does snapper get its turn.
        // If neither answers, snapshotCount stays empty, which means unknown and not zero.
        auto output = config_.runner ? config_.runner->run(kTool, {"listlocalsnapshots", "/"}, 10) : CommandOutput{};
        auto ok = [](const CommandOutput& o) { return o.launched && !o.timedOut && o.status == 0; };
        if (ok(output)) {
            result.snapshotCount = static_cast<int>(SnapshotsDetector::parseSnapshotNames(output.stdout).size());
        } else if (output.launched) {
            result.notes.push_back("Could not check Time Machine local snapshots. Nothing was changed.");
        } else if (config_.runner) {
            // Linux: snapper's snapshots, when it is there and answers.
            auto snapper = config_.runner->run("/usr/bin/snapper", {"--csvout", "list"}, 10);
            if (ok(snapper))
                result.snapshotCount = static_cast<int>(SnapshotsDetector::parseSnapper(snapper.stdout).size());
            else if (snapper.launched)
                result.notes.push_back("Could not check snapper's snapshots. Nothing was changed.");
        }
    }
    // Denied paths come from both discovery and the walks and may repeat, so they are cleaned up
    // only now that all are in.
    uniqueSorted(result.denied);
    sortBySize(result.buckets);
    // The date is when the scan ended. The duration uses the steady clock, so a change of the
    // system time does not distort it.
    result.scannedAt = std::chrono::system_clock::now();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.stoppedEarly = stoppedEarly;
    return result;
}

// Measures each entry of one folder, files included, under a time budget of its own. A folder that
// may not be read is noted in denied.
ExplorerChildren SpaceExplorer::children(const std::string& path, platform::CancelFlag cancel) const {
    const Deadline deadline = SysRun::deadlineAfter(config_.childBudget);
    ExplorerChildren out;
    out.path = path;
    auto listing = listFolder(path);
    if (listing.kind == Listing::Kind::denied) out.denied.push_back(path);

    std::vector<ExplorerItem> items;
    std::mutex lock;
    platform::parallelFor(listing.names.size(), static_cast<size_t>(walkers(config_.concurrency)), cancel,
                          [&](size_t i) {
                              const std::string& name = listing.names[i];
                              const std::string child = platform::joinPath(path, name);
                              if (config_.walkHook) config_.walkHook(true);
                              struct stat info;
                              const bool examined = ::lstat(child.c_str(), &info) == 0;
                              std::optional<WalkResult> walk;
                              // An entry lstat could not examine is still passed to measure, which
                              // records a permission error as denied. Links are left out
                              // altogether.
                              if (!examined || !S_ISLNK(info.st_mode))
                                  walk = SpaceWalker::measure(child, deadline, config_.throttle, cancel);
                              if (config_.walkHook) config_.walkHook(false);
                              if (!walk) return;
                              std::lock_guard guard(lock);
                              // The raw path stays usable; the name shown replaces what is not UTF-8.
                              items.push_back({platform::Text::sanitizeUtf8(name), child, walk->bytes,
                                               examined && S_ISDIR(info.st_mode)});
                              out.denied.insert(out.denied.end(), walk->denied.begin(), walk->denied.end());
                              if (walk->stop) out.complete = false;
                          });
    // Entries not yet started when the flag was set have no walk to report a stop, so the flag is
    // checked here as well.
    if (cancel.isCancelled()) out.complete = false;
    std::stable_sort(items.begin(), items.end(), [](const ExplorerItem& a, const ExplorerItem& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name;
    });
    // A negative topCount is treated as 0, which folds every entry. With topCount 2 and sizes 50,
    // 30, 15 and 5, items holds 50 and 30, smallerCount is 2 and smallerBytes is 20.
    const size_t top = static_cast<size_t>(std::max(0, config_.topCount));
    for (size_t i = 0; i < items.size(); ++i) {
        if (i < top) {
            out.items.push_back(std::move(items[i]));
        } else {
            ++out.smallerCount;
            out.smallerBytes = platform::saturatingAdd(out.smallerBytes, items[i].bytes);
        }
    }
    std::sort(out.denied.begin(), out.denied.end());
    out.denied.erase(std::unique(out.denied.begin(), out.denied.end()), out.denied.end());
    return out;
}

} // namespace orvel::reclaim
