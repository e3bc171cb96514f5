/*
 * Holds the plain result types that summarize fills and the rule table that decides what belongs
 * where. Callers pass an index to summarize for the whole picture, or test a single path with
 * matches; both use the rules returned by rules().
 */
#pragma once
// The fourteen browse categories of a backup's files and the summary of an
// opened backup.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "iosbackup/manifest.h"
#include "platform/enum_text.h"

namespace orvel::iosbackup {

enum class BackupCategoryID {
    photos,
    videos,
    voiceMemos,
    messages,
    contacts,
    callHistory,
    notes,
    voicemail,
    calendar,
    safari,
    whatsapp,
    files,
    wallpaperSettings,
    health,
};

// Stored texts: each case's name.
std::span<const platform::EnumName<BackupCategoryID>> enumNames(BackupCategoryID);

// The default comparison covers every field, so changing a text makes two results unequal.
struct BackupCategory {
    BackupCategoryID id{};
    std::string label;
    bool present = false;
    int64_t fileCount = 0;
    int64_t bytes = 0;
    // Set only when present is false; says why nothing was found.
    std::optional<std::string> absentReason;
    // Filled only for photos, and only when Live Photos were paired.
    std::optional<std::string> note;
    bool operator==(const BackupCategory&) const = default;
};

struct BackupDomainStat {
    std::string domain;
    int64_t fileCount = 0;
    int64_t bytes = 0;
    bool operator==(const BackupDomainStat&) const = default;
};

struct BackupAppData {
    std::string bundleID;
    // All domains that share this bundle ID, largest first; the counts below are their sums.
    std::vector<std::string> domains;
    int64_t fileCount = 0;
    int64_t bytes = 0;
    bool operator==(const BackupAppData&) const = default;
};

struct BackupSummary {
    int64_t totalFiles = 0;
    int64_t totalBytes = 0;
    int64_t directories = 0;
    int64_t symlinks = 0;
    std::vector<BackupDomainStat> domains;
    std::vector<BackupCategory> categories;
    std::vector<BackupAppData> apps;
    int64_t rejectedRows = 0;
};

namespace BackupCategories {

struct Rule {
    BackupCategoryID id;
    std::string label;
    // Must be free of side effects.
    std::function<bool(std::string_view domain, std::string_view relativePath)> match;
    // Called only for a category without files.
    std::function<std::string(bool encrypted)> absent;
};

const std::vector<Rule>& rules();
const std::set<std::string>& photoExt();
const std::set<std::string>& videoExt();
const std::set<std::string>& audioExt();

BackupSummary summarize(const ManifestIndex& index, bool encrypted);
bool matches(BackupCategoryID id, std::string_view domain, std::string_view relativePath);
std::optional<std::string> appID(std::string_view domain);
std::string ext(std::string_view relativePath);

} // namespace BackupCategories

} // namespace orvel::iosbackup
