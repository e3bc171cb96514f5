#pragma once
// Copies the settings files of the earlier product, Dornwhisk, from its
// folders in Application Support into Orvel's own support folder, once. It
// copies and never moves; nothing already in Orvel's folder is replaced, and
// the files' contents are never read.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::library {

struct MigrationAction {
    enum class Kind { file, directory };
    std::string from; // the file or folder to copy
    std::string to;   // directly inside the support folder
    Kind kind = Kind::file;
    bool operator==(const MigrationAction&) const = default;
};
std::span<const platform::EnumName<MigrationAction::Kind>> enumNames(MigrationAction::Kind);

struct MigrationPlan {
    std::vector<std::string> legacyDirs;  // in search order
    std::vector<MigrationAction> actions; // in the order they are carried out; no two share `to`
    bool isEmpty() const { return actions.empty(); }
    bool operator==(const MigrationPlan&) const = default;
};

struct MigrationOutcome {
    std::vector<std::string> copied; // `to` of each copy made
    std::vector<std::string> failed; // "to: reason", or the support folder alone when it cannot be made
    bool operator==(const MigrationOutcome&) const = default;
};

namespace LegacyMigration {

// The earlier product's identifier, the last folder name searched for.
inline constexpr std::string_view bundleIdentifier = "com.dornwhisk.Dornwhisk";
inline constexpr std::string_view localStorageName = "Local Storage";
inline constexpr std::string_view supportFolderName = "Orvel";

// The home's "Library/Application Support".
std::string defaultAppSupport();

// The earlier product's folders in appSupport, each folder once however many
// names reach it (compared by device and inode), never newDir itself.
std::vector<std::string> legacyDirs(const std::string& appSupport, const std::string& newDir);

// Looks, changes nothing. An absent newDir means appSupport + "/Orvel".
MigrationPlan plan(const std::string& appSupport, const std::optional<std::string>& newDir, bool includeLocalStorage);

// Makes newDir and copies each action whose target is still free. A copy is
// built under a temporary name and named once whole, so a failed one leaves
// nothing; a target that appeared meanwhile is left alone and not reported.
MigrationOutcome run(const MigrationPlan& plan, const std::string& newDir);

} // namespace LegacyMigration

} // namespace orvel::library
