#pragma once
// What the Overview's tiles and lines say, worked out from their inputs, so
// the texts, tones and colours are tested without widgets.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "activity/activity_record.h"
#include "app/pages/overview/overview_state.h"
#include "design/orvel_tone.h"
#include "design/palette.h"
#include "design/symbols.h"
#include "reclaim/scan/reclaim_candidate.h"
#include "storage/volumes.h"

namespace orvel::app::overview {

// A tile's figure; `loading` shows the placeholder labelled `label` instead.
struct TileContent {
    bool loading = false;
    std::string label;
    std::string value;
    std::optional<std::string> detail;
    design::OrvelTone tone = design::OrvelTone::neutral;
    bool operator==(const TileContent&) const = default;
};

// The free-space tile's usage bar.
struct UsageContent {
    double usedFraction = 0;
    design::ColorRole color = design::ColorRole::accent;
    std::string accessibleLabel; // "42 percent used"
    bool operator==(const UsageContent&) const = default;
};

TileContent freeSpaceTile(const std::optional<storage::VolumeInfo>& startVolume, bool volumesLoaded);
UsageContent freeSpaceUsage(const storage::VolumeInfo& volume);
TileContent inboxTile(bool scanning, size_t itemCount, int64_t itemBytes, size_t sourceCount);
TileContent lastBackupTile(bool statusLoaded, const std::optional<LastBackup>& backup, TimePoint now);
TileContent canBeFreedTile(bool scanning, const std::optional<reclaim::ReclaimReport>& report, TimePoint now);

struct LineContent {
    design::OrvelTone tone = design::OrvelTone::neutral;
    std::string text;
    bool operator==(const LineContent&) const = default;
};

// The newer of the last copy verification and the vault's last check; a record
// whose time does not read counts as the distant past.
LineContent verificationLine(const std::optional<activity::ActivityRecord>& record, TimePoint now,
                             const std::optional<vault::LastCheckSummary>& vaultCheck = std::nullopt);
LineContent backupLine(const std::optional<LastBackup>& backup, TimePoint now);
// vaultExists none counts as true.
LineContent vaultLine(const std::optional<std::string>& vaultPath, std::optional<bool> vaultExists,
                      const std::optional<storage::VolumeInfo>& vaultVolume);
LineContent fullDiskLine(FullDiskState state);

// One recent-activity row.
std::string activitySummary(const activity::ActivityRecord& record);
design::Symbol activitySymbol(activity::ActivityKind kind);
struct IconColours {
    design::ColorRole symbol;
    design::ColorRole tile;
    bool operator==(const IconColours&) const = default;
};
IconColours activityColours(activity::ActivityKind kind, activity::ActivityResult result);
struct BadgeContent {
    std::string text;
    design::OrvelTone tone;
    bool operator==(const BadgeContent&) const = default;
};
std::optional<BadgeContent> activityBadge(activity::ActivityResult result);
// Empty when the record's time does not parse.
std::string activityTime(const activity::ActivityRecord& record, TimePoint now);

// Four columns from 760 wide, else two.
int columnsFor(int width);

} // namespace orvel::app::overview
