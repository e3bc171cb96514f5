#pragma once
// A bounded, throttled, depth-first walk of a folder tree for the developer
// detectors: it lists folders, lets a visitor claim names not to enter, skips
// hidden, system, media, bundle and dependency folders, and never leaves the
// root's volume.
#include "platform/cancel_flag.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orvel::reclaim {

struct DevWalker {
    // Called with a folder's path, its entry names and its depth (root 0);
    // returns the names the walk must not enter.
    using Visit =
        std::function<std::set<std::string>(const std::string& folder, const std::set<std::string>& names, int depth)>;

    struct Outcome {
        bool timedOut = false;
        bool cancelled = false;
        std::vector<std::string> denied; // refused folders, in the order met
        int64_t dirsListed = 0;
        bool operator==(const Outcome&) const = default;
    };

    std::string root;
    int maxDepth = 0;
    std::chrono::steady_clock::time_point deadline;
    platform::CancelFlag cancel;
    int throttleEvery = 0;       // 0: never pause
    uint32_t throttleMicros = 0; // 0: no pause

    static const std::set<std::string>& topLevelSkip();
    static const std::set<std::string>& skipNames();
    static const std::set<std::string>& bundleExts();

    Outcome walk(const Visit& visit) const;
};

} // namespace orvel::reclaim
