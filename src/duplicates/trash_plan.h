#pragma once
// What a confirmed clean-up will move to the Trash and what it keeps. A keeper
// must be a member of its group; a file is planned once; a file that is the
// keeper of any planned group is never planned.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "duplicates/scan_model.h"
#include "platform/error.h"

namespace orvel::duplicates {

class DuplicateCleanupError : public Error {
public:
    enum class Kind { keeperNotInGroup, unknownGroup, journalWriteFailed };

    // "The chosen keeper is not part of its group: <keeper>"
    static DuplicateCleanupError keeperNotInGroup(const std::string& group, const std::string& keeper);
    // "Unknown group <id>"
    static DuplicateCleanupError unknownGroup(const std::string& group);
    // "Could not write the undo record (<error>); nothing was moved."
    static DuplicateCleanupError journalWriteFailed(const std::string& error);

    Kind kind() const { return kind_; }

private:
    DuplicateCleanupError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}
    Kind kind_;
};

struct PlannedGroup {
    std::string groupID;
    DuplicateKind kind = DuplicateKind::exact;
    std::vector<DuplicateFile> members;
    std::string keeper;
    bool operator==(const PlannedGroup&) const = default;
};

struct TrashPlan {
    std::vector<PlannedGroup> groups;
    std::vector<DuplicateFile> trashFiles;               // sorted by path
    std::vector<std::string> keptBecauseKeeperElsewhere; // sorted

    TrashPlan() = default;
    // Groups without an entry in `keepers` (group id → keeper path) take no
    // part. Throws DuplicateCleanupError::keeperNotInGroup for the first group whose
    // keeper is not one of its files.
    TrashPlan(const std::vector<DuplicateGroup>& groups, const std::map<std::string, std::string>& keepers);

    bool isEmpty() const { return trashFiles.empty(); }
    int64_t bytes() const;
    std::vector<std::string> trashPaths() const;
    std::vector<std::string> keeperPaths() const; // one per planned group, in order
    bool operator==(const TrashPlan&) const = default;
};

} // namespace orvel::duplicates
