#pragma once
// Turns the included review items into a copy plan: where each item lands and
// under which name, what is skipped and why, and whether the copy may start.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/organizer_settings.h"
#include "core/review_item.h"
#include "platform/error.h"

namespace orvel::core {

// Why a copy may not start. what() is the sentence shown to the user.
class CopyPreflightError : public Error {
public:
    enum class Kind { vaultMissing, vaultNotWritable, notEnoughSpace, noVault, nothingSelected };

    static CopyPreflightError vaultMissing(std::string path) { return {Kind::vaultMissing, std::move(path), 0, 0}; }
    static CopyPreflightError vaultNotWritable(std::string path) {
        return {Kind::vaultNotWritable, std::move(path), 0, 0};
    }
    static CopyPreflightError notEnoughSpace(int64_t needed, int64_t available) {
        return {Kind::notEnoughSpace, {}, needed, available};
    }
    static CopyPreflightError noVault() { return {Kind::noVault, {}, 0, 0}; }
    static CopyPreflightError nothingSelected() { return {Kind::nothingSelected, {}, 0, 0}; }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; } // vaultMissing, vaultNotWritable
    int64_t needed() const { return needed_; }        // notEnoughSpace
    int64_t available() const { return available_; }  // notEnoughSpace
    std::string description() const { return what(); }
    bool operator==(const CopyPreflightError& other) const {
        return kind_ == other.kind_ && path_ == other.path_ && needed_ == other.needed_ &&
               available_ == other.available_;
    }

private:
    CopyPreflightError(Kind kind, std::string path, int64_t needed, int64_t available);

    Kind kind_;
    std::string path_;
    int64_t needed_;
    int64_t available_;
};

struct CopyWarning {
    enum class Severity { info, warning, blocking };
    Severity severity = Severity::warning;
    std::string message;
    std::optional<std::string> itemPath;
    bool operator==(const CopyWarning&) const = default;
};

struct PlannedCopy {
    ReviewItem item;
    std::string folderPath;      // empty when skipped
    std::string targetName;      // the item's own name when skipped
    std::string destinationPath; // empty when skipped
    bool willClone = false;
    bool renamedForCollision = false;
    std::optional<std::string> skipReason;
    bool trashOriginal = false;
    // The original was a regular file (not a link) when planned: its copy
    // reports the status it read, which then stands for the original.
    bool regularFile = false;

    const std::string& id() const { return item.path; }
    bool isSkipped() const { return skipReason.has_value(); }
    bool operator==(const PlannedCopy&) const = default;
};

struct CopyPlan {
    std::optional<std::string> vaultPath;
    std::vector<PlannedCopy> items;
    std::optional<int64_t> freeBytes;
    int64_t minFreeBytes = 0;
    std::optional<CopyPreflightError> blocking;
    std::vector<CopyWarning> warnings;

    std::vector<PlannedCopy> copyable() const;
    std::vector<PlannedCopy> skipped() const;
    int64_t totalBytes() const;
    int64_t bytesWritten() const;
    int cloneCount() const;
    int realCopyCount() const;
    int collisionCount() const;
    std::optional<int64_t> freeAfter() const;
    bool canRun() const;
    std::optional<std::string> vaultURL() const { return vaultPath; }
    bool operator==(const CopyPlan&) const = default;
};

namespace CopyPlanner {

// Never fails; every problem is recorded in the plan. Without freeBytes the
// vault's volume is asked.
CopyPlan plan(const std::vector<ReviewItem>& items, const OrganizerSettings& settings,
              std::optional<int64_t> freeBytes = std::nullopt);
// The first free target for name in folder: nothing exists there and its
// lower-cased path is not in claimed. "photo.jpg" → "photo 2.jpg" → …
// folderExists false: the folder is known to be missing, so only claimed is asked.
std::string uniqueTarget(const std::string& folder, const std::string& name,
                         const std::unordered_set<std::string>& claimed, bool folderExists = true);

} // namespace CopyPlanner

} // namespace orvel::core
