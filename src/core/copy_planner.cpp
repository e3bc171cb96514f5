/*
 * Builds a copy plan in one pass over the items: each is checked for a reason to skip it, then
 * gets a free name in its target folder, and that name is claimed in lower case so that later
 * items of the same plan avoid it. One PlanContext serves the whole pass and remembers resolved
 * paths and target folder lookups. What stops the whole run goes to `blocking`, what stops one
 * item to its `skipReason`, and both are repeated as warnings at the end. The plan's totals are
 * worked out from its items at each call and leave skipped ones out.
 */
#include "core/copy_planner.h"

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "core/copy_engine.h"
#include "core/file_copier.h"
#include "core/path_safety.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "platform/volume.h"

namespace orvel::core {

namespace {

constexpr const char* kUnsafeDestination =
    "Destination must be a folder path inside the vault (no \"..\" and not absolute).";
constexpr const char* kBadName = "The item name is not a valid file name.";
constexpr const char* kOriginalGone = "The original no longer exists.";
constexpr const char* kProtected = "This item is in a protected location and is never copied.";
// Copying a folder that holds the vault would write into its own subtree, and
// trashing the original would take the vault along.
constexpr const char* kContainsVault = "This item contains the vault folder and is never copied.";
constexpr const char* kNoVault = "No vault folder is set.";

using platform::joinPath;

// Follows links, so a vault reached through a link counts as a folder. Any failure of stat, not
// just a missing path, reads as "no folder".
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What one plan looks up once and asks of every item: the vault and the
// protected paths resolved, each source folder resolved, and for each target
// folder its volume and whether it exists yet.
struct PlanContext {
    // The vault and the protected roots are resolved in the same way as the item paths they are
    // later compared with; comparing a resolved path with a raw one would miss matches.
    PlanContext(const std::optional<std::string>& vault, const OrganizerSettings& settings) : vault(vault) {
        if (vault) resolvedVault = PathSafety::normalize(*vault);
        for (const auto& root : settings.protectedPaths) protectedRoots.push_back(PathSafety::normalize(root));
    }

    bool isProtected(const std::string& resolved) const {
        return std::any_of(protectedRoots.begin(), protectedRoots.end(),
                           [&](const std::string& root) { return platform::isInside(resolved, root); });
    }

    // Asks FileCopier once per distinct folder path. The returned reference stays valid while more
    // folders are added, because a std::map does not move its nodes. The answer is not refreshed
    // during the plan.
    const FileCopier::CloneTarget& target(const std::string& folder) {
        auto found = targets.find(folder);
        if (found == targets.end()) found = targets.emplace(folder, FileCopier::cloneTarget(folder)).first;
        return found->second;
    }

    // A reference, not a copy: the optional given to the constructor must outlive the context and
    // stay unchanged, or `resolvedVault` no longer belongs to it.
    const std::optional<std::string>& vault;
    std::string resolvedVault;
    std::vector<std::string> protectedRoots;
    PathSafety::ResolvedPaths sources;
    std::map<std::string, FileCopier::CloneTarget> targets;
};

// The original as a copy would read it (links followed), or none when it is gone.
std::optional<struct stat> originalStatus(const std::string& path, bool& isLink) {
    // lstat comes first because only it can tell a link from what the link points to; stat then
    // replaces the status with the target's. A dangling link therefore gives none, and any lstat
    // error counts as gone too.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    isLink = S_ISLNK(st.st_mode);
    if (isLink && ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Returns the first reason that applies. `status` and `isLink` are results for planOne as well:
// when no reason is returned, `status` is set and the context has a vault, and planOne
// dereferences both without asking again.
std::optional<std::string> skipReasonFor(const ReviewItem& item, PlanContext& context,
                                         std::optional<struct stat>& status, bool& isLink) {
    if (!CopyEngine::isSafeRelative(item.destinationRelative)) return kUnsafeDestination;
    // The name is joined to the target folder as it is, so a "/" or ".." in it would lead the copy
    // to another folder than the one checked above.
    if (item.name.empty() || item.name.find('/') != std::string::npos || item.name == "." || item.name == "..")
        return kBadName;
    status = originalStatus(item.path, isLink);
    if (!status) return kOriginalGone;
    // A link (or a path with a trailing "/", which follows one) is resolved
    // whole; anything else through its resolved folder.
    const std::string resolved =
        isLink || item.path.ends_with('/') ? PathSafety::normalize(item.path) : context.sources.item(item.path);
    if (context.isProtected(resolved)) return kProtected;
    // The arguments are the other way round than in isProtected: this asks whether the vault lies
    // inside the item. With the vault at /home/u/Vault, the item /home/u is skipped.
    if (context.vault && platform::isInside(context.resolvedVault, resolved)) return kContainsVault;
    // Asked last, so that without a vault an item still shows its own problem first.
    if (!context.vault) return kNoVault;
    return std::nullopt;
}

// A name has at most 255 bytes: the stem gives way to the number, cut on a
// character boundary so the name stays valid UTF-8.
std::string fittedStem(const std::string& stem, size_t suffixBytes) {
    // A stem of 254 bytes with the suffix " 2.jpg" (6 bytes) is cut to 249, which makes 255 again.
    constexpr size_t kMaxNameBytes = 255;
    if (stem.size() + suffixBytes <= kMaxNameBytes) return stem;
    // The first case keeps the unsigned subtraction from wrapping. Otherwise `cut` is below the
    // stem's size, so stem[cut] is the first byte dropped; while that is a UTF-8 continuation
    // byte, the cut moves back to the start of its character.
    size_t cut = suffixBytes >= kMaxNameBytes ? 0 : kMaxNameBytes - suffixBytes;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return stem.substr(0, cut);
}

// `lowered` gets the free name's lowered form, which the planner claims.
std::string freeTarget(const std::string& folder, const std::string& name,
                       const std::unordered_set<std::string>& claimed, bool folderExists, std::string& lowered) {
    // Nothing is below a folder that does not exist.
    auto isFree = [&](const std::string& candidate) {
        // Set anew for each candidate, so when the search ends it holds the accepted one. The
        // whole path is lowered, not just the name: "Photo.JPG" and "photo.jpg" collide in one
        // folder but not in two.
        lowered = platform::Text::lowercased(candidate);
        return !claimed.contains(lowered) && (!folderExists || !platform::lexists(candidate));
    };
    std::string first = joinPath(folder, name);
    if (isFree(first)) return first;

    // A leading dot (".env") or a trailing one starts no extension.
    const size_t dot = name.rfind('.');
    // "a.tar.gz" splits into "a.tar" and ".gz" and becomes "a.tar 2.gz"; ".env" becomes ".env 2"
    // and "notes." becomes "notes. 2".
    const bool hasExtension = dot != std::string::npos && dot != 0 && dot + 1 < name.size();
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    // Starts at 2 because the plain name counts as the first. The stem is fitted again for each
    // number, since a longer number leaves it less room.
    for (uint64_t n = 2;; ++n) {
        const std::string suffix = " " + std::to_string(n) + extension;
        std::string candidate = joinPath(folder, fittedStem(stem, suffix.size()) + suffix);
        if (isFree(candidate)) return candidate;
    }
}

// Plans a single item and claims its name. A skipped item returns early with its own name as
// target, empty paths and all flags false, and claims nothing.
PlannedCopy planOne(const ReviewItem& item, PlanContext& context, const OrganizerSettings& settings,
                    std::unordered_set<std::string>& claimed) {
    PlannedCopy planned;
    planned.item = item;
    planned.targetName = item.name;
    std::optional<struct stat> status;
    bool isLink = false;
    planned.skipReason = skipReasonFor(item, context, status, isLink);
    if (planned.skipReason) return planned;
    // For a link, the status is that of its target, so S_ISREG alone would also accept a link to a
    // regular file.
    planned.regularFile = !isLink && S_ISREG(status->st_mode);

    planned.folderPath = joinPath(*context.vault, item.destinationRelative);
    const auto& target = context.target(planned.folderPath);
    std::string lowered;
    planned.destinationPath = freeTarget(planned.folderPath, item.name, claimed, target.folderExists, lowered);
    // Must happen before the next item is planned: the file is not on disk yet, so only the claim
    // keeps two items named "a.txt" apart. The second becomes "a 2.txt".
    claimed.insert(std::move(lowered));
    planned.targetName = planned.destinationPath.substr(planned.destinationPath.rfind('/') + 1);
    // The device comes from the status with links followed, so it is the volume of the data that
    // would be read, not that of the link.
    planned.willClone = FileCopier::canClone(static_cast<uint64_t>(status->st_dev), target);
    planned.renamedForCollision = planned.targetName != item.name;
    planned.trashOriginal = !settings.keepOriginals;
    return planned;
}

// A failed measurement gives none, which makes the plan go without the space check instead of
// blocking the copy.
std::optional<int64_t> measuredFreeBytes(const std::string& vault) {
    try {
        return platform::space(vault).availableForImportantUsage;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

namespace {

// The switch has no default, so compilers that warn about unhandled enum values point here when a
// Kind is added. `nothingSelected` leaves the switch and uses the last return.
std::string preflightText(CopyPreflightError::Kind kind, const std::string& path, int64_t needed, int64_t available) {
    using Kind = CopyPreflightError::Kind;
    switch (kind) {
    case Kind::vaultMissing: return "The vault folder is not available: " + path;
    case Kind::vaultNotWritable: return "The vault folder cannot be written to: " + path;
    case Kind::notEnoughSpace:
        return "Not enough free space. Need " + platform::byteCountFile(needed) + " including the safety cushion, " +
               platform::byteCountFile(available) + " available.";
    case Kind::noVault: return "Choose a vault folder in Settings first.";
    case Kind::nothingSelected: break;
    }
    return "Nothing is selected.";
}

} // namespace

// The base class is initialized before the members, so the text is built while `path` still holds
// its value; only then is it moved into `path_`.
CopyPreflightError::CopyPreflightError(Kind kind, std::string path, int64_t needed, int64_t available)
    : Error(preflightText(kind, path, needed, available)), kind_(kind), path_(std::move(path)), needed_(needed),
      available_(available) {}

std::vector<PlannedCopy> CopyPlan::copyable() const {
    std::vector<PlannedCopy> out;
    for (const auto& item : items)
        if (!item.isSkipped()) out.push_back(item);
    return out;
}

std::vector<PlannedCopy> CopyPlan::skipped() const {
    std::vector<PlannedCopy> out;
    for (const auto& item : items)
        if (item.isSkipped()) out.push_back(item);
    return out;
}

// Counts clones too, unlike bytesWritten: with a 3 GB clone and a 1 GB real copy this gives 4 GB
// and bytesWritten gives 1 GB. The sum saturates instead of overflowing.
int64_t CopyPlan::totalBytes() const {
    int64_t sum = 0;
    for (const auto& item : items)
        if (!item.isSkipped()) sum = platform::saturatingAdd(sum, item.item.sizeBytes);
    return sum;
}

int64_t CopyPlan::bytesWritten() const {
    int64_t sum = 0;
    for (const auto& item : items)
        if (!item.isSkipped() && !item.willClone) sum = platform::saturatingAdd(sum, item.item.sizeBytes);
    return sum;
}

int CopyPlan::cloneCount() const {
    int count = 0;
    for (const auto& item : items) count += !item.isSkipped() && item.willClone;
    return count;
}

int CopyPlan::realCopyCount() const {
    int count = 0;
    for (const auto& item : items) count += !item.isSkipped() && !item.willClone;
    return count;
}

int CopyPlan::collisionCount() const {
    int count = 0;
    for (const auto& item : items) count += !item.isSkipped() && item.renamedForCollision;
    return count;
}

// Uses the bytes really written, so clones cost nothing here, and does not take off the safety
// cushion. Unknown free space stays unknown.
std::optional<int64_t> CopyPlan::freeAfter() const {
    if (!freeBytes) return std::nullopt;
    return platform::saturatingSubtract(*freeBytes, bytesWritten());
}

// A plan whose items are all skipped has no blocking error, yet there is nothing to run.
bool CopyPlan::canRun() const {
    if (blocking) return false;
    for (const auto& item : items)
        if (!item.isSkipped()) return true;
    return false;
}

namespace CopyPlanner {

// Does not claim the name it returns: a caller asking for several must add each lower-cased path
// to `claimed` before the next call.
std::string uniqueTarget(const std::string& folder, const std::string& name,
                         const std::unordered_set<std::string>& claimed, bool folderExists) {
    std::string lowered;
    return freeTarget(folder, name, claimed, folderExists, lowered);
}

CopyPlan plan(const std::vector<ReviewItem>& items, const OrganizerSettings& settings,
              std::optional<int64_t> freeBytes) {
    CopyPlan result;
    result.minFreeBytes = settings.minFreeBytes;
    // An empty vault path is treated as no vault at all, so the checks below need to look at the
    // optional only.
    if (settings.vaultPath && !settings.vaultPath->empty()) result.vaultPath = settings.vaultPath;

    if (items.empty()) {
        result.blocking = CopyPreflightError::nothingSelected();
    } else {
        if (!result.vaultPath) {
            result.blocking = CopyPreflightError::noVault();
        } else if (!isFolder(*result.vaultPath)) {
            result.blocking = CopyPreflightError::vaultMissing(*result.vaultPath);
        } else if (::access(result.vaultPath->c_str(), W_OK) != 0) {
            result.blocking = CopyPreflightError::vaultNotWritable(*result.vaultPath);
        } else {
            // Free space given by the caller wins over measuring. It stays unset when the vault
            // has a problem.
            result.freeBytes = freeBytes ? freeBytes : measuredFreeBytes(*result.vaultPath);
        }
        std::unordered_set<std::string> claimed;
        claimed.reserve(items.size());
        // Built even when the vault is missing or unusable, so the user sees the problems of the
        // items together with the blocking one.
        PlanContext context(result.vaultPath, settings);
        result.items.reserve(items.size());
        for (const auto& item : items) result.items.push_back(planOne(item, context, settings, claimed));
    }

    if (!result.blocking && result.freeBytes) {
        // Clones are counted at full size here, the stricter figure. With 8 GB of items and a 5 GB
        // cushion, 13 GB are needed: 12 GB free blocks the run, exactly 13 GB lets it start.
        const int64_t needed = platform::saturatingAdd(result.totalBytes(), settings.minFreeBytes);
        if (*result.freeBytes < needed) result.blocking = CopyPreflightError::notEnoughSpace(needed, *result.freeBytes);
    }

    // The blocking problem is added before the items' warnings, so it stands first in the list.
    if (result.blocking)
        result.warnings.push_back({CopyWarning::Severity::blocking, result.blocking->description(), std::nullopt});
    for (const auto& item : result.items)
        if (item.isSkipped())
            result.warnings.push_back(
                {CopyWarning::Severity::warning, item.item.name + ": " + *item.skipReason, item.item.path});
    return result;
}

} // namespace CopyPlanner

} // namespace orvel::core
