#pragma once
// The text and look rules of the Devices page, apart from the widgets so they
// can be checked on their own: summary and verify lines, paging, the device
// card's status, details, badges and progress, the tables' lines, heights and
// orderings.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/devices/device_backup_model.h"
#include "design/orvel_tone.h"
#include "device/backup_history.h"
#include "device/device_probe.h"
#include "iosbackup/categories.h"
#include "iosbackup/discovery.h"
#include "iosbackup/verifier.h"

namespace orvel::app::DevicesTexts {

using Clock = std::chrono::system_clock;

// Rows of a short table show at most eight at once.
int tableHeight(int rows);
constexpr int fileTableHeight = 440;

// Backups on this computer

std::string backupName(const iosbackup::BackupInfo& info);
// Product (name, else type) and "iOS x", joined; empty when neither is known.
std::string backupDeviceLine(const iosbackup::BackupInfo& info);
// A missing date is the distant past.
Clock::time_point backupDate(const iosbackup::BackupInfo& info);
bool hasDate(const iosbackup::BackupInfo& info);
// Code-point order (UTF-8 byte order), case-sensitive.
bool nameBefore(const std::string& a, const std::string& b);
// The date's medium style with a short time, in the user's locale.
std::string dateToolTip(Clock::time_point moment);
// "Unknown" for the distant past, else how long ago.
std::string relativeDate(std::optional<Clock::time_point> moment, Clock::time_point now);

// Browser

std::optional<std::string> summaryLine(const std::optional<iosbackup::BackupSummary>& summary,
                                       std::optional<double> date, Clock::time_point now);
struct NoticeLook {
    design::OrvelTone tone{};
    std::string title;
    std::optional<std::string> message;
    bool operator==(const NoticeLook&) const = default;
};
NoticeLook verifyNotice(const iosbackup::VerifyReport& report);
std::string pagingText(int64_t pageIndex, int64_t pageCount);
std::string exportSelectedTitle(size_t selected);
std::optional<std::string> exportAllTitle(const std::optional<iosbackup::BackupCategoryID>& category,
                                          const std::optional<iosbackup::BackupSummary>& summary);

// Device card

std::string stateTitle(device::DeviceState state, bool running);
design::OrvelTone stateTone(device::DeviceState state);
std::string deviceLine(const device::DeviceDetails& details);
struct Storage {
    std::string text;
    double fraction = 0;
};
std::optional<Storage> storage(const device::DeviceDetails& details);
struct BadgeLook {
    std::string text;
    design::OrvelTone tone{};
    std::string symbol;
    std::string toolTip;
    bool operator==(const BadgeLook&) const = default;
};
std::optional<BadgeLook> encryptionBadge(std::optional<bool> encrypted);
BadgeLook spaceBadge(const SpaceCheck& check);
std::vector<std::string> progressDetail(const std::optional<device::BackupProgress>& progress,
                                        std::optional<double> speed, bool running);
// The error notice is left out while running, and when it only repeats the help box.
bool showsErrorNotice(const std::optional<device::DeviceError>& error, const device::DeviceSnapshot& snapshot,
                      bool running);

// History

std::optional<Clock::time_point> parseFinished(const std::string& text);
std::string historyDeviceLine(const device::BackupRecord& record);
BadgeLook resultBadge(device::BackupResult result);
std::string encryptedText(std::optional<bool> encrypted);

} // namespace orvel::app::DevicesTexts
