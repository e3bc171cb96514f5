#pragma once
// The request of one backup with its folder, marker and tool arguments, the
// progress report, and the pure rules the manager and the model share.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/backup_output.h"
#include "device/device_errors.h"

namespace orvel::device {

namespace BackupConstants {
inline constexpr std::string_view folderName = "Device Backups";
inline constexpr double progressInterval = 0.5;
inline constexpr int64_t spaceMargin = 1'073'741'824;
} // namespace BackupConstants

struct BackupRequest {
    std::string udid;
    std::string root; // the chosen destination folder
    bool full = false;

    // root/udid, the folder the tool fills.
    std::string folder() const;
    // root/udid.incomplete.json, beside the device's folder.
    std::string marker() const;
    std::vector<std::string> arguments() const;

    bool operator==(const BackupRequest&) const = default;
};

struct BackupProgress {
    std::string id;
    std::string udid;
    BackupPhase phase = BackupPhase::preparing;
    std::optional<int> percent;
    int64_t bytesReceived = 0;
    std::optional<int64_t> filesReceived;
    std::optional<bool> encrypted;
    bool full = false;
    std::string startedAt;
    std::string message;

    bool operator==(const BackupProgress&) const = default;
};

struct BackupStarted {
    std::string id;
    std::string path;
    bool operator==(const BackupStarted&) const = default;
};

// started(id, path) or refused(error).
using BackupStartResult = std::variant<BackupStarted, DeviceError>;

namespace BackupPlanning {

// Used bytes (less the existing backup unless full) plus the margin, saturating.
int64_t requiredFreeBytes(std::optional<int64_t> deviceUsed, int64_t existingBackup, bool full);
bool incompleteMarkerExists(const BackupRequest& request);
std::string phaseMessage(BackupPhase phase, bool asksPasscode);
std::string outcomeMessage(const BackupOutcome& outcome, std::optional<bool> verified);

} // namespace BackupPlanning

namespace DestinationPolicy {

const std::vector<std::string>& systemRoots();
// None when the folder may hold backups, else the destinationUnsafe error.
std::optional<DeviceError> validate(const std::string& root, const std::vector<std::string>& protectedPaths,
                                    const std::string& home);
// The path the file system will use: the nearest existing ancestor with its
// links resolved, plus the names that do not exist yet.
std::string norm(const std::string& path);

} // namespace DestinationPolicy

} // namespace orvel::device
