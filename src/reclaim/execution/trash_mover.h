#pragma once
// The two operating-system services the executor reaches: the Trash (move an
// item there, put one back) and the list of running applications. Both are
// interfaces so that tests can stand in for them.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.h"

namespace orvel::reclaim {

// One item's answer from trashAll: what trash() would return or throw.
struct TrashAnswer {
    std::optional<std::string> landed;
    std::optional<std::string> identity; // of the item as it landed (platform::FileIdentity text), when known
    std::exception_ptr error;
};

// Where items[index] of a trashAll is about to land; empty when the trasher
// cannot know before the move.
struct TrashIntent {
    size_t index = 0;
    std::string trashPath;
};

// Told once per group of a trashAll before any item of the group moves, so
// the caller can record what is about to move. Answers a descriptor of the
// file it wrote to (-1 for none), made durable before the group moves.
// Throwing keeps the group in place, each item failing with the error.
using BeforeTrashing = std::function<int(const std::vector<TrashIntent>&)>;

class ReclaimTrasher {
public:
    virtual ~ReclaimTrasher() = default;
    // Moves the item (a link as the link) to the Trash; answers where it
    // landed, or nothing when that is not known. Throws on failure.
    virtual std::optional<std::string> trash(const std::string& path) = 0;
    // trash() for each item, one answer each, in order. Unless a trasher can
    // do better, `beforeTrashing` is told of all of them (without places) and
    // trash() is called in turn.
    virtual std::vector<TrashAnswer> trashAll(const std::vector<std::string>& paths,
                                              const BeforeTrashing& beforeTrashing = {});
    // trashAll() for items a check judged, each moved only while it is still
    // the item judged, reached without following a link. Unless a trasher can
    // do better, the paths go to trashAll.
    virtual std::vector<TrashAnswer> trashJudged(const std::vector<platform::JudgedItem>& items,
                                                 const BeforeTrashing& beforeTrashing = {});
    // Moves an item of a Trash back to `to`, never over anything there
    // (SystemError EEXIST). Throws on refusal or failure.
    virtual void restore(const std::string& trashPath, const std::string& to) = 0;
};

// The freedesktop Trash of src/platform.
class SystemTrasher final : public ReclaimTrasher {
public:
    SystemTrasher();
    explicit SystemTrasher(std::shared_ptr<platform::Trash> trash);
    // `path` must be resolved (a vetted path): the item is judged as it
    // stands now, its folder opened without following links.
    std::optional<std::string> trash(const std::string& path) override;
    // trash() for each path, through trashJudged.
    std::vector<TrashAnswer> trashAll(const std::vector<std::string>& paths,
                                      const BeforeTrashing& beforeTrashing = {}) override;
    // platform::Trash::moveJudged: the items of one folder move together,
    // from that folder opened once; each group's places are told before it
    // moves, and each answer carries the identity of the item as it landed.
    std::vector<TrashAnswer> trashJudged(const std::vector<platform::JudgedItem>& items,
                                         const BeforeTrashing& beforeTrashing = {}) override;
    // Refuses, before anything moves, a Trash path with a "." or ".." piece
    // ("That Trash path is not normalised") and one outside every Trash files
    // folder ("That item is not in a Trash folder"). `to` must be resolved (a
    // vetted path): its folders are opened from the home down without
    // following a link, and a link on the way refuses the put-back.
    void restore(const std::string& trashPath, const std::string& to) override;

    static constexpr const char* linkOnTheWay =
        "A folder on the way back is now a symbolic link; Orvel never follows links, so the item stays in the Trash";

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
