#pragma once
// The user's corrections of the grouping, one value each, applied to the
// database in place. Each leaves the database consistent (people without
// faces removed, suggestions brought up to date) and records what later
// grouping must respect: rejections, rejected merges, "user" assignments.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "faces/face_grouping.h"
#include "faces/face_records.h"

namespace orvel::faces {

namespace action {
struct Approve {
    std::vector<std::string> faceIds;
    bool operator==(const Approve&) const = default;
};
struct Reject {
    std::vector<std::string> faceIds;
    bool operator==(const Reject&) const = default;
};
struct Assign {
    std::vector<std::string> faceIds;
    std::string personId;
    bool operator==(const Assign&) const = default;
};
struct Create {
    std::vector<std::string> faceIds;
    std::optional<std::string> name;
    bool operator==(const Create&) const = default;
};
struct Remove {
    std::vector<std::string> faceIds;
    bool operator==(const Remove&) const = default;
};
struct Merge {
    std::string targetId;
    std::string sourceId;
    bool operator==(const Merge&) const = default;
};
struct DismissMerge {
    std::string a;
    std::string b;
    bool operator==(const DismissMerge&) const = default;
};
struct Split {
    std::string personId;
    std::vector<std::string> faceIds;
    std::optional<std::string> name;
    bool operator==(const Split&) const = default;
};
struct Dissolve {
    std::string personId;
    bool operator==(const Dissolve&) const = default;
};
struct Rename {
    std::string personId;
    std::string name;
    bool operator==(const Rename&) const = default;
};
} // namespace action

using FaceAction = std::variant<action::Approve, action::Reject, action::Assign, action::Create, action::Remove,
                                action::Merge, action::DismissMerge, action::Split, action::Dissolve, action::Rename>;

struct FaceActionResult {
    bool ok = false; // false: refused
    std::string message;
    bool operator==(const FaceActionResult&) const = default;
};

namespace FaceActions {

// Never throws; a refusal is a result with ok false.
FaceActionResult apply(const FaceAction& action, FaceDatabase& db, const FaceConfig& config);
// Removes people no face carries, then rejections, rejected merges and
// suggestions that name a person no longer there.
void cleanup(FaceDatabase& db);
void clearRejection(FaceDatabase& db, std::string_view faceId, std::string_view personId);
// Positions in db.faces of the named faces, ascending, each once.
std::vector<size_t> indices(const FaceDatabase& db, const std::vector<std::string>& faceIds);

} // namespace FaceActions

} // namespace orvel::faces
