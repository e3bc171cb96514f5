#pragma once
// Carries out a confirmed clean-up: refuses to start without the right
// confirmations, then checks each path against the allowlist again, holds
// back items whose application runs, measures what is there and hands the
// path to a Deleter. Caches only ever go to the Trash; erasing is for
// emptying the Trash and needs a confirmation of its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/cleanup_app_guard.h"
#include "cleanup/cleanup_roots.h"
#include "cleanup/cleanup_scanner.h"
#include "platform/trash.h"

namespace orvel::reclaim {
class PermanentDeleter;
} // namespace orvel::reclaim

namespace orvel::cleanup {

// Each removes an item as the cleaner's check judged it (its path through
// real folders and who it was), never a path resolved again.
class Deleter {
public:
    virtual ~Deleter() = default;
    // True when remove() erases instead of moving to the Trash.
    virtual bool isPermanent() const = 0;
    // Removes the item; throws the system's error.
    virtual void remove(const platform::JudgedItem& item) = 0;
    // The same, adding the allocated bytes of each entry removed to
    // `freedBytes` as it goes; false, having done nothing, where the deleter
    // cannot count (the cleaner then measures the item first).
    virtual bool removeCounting(const platform::JudgedItem&, int64_t&) { return false; }
};

// Erases an item of the Trash (a folder with everything in it) from a
// descriptor of its Trash folder, never following a link, and removes its
// .trashinfo, so the desktop stops listing it. Anything outside a Trash is refused.
class FileManagerDeleter final : public Deleter {
public:
    FileManagerDeleter();
    explicit FileManagerDeleter(std::shared_ptr<reclaim::PermanentDeleter> deleter);
    bool isPermanent() const override { return true; }
    void remove(const platform::JudgedItem& item) override;
    bool removeCounting(const platform::JudgedItem& item, int64_t& freedBytes) override;

private:
    std::shared_ptr<reclaim::PermanentDeleter> deleter_;
};

// The desktop's Trash (freedesktop layout, so file managers and trash-cli
// list and restore the item) through platform::Trash::moveJudgedItem: the
// item moves from its folder opened without following a link, while it is
// still the item judged, a link as the link.
class TrashingDeleter final : public Deleter {
public:
    bool isPermanent() const override { return false; }
    void remove(const platform::JudgedItem& item) override;
};

// Records what it was given and touches nothing; shareable between runs.
class RecordingDeleter final : public Deleter {
public:
    bool isPermanent() const override { return false; }
    void remove(const platform::JudgedItem& item) override;
    std::vector<std::string> removed() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> removed_;
};

namespace CleanupDeleters {
// Erasing for the Trash, moving to the Trash for caches.
std::shared_ptr<Deleter> standard(CleanupKind kind);
} // namespace CleanupDeleters

struct CleanupReport {
    bool dryRun = false;
    CleanupKind kind = CleanupKind::cache;
    int64_t beforeBytes = 0; // measured at the removable paths just before removal
    int64_t afterBytes = 0;  // the same paths right after each attempt; 0 for a dry run
    std::vector<std::string> paths;
    std::vector<CleanupError> rejected;
    std::vector<std::string> failed;
    std::vector<CleanupError> blocked;
    bool permanent = false;

    int64_t reclaimedBytes() const;
    int64_t wouldReclaimBytes() const { return beforeBytes; }
    bool operator==(const CleanupReport&) const = default;
};

struct CleanupReceipt {
    CleanupKind kind = CleanupKind::cache;
    int64_t beforeBytes = 0;
    int64_t afterBytes = 0;
    int64_t reclaimedBytes = 0;
    std::optional<int64_t> freeBefore;
    std::optional<int64_t> freeAfter;
    std::vector<std::string> paths; // each once
    std::string message;
    TimePoint at;
    bool dryRun = false;

    // Sizes clamped at 0, reclaimed worked out (0 for a dry run), paths made distinct.
    static CleanupReceipt make(CleanupKind kind, int64_t beforeBytes, int64_t afterBytes,
                               std::optional<int64_t> freeBefore, std::optional<int64_t> freeAfter,
                               const std::vector<std::string>& paths, std::string message, bool dryRun, TimePoint at);
    bool operator==(const CleanupReceipt&) const = default;
};

class Cleaner {
public:
    explicit Cleaner(CleanupAllowlist allowlist) : allowlist_(std::move(allowlist)) {}

    // Throws CleanupError (notConfirmed, permanentDeleteNotAllowed,
    // permanentDeleteNeedsConfirmation) before anything is read; every other
    // problem is recorded in the report and the run goes on. Slow: never on
    // the main thread.
    CleanupReport run(const std::vector<CleanupCandidate>& candidates, CleanupKind kind, bool confirmed,
                      bool permanentConfirmed, bool dryRun, Deleter& deleter, RunningAppChecking& apps) const;

private:
    CleanupAllowlist allowlist_;
};

} // namespace orvel::cleanup
