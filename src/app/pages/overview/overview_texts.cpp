/*
 * Turns the Overview's readings and scan report into the words, tones and colours of its tiles,
 * status lines and activity rows. Each function works only from its arguments and returns a small
 * content struct, a symbol or a string, so nothing is shared between calls. The current time comes
 * in as `now`, which keeps the relative dates repeatable. The tile functions choose between a
 * loading placeholder, an empty state and a figure, and the order of those tests decides what
 * shows while a load or scan is still running. The usage bar takes its colour from the same
 * thresholds as the free-space tile.
 */
#include "app/pages/overview/overview_texts.h"

#include <cmath>

#include "design/orvel_text.h"

namespace orvel::app::overview {

using activity::ActivityKind;
using activity::ActivityResult;
using design::ColorRole;
using design::OrvelTone;
namespace OrvelText = design::OrvelText;

namespace {

constexpr auto kMaxOkBackupAge = std::chrono::seconds(1'209'600); // 14 days

// Both limits are strict: 4 free of 100 is danger, 5 of 100 is warn, and 10 of 100 is already
// neutral. A total of zero or less returns before the division, which would have no meaningful
// ratio.
OrvelTone freeTone(const storage::VolumeInfo& volume) {
    if (volume.totalBytes <= 0) return OrvelTone::neutral;
    const double ratio = static_cast<double>(volume.freeBytes) / static_cast<double>(volume.totalBytes);
    if (ratio < 0.05) return OrvelTone::danger;
    if (ratio < 0.1) return OrvelTone::warn;
    return OrvelTone::neutral;
}

// Changes only an ASCII lower-case first byte, whatever the locale. Text that starts with a digit
// or a multi-byte UTF-8 character comes back as it was.
std::string upperFirst(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

TileContent freeSpaceTile(const std::optional<storage::VolumeInfo>& startVolume, bool volumesLoaded) {
    TileContent tile;
    tile.label = "Free space";
    // A volume in hand is shown even when volumesLoaded is still false, so the placeholder appears
    // only when there is nothing to show yet.
    if (startVolume) {
        tile.value = OrvelText::bytes(startVolume->freeBytes);
        tile.detail = "of " + OrvelText::bytes(startVolume->totalBytes) + " on " + startVolume->name;
        tile.tone = freeTone(*startVolume);
    } else if (!volumesLoaded) {
        tile.loading = true;
    } else {
        tile.value = "Unknown";
        tile.detail = "Could not read this computer's disk.";
    }
    return tile;
}

UsageContent freeSpaceUsage(const storage::VolumeInfo& volume) {
    UsageContent usage;
    // Without a usable total the fraction stays 0, so the bar is empty, its colour is accent and
    // the label reads "0 percent used".
    if (volume.totalBytes >= 1) {
        const double used =
            static_cast<double>(volume.totalBytes - volume.freeBytes) / static_cast<double>(volume.totalBytes);
        // The clamp covers readings that do not add up: more free than total would give a negative
        // share, and negative free bytes a share above 1.
        usage.usedFraction = std::clamp(used, 0.0, 1.0);
    }
    // Neutral has no warning to give, so the default case paints the bar in the accent colour.
    switch (freeTone(volume)) {
    case OrvelTone::danger: usage.color = ColorRole::danger; break;
    case OrvelTone::warn: usage.color = ColorRole::warn; break;
    default: usage.color = ColorRole::accent; break;
    }
    // Rounds to the nearest whole percent: a fraction of 0.426 reads "43 percent used". The clamp
    // above keeps the number within 0 to 100.
    usage.accessibleLabel = std::to_string(static_cast<int>(std::round(usage.usedFraction * 100))) + " percent used";
    return usage;
}

TileContent inboxTile(bool scanning, size_t itemCount, int64_t itemBytes, size_t sourceCount) {
    TileContent tile;
    tile.label = "Waiting in inboxes";
    // Items already found are shown while the scan goes on; only a scan with a zero count shows
    // the placeholder.
    if (scanning && itemCount == 0) {
        tile.loading = true;
    } else if (itemCount > 0) {
        tile.value = OrvelText::count(static_cast<int64_t>(itemCount), "item");
        tile.detail = OrvelText::bytes(itemBytes) + " to review";
        tile.tone = OrvelTone::accent;
    } else {
        tile.value = "None";
        // Zero items means two things: with at least one source the inboxes are empty, with none
        // there is no inbox to look in.
        tile.detail = sourceCount > 0 ? "All caught up." : "Add an inbox folder in Settings.";
        tile.tone = OrvelTone::ok;
    }
    return tile;
}

TileContent lastBackupTile(bool statusLoaded, const std::optional<LastBackup>& backup, TimePoint now) {
    TileContent tile;
    tile.label = "Last iPhone backup";
    if (!statusLoaded) {
        tile.loading = true;
    } else if (!backup) {
        tile.value = "None yet";
        tile.detail = "Connect an iPhone to back it up.";
    } else {
        // A backup can be known while its stored time did not parse, so `when` needs its own test
        // before it is read.
        tile.value = backup->when ? upperFirst(OrvelText::relative(*backup->when, now)) : "Unknown date";
        tile.detail = backup->device + " · " + backup->detail;
        // An age of exactly 14 days still counts as recent, and so does a time later than `now`,
        // whose age is negative. A missing date is never recent, so the tile then warns even if
        // the backup itself was ok.
        const bool recent = backup->when && now - *backup->when <= kMaxOkBackupAge;
        tile.tone = recent && backup->ok ? OrvelTone::ok : OrvelTone::warn;
    }
    return tile;
}

TileContent canBeFreedTile(bool scanning, const std::optional<reclaim::ReclaimReport>& report, TimePoint now) {
    TileContent tile;
    tile.label = "Can be freed";
    // A running scan hides the figures of an earlier report until it ends.
    if (scanning) {
        tile.loading = true;
    } else if (!report) {
        tile.value = "Not scanned";
        tile.detail = "Scan to find out what is safe to remove.";
    } else {
        // The figure adds up every risk level, while the detail names the safe share alone. With 3
        // GB safe, 2 GB review and 1 GB careful, the value stands for 6 GB and the detail for 3
        // GB.
        int64_t total = 0;
        for (auto risk : platform::all<reclaim::ReclaimRisk>()) total += report->reclaimableBytes(risk);
        tile.value = OrvelText::bytes(total);
        tile.detail = OrvelText::bytes(report->reclaimableBytes(reclaim::ReclaimRisk::safe)) + " safe · scanned " +
                      OrvelText::relative(report->scannedAt, now);
        tile.tone = total > 0 ? OrvelTone::accent : OrvelTone::neutral;
    }
    return tile;
}

LineContent verificationLine(const std::optional<activity::ActivityRecord>& record, TimePoint now,
                             const std::optional<vault::LastCheckSummary>& vaultCheck) {
    // None both when there is no record and when the record's time does not parse; the code below
    // tells the two apart by testing `record` as well.
    const auto date = record ? activity::ActivityDates::date(record->at) : std::nullopt;
    // The vault check must be strictly later to win, so on equal times the record is shown. A
    // record without a readable date loses to any vault check.
    if (vaultCheck && (!record || !date || vaultCheck->at > *date)) {
        const int issues = vaultCheck->issueCount();
        LineContent line;
        // One suspicious finding is enough for danger, ahead of the plain issue count. Other
        // issues only warn.
        line.tone = vaultCheck->suspicious > 0 ? OrvelTone::danger : issues > 0 ? OrvelTone::warn : OrvelTone::ok;
        line.text = "Vault checked " + OrvelText::relative(vaultCheck->at, now) + " · " +
                    (issues > 0 ? OrvelText::count(issues, "issue") : std::string("no issues"));
        return line;
    }
    // With no record, a vault check would have returned above, so here neither exists.
    if (!record) return {OrvelTone::neutral, "None yet"};
    LineContent line;
    line.tone = record->result == ActivityResult::ok ? OrvelTone::ok : OrvelTone::warn;
    line.text = std::string(activity::label(record->result)) + " " +
                (date ? OrvelText::relative(*date, now) : std::string("unknown date"));
    if (!record->detail.empty()) line.text += " · " + record->detail;
    return line;
}

LineContent backupLine(const std::optional<LastBackup>& backup, TimePoint now) {
    if (!backup) return {OrvelTone::neutral, "None recorded yet"};
    LineContent line;
    line.tone = backup->ok ? OrvelTone::ok : OrvelTone::warn;
    line.text = backup->device + ", " + (backup->when ? OrvelText::relative(*backup->when, now) : "unknown date");
    if (!backup->ok) line.text += " · incomplete";
    return line;
}

LineContent vaultLine(const std::optional<std::string>& vaultPath, std::optional<bool> vaultExists,
                      const std::optional<storage::VolumeInfo>& vaultVolume) {
    // The tests run from the most basic lack to the least: no path, then a missing folder, then
    // the volume. An empty path is treated like none.
    if (!vaultPath || vaultPath->empty()) return {OrvelTone::warn, "No vault chosen yet"};
    // Comparing the optional with false matches only a known false. An unset value passes on to
    // the volume test; `!vaultExists` would report a folder that was not looked up as missing.
    if (vaultExists == false) return {OrvelTone::warn, "Folder not found: " + *vaultPath};
    if (vaultVolume) return {OrvelTone::ok, OrvelText::bytes(vaultVolume->freeBytes) + " free on " + vaultVolume->name};
    return {OrvelTone::neutral, "Disk not mounted"};
}

LineContent fullDiskLine(FullDiskState state) {
    switch (state) {
    case FullDiskState::granted: return {OrvelTone::ok, "Not needed. Orvel can read the iPhone backup folders."};
    case FullDiskState::denied: return {OrvelTone::warn, "Your user may not read these folders."};
    case FullDiskState::noBackupFolder: return {OrvelTone::neutral, "Not needed. Orvel reads what your user may read."};
    }
    return {};
}

// Zero counts, zero bytes and an empty detail are left out, and the separator goes only between
// parts that are present. Three items, no bytes and the detail "Photos" give two parts with one
// dot; a record with none of them gives an empty string.
std::string activitySummary(const activity::ActivityRecord& record) {
    std::string summary;
    auto add = [&summary](const std::string& part) {
        if (!summary.empty()) summary += " · ";
        summary += part;
    };
    if (record.items >= 1) add(OrvelText::count(record.items, "item"));
    if (record.bytes > 0) add(OrvelText::bytes(record.bytes));
    if (!record.detail.empty()) add(record.detail);
    return summary;
}

design::Symbol activitySymbol(ActivityKind kind) {
    using design::symbol;
    switch (kind) {
    case ActivityKind::transfer: return symbol("doc.on.doc");
    case ActivityKind::transferFailed: return symbol("exclamationmark.triangle");
    case ActivityKind::revert: return symbol("arrow.uturn.backward");
    case ActivityKind::cleanup: return symbol("sparkles");
    case ActivityKind::appRemoval: return symbol("app.badge");
    case ActivityKind::vaultChange: return symbol("lock");
    case ActivityKind::scan: return symbol("magnifyingglass");
    case ActivityKind::verification: return symbol("checkmark.shield");
    case ActivityKind::spaceReclaimed: return symbol("arrow.up.trash");
    case ActivityKind::deviceBackup: return symbol("iphone");
    }
    // Reached only by a value outside the enumerators above, which then gets the transfer symbol.
    // Having no default case lets the compiler warn when a new kind is not handled.
    return symbol("doc.on.doc");
}

// The result decides first, and the kind matters only when the result is ok. A failed verification
// is therefore danger, not the green of a successful one.
IconColours activityColours(ActivityKind kind, ActivityResult result) {
    switch (result) {
    case ActivityResult::ok:
        if (kind == ActivityKind::verification || kind == ActivityKind::spaceReclaimed)
            return {ColorRole::ok, ColorRole::okSoft};
        return {ColorRole::accent, ColorRole::accentSoft};
    case ActivityResult::partial:
    case ActivityResult::cancelled: return {ColorRole::warn, ColorRole::warnSoft};
    case ActivityResult::failed: return {ColorRole::danger, ColorRole::dangerSoft};
    }
    return {ColorRole::accent, ColorRole::accentSoft};
}

// None means the row carries no badge, so a successful activity is left unmarked.
std::optional<BadgeContent> activityBadge(ActivityResult result) {
    switch (result) {
    case ActivityResult::ok: return std::nullopt;
    case ActivityResult::partial: return BadgeContent{"Partial", OrvelTone::warn};
    case ActivityResult::failed: return BadgeContent{"Failed", OrvelTone::danger};
    case ActivityResult::cancelled: return BadgeContent{"Cancelled", OrvelTone::warn};
    }
    return std::nullopt;
}

std::string activityTime(const activity::ActivityRecord& record, TimePoint now) {
    const auto date = activity::ActivityDates::date(record.at);
    return date ? OrvelText::relative(*date, now) : std::string();
}

int columnsFor(int width) {
    return width >= 760 ? 4 : 2;
}

} // namespace orvel::app::overview
