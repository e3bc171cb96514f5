#pragma once
// Which application owns a cache item, its name for people, and which items
// belong to an application that runs now: such items stay where they are.
// Xcode owns every DerivedData folder; a user-caches folder named like a
// bundle identifier belongs to that application; nothing else has an owner.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/cleanup_scanner.h"
#include "reclaim/execution/trash_mover.h"

namespace orvel::cleanup {

// Asked by bundle identifier; the seam tests replace.
using RunningAppChecking = reclaim::RunningAppChecker;

// Asks the table of applications with a Linux build and /proc each time.
class SystemRunningApps final : public RunningAppChecking {
public:
    bool isRunning(const std::string& bundleID) override;
};

// Nothing is ever blocked.
class NoRunningApps final : public RunningAppChecking {
public:
    bool isRunning(const std::string&) override { return false; }
};

struct CleanupAppOwner {
    std::string bundleID;
    std::string name;
    bool operator==(const CleanupAppOwner&) const = default;
};

namespace CleanupAppGuard {
// Three or more non-empty dot-separated pieces of letters, digits, "-" and
// "_", the first of ASCII letters only.
bool looksLikeBundleID(const std::string& name);
std::string displayName(const std::string& bundleID);
std::optional<CleanupAppOwner> owner(const CleanupCandidate& candidate);
// The candidates whose owner runs, in order; each application is asked once per call.
std::vector<CleanupCandidate> blockers(const std::vector<CleanupCandidate>& candidates, RunningAppChecking& apps);
} // namespace CleanupAppGuard

} // namespace orvel::cleanup
