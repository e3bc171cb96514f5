#pragma once
// The two operating-system services the executor reaches: the Trash (move an
// item there, put one back) and the list of running applications. Both are
// interfaces so that tests can stand in for them.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel::platform {
class Trash;
}

namespace orvel::reclaim {

// One item's answer from trashAll: what trash() would return or throw.
struct TrashAnswer {
    std::optional<std::string> landed;
    std::exception_ptr error;
};

class ReclaimTrasher {
public:
    virtual ~ReclaimTrasher() = default;
    // Moves the item (a link as the link) to the Trash; answers where it
    // landed, or nothing when that is not known. Throws on failure.
    virtual std::optional<std::string> trash(const std::string& path) = 0;
    // trash() for each item, one answer each, in order. Calls trash() in turn
    // unless a trasher can do better.
    virtual std::vector<TrashAnswer> trashAll(const std::vector<std::string>& paths);
    // Moves an item of a Trash back to `to`, never over anything there
    // (SystemError EEXIST). Throws on refusal or failure.
    virtual void restore(const std::string& trashPath, const std::string& to) = 0;
};

// The freedesktop Trash of src/platform.
class SystemTrasher final : public ReclaimTrasher {
public:
    SystemTrasher();
    explicit SystemTrasher(std::shared_ptr<platform::Trash> trash);
    // `path` must be resolved (a vetted path): its folder is opened without following links.
    std::optional<std::string> trash(const std::string& path) override;
    // The items of one folder move together, from that folder opened once.
    std::vector<TrashAnswer> trashAll(const std::vector<std::string>& paths) override;
    // Refuses, before anything moves, a Trash path with a "." or ".." piece
    // ("That Trash path is not normalised") and one outside every Trash files
    // folder ("That item is not in a Trash folder").
    void restore(const std::string& trashPath, const std::string& to) override;

private:
    std::shared_ptr<platform::Trash> trash_;
};

class RunningAppChecker {
public:
    virtual ~RunningAppChecker() = default;
    virtual bool isRunning(const std::string& bundleID) = 0;
};

// Looks the identifier up in the table of applications that have a Linux
// build and asks /proc whether one of their executables runs.
class WorkspaceRunningAppChecker final : public RunningAppChecker {
public:
    bool isRunning(const std::string& bundleID) override;
};

} // namespace orvel::reclaim
