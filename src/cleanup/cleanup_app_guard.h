#pragma once
// Which cache items a running program uses now: such items stay where they
// are. An item is in use when a running process of the user holds a file
// open at or below it, works in it or runs from it. The Trash's items are
// never held back: emptying it is the user's own request.
#include <optional>
#include <string>
#include <vector>

#include "cleanup/cleanup_scanner.h"

namespace orvel::cleanup {

// The seam tests replace.
class RunningAppChecking {
public:
    virtual ~RunningAppChecking() = default;
    // For each path, the name of a program that uses it now; none when no program does.
    virtual std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) = 0;
};

// Asks /proc each time: the open files, working folders and executables of
// the user's processes (platform::programsUsing), each path taken with its
// folder's links resolved and the item itself as it is (a link is the link).
class SystemRunningApps final : public RunningAppChecking {
public:
    explicit SystemRunningApps(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
    std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) override;

private:
    std::string procRoot_;
};

// Nothing is ever in use.
class NoRunningApps final : public RunningAppChecking {
public:
    std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) override {
        return std::vector<std::optional<std::string>>(paths.size());
    }
};

// A cache item a program uses, and that program.
struct CleanupBlocker {
    CleanupCandidate candidate;
    std::string program;
    bool operator==(const CleanupBlocker&) const = default;
};

namespace CleanupAppGuard {
// The cache candidates in use, in order, with the program using each; one
// question for the whole list.
std::vector<CleanupBlocker> blockers(const std::vector<CleanupCandidate>& candidates, RunningAppChecking& apps);
} // namespace CleanupAppGuard

} // namespace orvel::cleanup
