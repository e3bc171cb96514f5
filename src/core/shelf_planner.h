#pragma once
// Proposes the shelf inside the vault for one inbox item and the short reason
// shown beside it. Destinations are relative, "/"-separated, and always begin
// with "People/" and the owner's cleaned profile name.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalog.h"
#include "core/organizer_settings.h"

namespace orvel::core::ShelfPlanner {

struct FolderProposal {
    CatalogKind kind = CatalogKind::project;
    std::string destination;
    std::string reason;
    bool operator==(const FolderProposal&) const = default;
};

struct LooseProposal {
    std::string destination;
    std::string reason;
    bool operator==(const LooseProposal&) const = default;
};

std::string safeProfile(const std::string& name);
FolderProposal planFolder(const std::vector<std::string>& entryNames, const OrganizerSettings& settings);
// timeZone names the calendar's zone that splits the date into year and month;
// empty means the system's zone.
LooseProposal planLoose(const std::string& name, CatalogKind kind, int64_t sizeBytes,
                        std::chrono::system_clock::time_point date, const OrganizerSettings& settings,
                        const std::string& timeZone);

} // namespace orvel::core::ShelfPlanner
