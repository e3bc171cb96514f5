#pragma once
// Tells from the names directly inside a folder whether it is a project or an
// existing collection that is copied whole, and on which shelf it goes.
#include <set>
#include <string>
#include <vector>

#include "core/catalog.h"

namespace orvel::core {

struct FolderPlan {
    // project for a project; for a collection what it holds: photo, one other
    // kind of file, or other for a mix or nothing known.
    CatalogKind kind = CatalogKind::project;
    std::string shelf;
    std::string reason;
    bool operator==(const FolderPlan&) const = default;
};

namespace ProjectDetector {

const std::set<std::string>& codeFiles();
FolderPlan classify(const std::vector<std::string>& entryNames);

} // namespace ProjectDetector

} // namespace orvel::core
