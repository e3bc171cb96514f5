/*
 * Declares the records that discovery hands back and the calls that fill them. discover takes
 * RootCandidate values and returns one BackupRoot for each, plus a BackupInfo for each distinct
 * backup it could inspect. The argument of an enumNames overload only selects the table, and its
 * value is ignored.
 */
#pragma once
// Finding the backups on this computer and describing each one from its three
// top plists, without opening its manifest.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::iosbackup {

enum class BackupRootKind { orvel, finder, itunes, appleDevices, picked };
enum class BackupFormat { manifestDb, legacyMbdb, unknown };

struct RootCandidate {
    std::string path;
    BackupRootKind kind{};
    bool operator==(const RootCandidate&) const = default;
};

// The outcome of opening one candidate. discover sets a note for denied and error, and none for ok
// and missing.
struct BackupRoot {
    enum class State { ok, missing, denied, error };
    std::string path;
    BackupRootKind kind{};
    State state = State::ok;
    std::optional<std::string> note;
    bool operator==(const BackupRoot&) const = default;
};

// An empty optional means that no plist supplied the value. As inspect fills it, complete is true
// exactly when incompleteReasons is empty.
struct BackupInfo {
    std::string id;
    std::string path;
    BackupRootKind rootKind{};
    std::string folderName;
    std::optional<std::string> deviceName;
    std::optional<std::string> productType;
    std::optional<std::string> productName;
    std::optional<std::string> iosVersion;
    std::optional<std::string> buildVersion;
    std::optional<double> date; // seconds since 1970
    bool encrypted = false;
    std::optional<bool> passcodeSet;
    std::optional<bool> isFullBackup;
    BackupFormat format = BackupFormat::unknown;
    bool complete = false;
    std::vector<std::string> incompleteReasons;
    bool operator==(const BackupInfo&) const = default;
};

// Stored texts: each case's name.
std::span<const platform::EnumName<BackupRootKind>> enumNames(BackupRootKind);
std::span<const platform::EnumName<BackupFormat>> enumNames(BackupFormat);
std::span<const platform::EnumName<BackupRoot::State>> enumNames(BackupRoot::State);

// The roots keep the order of the candidates, while the backups are sorted by date across all
// roots.
struct Discovery {
    std::vector<BackupRoot> roots;
    std::vector<BackupInfo> backups;
};

namespace BackupDiscovery {

// Relative to the home folder: standardRoots joins the two with a slash.
inline constexpr const char* standardRootPath = "Library/Application Support/MobileSync/Backup";

std::vector<RootCandidate> standardRoots(const std::vector<RootCandidate>& extra, const std::string& home);
Discovery discover(const std::vector<RootCandidate>& roots);
BackupInfo inspect(const std::string& folder, BackupRootKind rootKind);
int64_t backupSize(const std::string& folder);
std::string backupID(const std::string& folder);
bool isBackupFolder(const std::string& folder);

} // namespace BackupDiscovery

} // namespace orvel::iosbackup
