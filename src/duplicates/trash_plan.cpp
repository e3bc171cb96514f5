/*
 * Turns the chosen keeper of each group into the list of files to move to the Trash, and words the
 * errors of a clean-up. Groups are checked and copied first, then all keepers are gathered, and
 * only then are members planned, because one file can belong to several groups.
 */
#include "duplicates/trash_plan.h"

#include <algorithm>
#include <set>

namespace orvel::duplicates {

DuplicateCleanupError DuplicateCleanupError::keeperNotInGroup(const std::string&, const std::string& keeper) {
    return {Kind::keeperNotInGroup, "The chosen keeper is not part of its group: " + keeper};
}

DuplicateCleanupError DuplicateCleanupError::unknownGroup(const std::string& group) {
    return {Kind::unknownGroup, "Unknown group " + group};
}

DuplicateCleanupError DuplicateCleanupError::journalWriteFailed(const std::string& error) {
    return {Kind::journalWriteFailed, "Could not write the undo record (" + error + "); nothing was moved."};
}

TrashPlan::TrashPlan(const std::vector<DuplicateGroup>& all, const std::map<std::string, std::string>& keepers) {
    for (const auto& group : all) {
        const auto found = keepers.find(group.id);
        if (found == keepers.end()) continue;
        // Throwing from the constructor means one wrong keeper leaves no plan at all, not a
        // partial one.
        if (!group.file(found->second)) throw DuplicateCleanupError::keeperNotInGroup(group.id, found->second);
        groups.push_back({group.id, group.kind, group.files, found->second});
    }
    // Must be complete before the next loop. With {a, b} keeping a and {b, c} keeping b, b is
    // spared in the first group only because the second group's keeper is already known; the Trash
    // gets c alone.
    std::set<std::string> keeperSet;
    for (const auto& g : groups) keeperSet.insert(g.keeper);
    std::set<std::string> planned, keptElsewhere;
    for (const auto& g : groups)
        for (const auto& member : g.members) {
            if (member.path == g.keeper) continue;
            if (keeperSet.contains(member.path)) {
                // A set, as several groups may spare the same file; its order also gives the
                // sorted list below.
                keptElsewhere.insert(member.path);
            } else if (planned.insert(member.path).second) {
                trashFiles.push_back(member);
            }
        }
    std::stable_sort(trashFiles.begin(), trashFiles.end(),
                     [](const DuplicateFile& a, const DuplicateFile& b) { return a.path < b.path; });
    keptBecauseKeeperElsewhere.assign(keptElsewhere.begin(), keptElsewhere.end());
}

int64_t TrashPlan::bytes() const {
    int64_t total = 0;
    for (const auto& f : trashFiles) total += f.sizeBytes;
    return total;
}

std::vector<std::string> TrashPlan::trashPaths() const {
    std::vector<std::string> out;
    for (const auto& f : trashFiles) out.push_back(f.path);
    return out;
}

// A file that is the keeper of two groups appears twice.
std::vector<std::string> TrashPlan::keeperPaths() const {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.keeper);
    return out;
}

} // namespace orvel::duplicates
