/*
 * Walks a folder tree depth first with an explicit stack and hands each listed folder to a
 * visitor. The visitor sees every entry name, including files and hidden folders, and returns the
 * names it claims, which the walk then leaves alone. The remaining folders are filtered by name,
 * type and device before they are stacked. Cancellation and the deadline are checked before each
 * listing, and an early end still returns what was gathered so far.
 */
#include "reclaim/developer/dev_walker.h"

#include <dirent.h>

#include <thread>
#include <utility>

#include "platform/paths.h"
#include "reclaim/developer/dev_fs.h"

namespace orvel::reclaim {

// Applies only directly below the root: "Music" there is skipped, but "work/Music" is walked.
const std::set<std::string>& DevWalker::topLevelSkip() {
    static const std::set<std::string> names{"Library", ".Trash", "Applications", "Pictures",
                                             "Music",   "Movies", "Public"};
    return names;
}

const std::set<std::string>& DevWalker::skipNames() {
    static const std::set<std::string> names{"node_modules", ".git",        ".svn",          ".hg",       "Pods",
                                             "Carthage",     "DerivedData", "site-packages", "anaconda3", "miniconda3",
                                             "miniforge3",   "mambaforge",  "$RECYCLE.BIN"};
    return names;
}

const std::set<std::string>& DevWalker::bundleExts() {
    static const std::set<std::string> exts{"app",       "photoslibrary", "imovielibrary", "musiclibrary",
                                            "framework", "xcarchive",     "bundle",        "lproj",
                                            "xcodeproj", "xcworkspace",   "playground",    "xcassets",
                                            "pkg",       "dmg",           "sparsebundle",  "tvlibrary"};
    return exts;
}

DevWalker::Outcome DevWalker::walk(const Visit& visit) const {
    Outcome outcome;
    auto rootStatus = DevFS::lstat(root);
    if (!rootStatus || !rootStatus->isDir) return outcome;
    const dev_t rootDevice = rootStatus->dev;
    std::vector<std::pair<std::string, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        // Asked before the deadline, so a walk that is both cancelled and late reports the cancel.
        if (cancel.isCancelled()) {
            outcome.cancelled = true;
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.timedOut = true;
            return outcome;
        }
        auto listing = listFolder(folder);
        if (listing.kind == Listing::Kind::missing || listing.kind == Listing::Kind::failed) continue;
        if (listing.kind == Listing::Kind::denied) {
            outcome.denied.push_back(folder);
            continue;
        }
        ++outcome.dirsListed;
        // The test for at least 1 also protects the remainder from a division by zero.
        if (throttleMicros != 0 && throttleEvery >= 1 && outcome.dirsListed % throttleEvery == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(throttleMicros));
        std::set<std::string> names(listing.names.begin(), listing.names.end());
        std::set<std::string> claimed = visit ? visit(folder, names, depth) : std::set<std::string>{};
        // Folders at the maximum depth are still visited, just not expanded: with a maximum of 2,
        // depths 0, 1 and 2 are visited.
        if (depth >= maxDepth) continue;
        // Pushed in reverse because the stack pops the last entry first: a, b, c go on as c, b, a,
        // so a and everything below it come before b.
        for (size_t i = listing.names.size(); i-- > 0;) {
            const std::string& name = listing.names[i];
            const unsigned char type = listing.types[i];
            // Drops files and links without a status call. Some file systems report no type, so
            // unknown entries go on to the check below.
            if (type != DT_UNKNOWN && type != DT_DIR) continue;
            if (claimed.count(name) || name.starts_with(".") || skipNames().count(name) ||
                (depth == 0 && topLevelSkip().count(name)) || bundleExts().count(platform::lowerExtension(name)))
                continue;
            std::string child = folder + "/" + name;
            auto status = DevFS::lstat(child);
            // The device comparison keeps the walk from crossing into another mounted volume.
            if (status && status->isDir && status->dev == rootDevice) stack.emplace_back(std::move(child), depth + 1);
        }
    }
    return outcome;
}

} // namespace orvel::reclaim
