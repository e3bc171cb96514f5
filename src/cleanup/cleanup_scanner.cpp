/*
 * Turns the allowlisted roots into one sorted list of candidates and does the sums on it. scan()
 * takes the roots one by one: check the root, read its names, have the allowlist judge each,
 * measure it; a root that fails becomes an issue and the others go on. CleanupSelection keeps only
 * paths, so its methods are handed the candidates of the current scan, and prune() fits an old
 * choice to a new list. The CleanupMath functions keep no state.
 */
#include "cleanup/cleanup_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "platform/volume.h"

namespace orvel::cleanup {

namespace {

TimePoint wholeSeconds(const struct stat& info) {
    return TimePoint(std::chrono::seconds(info.st_mtim.tv_sec));
}

// st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are 4096
// bytes. A sparse file therefore counts for less than its length.
int64_t allocated(const struct stat& info) {
    return static_cast<int64_t>(info.st_blocks) * 512;
}

} // namespace

// Rounds down: 200000 seconds are 2 days. An unknown date gives none and not 0, so callers can
// tell it from an item changed today.
std::optional<int64_t> CleanupCandidate::ageDays(TimePoint now) const {
    if (!lastModified) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *lastModified).count();
    return std::max<int64_t>(0, seconds / 86400);
}

std::vector<CleanupCandidate> CleanupScan::candidatesOf(CleanupKind kind) const {
    std::vector<CleanupCandidate> found;
    for (const auto& candidate : candidates)
        if (candidate.kind == kind) found.push_back(candidate);
    return found;
}

std::optional<CleanupError> CleanupScan::trashIssue() const {
    for (const auto& issue : issues)
        if (issue.kind() == CleanupError::Kind::trashPermissionDenied) return issue;
    return std::nullopt;
}

CleanupScan CleanupScanner::scan() const {
    CleanupScan result;
    for (const auto& root : allowlist_.roots()) {
        // stat follows links, so a root that is a link to a folder gets past this test and is then
        // reported by validateRoot() as an issue.
        struct stat info {};
        // A missing cache folder is normal: no issue.
        if (::stat(root.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        try {
            allowlist_.validateRoot(root);
        } catch (const CleanupError& error) {
            result.issues.push_back(error);
            continue;
        }
        platform::DirReader reader(root.path);
        // All names are gathered before the first is judged, so a listing that breaks off halfway
        // gives an issue and no partial set of candidates.
        std::vector<std::string> names;
        while (reader.valid()) {
            auto entry = reader.next();
            if (!entry) break;
            // A name that is not text cannot be shown or checked as written.
            if (platform::Text::isValidUtf8(entry->name)) names.push_back(std::move(entry->name));
        }
        // The loop ends the same way after the last entry and after a failure; only the error
        // number tells them apart.
        if (reader.error() != 0) {
            result.issues.push_back(classify(reader.error(), root));
            continue;
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            // Built from the root's path as written, because checkPath() compares the parent with
            // that very text.
            const std::string path = root.path + "/" + name;
            platform::JudgedItem judged;
            try {
                judged = allowlist_.judge(path, {root.kind});
            } catch (const CleanupError&) {
                // A refused item, such as one with a protected name, is left out without an issue;
                // issues are about whole roots.
                continue;
            }
            const auto measured = measure(path);
            const auto own = platform::lstatPath(path);
            if (judged.identity) judged.identity->size.reset();
            std::optional<TimePoint> deletedAt;
            if (root.kind == CleanupKind::trash) deletedAt = platform::Trash::deletedAt(path);
            result.candidates.push_back({root.id, root.title, root.kind, path, name, measured.bytes, measured.modified,
                                         own && S_ISLNK(own->st_mode), judged.identity, deletedAt});
        }
    }
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const CleanupCandidate& a, const CleanupCandidate& b) {
                         if (a.sizeBytes != b.sizeBytes) return a.sizeBytes > b.sizeBytes;
                         return a.path < b.path;
                     });
    return result;
}

// An item that is gone measures 0 bytes with no date. A file or a link is answered from its own
// lstat; only a folder is walked.
Measurement CleanupScanner::measure(const std::string& path) {
    const auto own = platform::lstatPath(path);
    if (!own) return {};
    Measurement result{allocated(*own), wholeSeconds(*own)};
    if (!S_ISDIR(own->st_mode)) return result;

    // Folder times are left out, since adding or removing an entry changes them. With files from
    // second 100 and 300 in a folder changed at 500, the answer is 300; a folder without files
    // keeps its own 500.
    std::optional<TimePoint> newest;
    platform::TreeVisitor visitor;
    visitor.entry = [&](const platform::WalkEntry& walked) {
        const struct stat& info = walked.info;
        result.bytes += allocated(info);
        if (!S_ISDIR(info.st_mode)) {
            const auto modified = wholeSeconds(info);
            if (!newest || modified > *newest) newest = modified;
        }
        return platform::WalkStep::proceed;
    };
    // From the parent's descriptor and never through a link, so a folder
    // swapped for a link since the lstat is not measured through it.
    const platform::UniqueFd parent(::open(platform::parentPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // If the parent cannot be opened, the result stays at the folder's own blocks and time.
    if (parent.get() >= 0) platform::walkTreeAt(parent.get(), platform::lastComponent(path), path, visitor);
    if (newest) result.modified = newest;
    return result;
}

CleanupError CleanupScanner::classify(int error, const CleanupRoot& root) {
    if (platform::isPermissionDenied(error) && root.kind == CleanupKind::trash)
        return CleanupError::trashPermissionDenied(root.path);
    return CleanupError::unreadable(root.path, platform::errnoText(error));
}

// A failed query becomes none, which freeGain() passes on, so an unknown amount is never taken for
// 0 bytes.
std::optional<int64_t> CleanupScanner::freeBytes(const std::string& path) {
    try {
        return platform::space(path).availableForImportantUsage;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CleanupSelection::toggle(const CleanupCandidate& candidate) {
    if (candidate.kind != CleanupKind::cache) return;
    // erase() answers how many it removed: 0 means the path was not chosen yet, so it is added.
    if (!paths_.erase(candidate.path)) paths_.insert(candidate.path);
}

// Only adds: items chosen before stay chosen even if they are younger. An item without a date
// counts as 0 days old, so it is taken only when `days` is 0 or less.
void CleanupSelection::selectOlder(int64_t days, const std::vector<CleanupCandidate>& candidates, TimePoint now) {
    for (const auto& candidate : candidates)
        if (candidate.kind == CleanupKind::cache && candidate.ageDays(now).value_or(0) >= days)
            paths_.insert(candidate.path);
}

// Keeps the paths that are still listed as cache items; a choice whose item has gone from the list
// is forgotten.
void CleanupSelection::prune(const std::vector<CleanupCandidate>& candidates) {
    std::set<std::string> kept;
    for (const auto& candidate : candidates)
        if (candidate.kind == CleanupKind::cache && paths_.contains(candidate.path)) kept.insert(candidate.path);
    paths_ = std::move(kept);
}

// Follows the order of the given list, not that of the set, and skips chosen paths that are not in
// it.
std::vector<CleanupCandidate> CleanupSelection::chosen(const std::vector<CleanupCandidate>& candidates) const {
    std::vector<CleanupCandidate> found;
    for (const auto& candidate : candidates)
        if (candidate.kind == CleanupKind::cache && paths_.contains(candidate.path)) found.push_back(candidate);
    return found;
}

int64_t CleanupSelection::total(const std::vector<CleanupCandidate>& candidates) const {
    return CleanupMath::total(chosen(candidates));
}

namespace CleanupMath {

int64_t total(const std::vector<CleanupCandidate>& candidates) {
    int64_t sum = 0;
    for (const auto& candidate : candidates) sum += candidate.sizeBytes;
    return sum;
}

int64_t safeBytes(int64_t bytes) {
    return std::max<int64_t>(0, bytes);
}

// From 500 to 200 gives 300 reclaimed; from 200 to 500 gives 0, never a negative amount. Negative
// inputs are raised to 0 before subtracting.
Reclaimed reclaimed(int64_t before, int64_t after) {
    const int64_t b = safeBytes(before), a = safeBytes(after);
    return {b, a, safeBytes(b - a)};
}

int64_t remaining(const std::vector<CleanupCandidate>& candidates, const std::set<std::string>& paths) {
    int64_t sum = 0;
    for (const auto& candidate : candidates)
        if (paths.contains(candidate.path)) sum += candidate.sizeBytes;
    return sum;
}

// Unlike reclaimed(), this can be negative: 900 free before and 700 after gives -200, as other
// programs write to the volume too.
std::optional<int64_t> freeGain(std::optional<int64_t> before, std::optional<int64_t> after) {
    if (!before || !after) return std::nullopt;
    return *after - *before;
}

// The words must be in lower case, as they are sought in the lowercased text. "cannot read" also
// matches the sentences CleanupError builds for trashPermissionDenied and unreadable.
bool isPermissionMessage(const std::string& text) {
    const std::string lower = platform::Text::lowercased(text);
    for (const char* word : {"privacy", "permission", "not permitted", "not authorized", "cannot read"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// For a, b, a, c with limit 2, a and b are shown and hidden is 3 - 2 = 1. The count goes on past
// the limit, which is what gives the hidden number; a negative limit acts as 0 and hides all.
CappedPaths capPaths(const std::vector<std::string>& paths, int64_t limit) {
    limit = std::max<int64_t>(0, limit);
    CappedPaths result;
    std::unordered_set<std::string> seen;
    int64_t distinct = 0;
    for (const auto& path : paths) {
        if (!seen.insert(path).second) continue;
        if (distinct++ < limit) result.shown.push_back(path);
    }
    result.hidden = std::max<int64_t>(0, distinct - limit);
    return result;
}

} // namespace CleanupMath

} // namespace orvel::cleanup
