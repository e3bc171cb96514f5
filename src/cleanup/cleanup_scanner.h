#pragma once
// Lists the direct children of every allowlisted root, measures each as a
// whole (allocated bytes of everything in it, newest modification time) and
// reports the roots it could not read. Also the values the rest of cleanup
// passes around: the scan, the user's choice of cache items and small sums.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/cleanup_roots.h"

namespace orvel::cleanup {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

struct CleanupCandidate {
    std::string rootID;
    std::string rootTitle;
    CleanupKind kind = CleanupKind::cache;
    std::string path; // the root's path, "/" and name; not resolved
    std::string name;
    int64_t sizeBytes = 0;
    std::optional<TimePoint> lastModified; // whole seconds
    bool isSymlink = false;
    // Who the item was when it was listed (device, inode, birth or change
    // time; no size, as caches grow): the cleaner moves only that item.
    std::optional<platform::FileIdentity> identity;
    // When an item of the Trash was deleted, from its .trashinfo; none for
    // caches and for an item without a readable date.
    std::optional<TimePoint> deletedAt = std::nullopt;

    // Whole days from lastModified to now; 0 for a future date.
    std::optional<int64_t> ageDays(TimePoint now) const;
    bool operator==(const CleanupCandidate&) const = default;
};

struct CleanupScan {
    std::vector<CleanupCandidate> candidates; // largest first, then by path
    std::vector<CleanupError> issues;         // one per root that could not be used, in root order

    std::vector<CleanupCandidate> candidatesOf(CleanupKind kind) const;
    std::optional<CleanupError> trashIssue() const;
};

struct Measurement {
    int64_t bytes = 0;
    std::optional<TimePoint> modified;
    bool operator==(const Measurement&) const = default;
};

class CleanupScanner {
public:
    explicit CleanupScanner(CleanupAllowlist allowlist) : allowlist_(std::move(allowlist)) {}
    const CleanupAllowlist& allowlist() const { return allowlist_; }

    // Never fails; slow (walks whole trees), so never on the main thread.
    CleanupScan scan() const;
    // Blocks × 512 of the item and of every entry below it (folders and links
    // included, a hard-linked file at each of its names), and the newest
    // modification time of a non-folder below it (else the item's own).
    static Measurement measure(const std::string& path);
    // A failure (errno) to list a root: a refused Trash is a permission
    // problem of its own, anything else is unreadable.
    static CleanupError classify(int error, const CleanupRoot& root);
    // Bytes free for the user on the volume holding the path.
    static std::optional<int64_t> freeBytes(const std::string& path);

private:
    CleanupAllowlist allowlist_;
};

class CleanupSelection {
public:
    const std::set<std::string>& paths() const { return paths_; }
    bool contains(const std::string& path) const { return paths_.contains(path); }

    // Only cache items are ever chosen: the Trash is emptied as a whole.
    void toggle(const CleanupCandidate& candidate);
    void selectOlder(int64_t days, const std::vector<CleanupCandidate>& candidates, TimePoint now);
    void prune(const std::vector<CleanupCandidate>& candidates);
    void clear() { paths_.clear(); }
    std::vector<CleanupCandidate> chosen(const std::vector<CleanupCandidate>& candidates) const;
    int64_t total(const std::vector<CleanupCandidate>& candidates) const;

    bool operator==(const CleanupSelection&) const = default;

private:
    std::set<std::string> paths_;
};

struct Reclaimed {
    int64_t before = 0;
    int64_t after = 0;
    int64_t reclaimed = 0;
    bool operator==(const Reclaimed&) const = default;
};

struct CappedPaths {
    std::vector<std::string> shown;
    int64_t hidden = 0;
    bool operator==(const CappedPaths&) const = default;
};

namespace CleanupMath {
int64_t total(const std::vector<CleanupCandidate>& candidates);
int64_t safeBytes(int64_t bytes);
Reclaimed reclaimed(int64_t before, int64_t after);
int64_t remaining(const std::vector<CleanupCandidate>& candidates, const std::set<std::string>& paths);
std::optional<int64_t> freeGain(std::optional<int64_t> before, std::optional<int64_t> after);
bool isPermissionMessage(const std::string& text);
// The first `limit` distinct paths, and how many distinct ones are left out.
CappedPaths capPaths(const std::vector<std::string>& paths, int64_t limit);
} // namespace CleanupMath

} // namespace orvel::cleanup
