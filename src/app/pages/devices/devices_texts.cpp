/*
 * Turns backup, device and history data into the strings, tones and badges that the page shows.
 * The functions keep no state and take the current time as an argument, so the same input gives
 * the same choice of words, and they can be called in any order. Absent values travel as empty
 * optionals: a part that is unknown is left out of its line, or the whole result is nullopt so
 * that the caller shows nothing. A backup without a usable date becomes the earliest time point,
 * which sorts before real dates and is read back as "Unknown".
 */
#include "app/pages/devices/devices_texts.h"

#include <algorithm>
#include <cmath>

#include "design/orvel_text.h"
#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/iso_time.h"

namespace orvel::app::DevicesTexts {

using design::OrvelTone;
using design::OrvelText::bytes;
using design::OrvelText::count;

namespace {

constexpr const char* kDot = " \u00B7 ";

// The separator goes in only once the output has text, so an empty first part leaves no leading
// dot: {"", "iOS 17"} gives "iOS 17". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += kDot;
        out += part;
    }
    return out;
}

} // namespace

// Each row takes 38 px and 30 px are added on top. The count is clamped to 0 through 8: 3 rows
// give 144, 20 rows give 334, and a zero or negative count gives 30.
int tableHeight(int rows) {
    return 38 * std::min(std::max(rows, 0), 8) + 30;
}

std::string backupName(const iosbackup::BackupInfo& info) {
    return info.deviceName ? *info.deviceName : info.folderName;
}

std::string backupDeviceLine(const iosbackup::BackupInfo& info) {
    std::vector<std::string> parts;
    if (info.productName)
        parts.push_back(*info.productName);
    else if (info.productType)
        parts.push_back(*info.productType);
    if (info.iosVersion) parts.push_back("iOS " + *info.iosVersion);
    return joined(parts);
}

// NaN and infinity count as no date, which keeps backupDate from converting a value that has no
// integer form.
bool hasDate(const iosbackup::BackupInfo& info) {
    return info.date && std::isfinite(*info.date);
}

// The stored number is read as seconds from the clock's epoch, and the cast drops what is finer
// than one clock tick. The min() returned for a missing date is a marker that relativeDate tests
// for, so both must change together.
Clock::time_point backupDate(const iosbackup::BackupInfo& info) {
    if (!hasDate(info)) return Clock::time_point::min();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*info.date)));
}

bool nameBefore(const std::string& a, const std::string& b) {
    // std::string compares as unsigned bytes only through char_traits<char>; be explicit.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // With a signed char, bytes from 0x80 up would be negative and non-ASCII names would sort
        // first. Unsigned, "Zoe" (0x5A) comes before "adam" (0x61), and a name starting with "é"
        // (0xC3) comes after both.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::string dateToolTip(Clock::time_point moment) {
    return platform::formatDateTime(moment, platform::DateStyle::medium, platform::DateStyle::shortStyle);
}

std::string relativeDate(std::optional<Clock::time_point> moment, Clock::time_point now) {
    if (!moment || *moment == Clock::time_point::min()) return "Unknown";
    return design::OrvelText::relative(*moment, now);
}

// Browser

std::optional<std::string> summaryLine(const std::optional<iosbackup::BackupSummary>& summary,
                                       std::optional<double> date, Clock::time_point now) {
    if (!summary) return std::nullopt;
    std::string line = count(summary->totalFiles, "file") + kDot + bytes(summary->totalBytes);
    if (date && std::isfinite(*date)) {
        // The date is wrapped in a temporary BackupInfo so that backupDate does the conversion
        // here as it does for the tables.
        iosbackup::BackupInfo dated;
        dated.date = date;
        line += std::string(kDot) + "backed up " + design::OrvelText::relative(backupDate(dated), now);
    }
    if (summary->rejectedRows >= 1)
        line += kDot + count(summary->rejectedRows, "invalid entry", "invalid entries") + " skipped";
    return line;
}

// The result alone picks tone and title. The message is built apart from it, from the counts and
// the issues, and stays nullopt when there are neither.
NoticeLook verifyNotice(const iosbackup::VerifyReport& report) {
    using Result = iosbackup::VerifyReport::Result;
    NoticeLook look;
    switch (report.result) {
    case Result::ok:
        look.tone = OrvelTone::ok;
        look.title = "Verified: the backup is complete and consistent.";
        break;
    case Result::problems:
        look.tone = OrvelTone::danger;
        look.title = "Problems found.";
        break;
    case Result::incomplete:
        look.tone = OrvelTone::warn;
        look.title = "The backup did not finish.";
        break;
    case Result::locked:
        look.tone = OrvelTone::info;
        look.title = "Not checked: the backup is encrypted and no password was given.";
        break;
    }
    std::vector<std::string> lines;
    auto n = [](int64_t v) { return platform::groupedInteger(v); };
    // The counts appear only if the manifest was opened. The last figure is the checked samples
    // minus the failed ones: 200 checked with 3 failed reads "read back 197 of 200 ok".
    if (report.manifestOpened)
        lines.push_back("Listed " + n(report.expectedFiles) + kDot + "on disk " + n(report.presentFiles) + kDot +
                        "missing " + n(report.missingFiles) + kDot + "wrong size " + n(report.sizeMismatches) + kDot +
                        "unlisted " + n(report.orphanFiles) + kDot + "read back " +
                        n(report.sampledChecked - report.sampledFailed) + " of " + n(report.sampledChecked) + " ok");
    // At most eight issues are written out. With 11 issues there are eight bullet lines and then a
    // line counting the other 3; the subtraction is unsigned, so it must stay behind the size
    // test.
    const size_t shown = std::min<size_t>(report.issues.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        const auto& issue = report.issues[i];
        lines.push_back("\u2022 " + (issue.relativePath ? *issue.relativePath + ": " : std::string()) + issue.detail);
    }
    if (report.issues.size() > 8)
        lines.push_back(count(static_cast<int64_t>(report.issues.size() - 8), "more issue") + ".");
    if (!lines.empty()) {
        std::string message;
        for (const auto& line : lines) message += (message.empty() ? "" : "\n") + line;
        look.message = message;
    }
    return look;
}

// The index counts from zero and the text from one: index 0 of 5 pages reads "Page 1 of 5".
std::string pagingText(int64_t pageIndex, int64_t pageCount) {
    return "Page " + std::to_string(pageIndex + 1) + " of " + std::to_string(pageCount);
}

std::string exportSelectedTitle(size_t selected) {
    if (selected == 0) return "Export selected\u2026";
    return "Export " + count(static_cast<int64_t>(selected), "file") + "\u2026";
}

std::optional<std::string> exportAllTitle(const std::optional<iosbackup::BackupCategoryID>& category,
                                          const std::optional<iosbackup::BackupSummary>& summary) {
    // No title comes back without both a chosen category and a summary, nor when the summary
    // doesn't list that category as present.
    if (!category || !summary) return std::nullopt;
    for (const auto& entry : summary->categories)
        if (entry.id == *category && entry.present)
            return "Export all " + entry.label + " (" + platform::groupedInteger(entry.fileCount) + ")\u2026";
    return std::nullopt;
}

// Device card

std::string stateTitle(device::DeviceState state, bool running) {
    using device::DeviceState;
    // A running backup hides the device state, whichever it is.
    if (running) return "Backing up";
    switch (state) {
    case DeviceState::toolsMissing: return "iPhone tools not installed";
    case DeviceState::noDevice: return "Not connected";
    case DeviceState::connectedLocked: return "Connected, locked";
    case DeviceState::needsTrust: return "Waiting for you to tap Trust on the iPhone";
    case DeviceState::paired: return "Connected and trusted";
    case DeviceState::error: return "Problem talking to the iPhone";
    }
    // The switch has no default, so a compiler can warn about an enumerator that was added but not
    // handled; this return covers values outside the enum.
    return {};
}

OrvelTone stateTone(device::DeviceState state) {
    using device::DeviceState;
    switch (state) {
    case DeviceState::toolsMissing:
    case DeviceState::error: return OrvelTone::danger;
    case DeviceState::noDevice: return OrvelTone::neutral;
    case DeviceState::connectedLocked:
    case DeviceState::needsTrust: return OrvelTone::warn;
    case DeviceState::paired: return OrvelTone::ok;
    }
    return OrvelTone::neutral;
}

std::string deviceLine(const device::DeviceDetails& details) {
    std::vector<std::string> parts{details.model};
    if (details.iosVersion) parts.push_back("iOS " + *details.iosVersion);
    if (details.batteryPercent)
        parts.push_back("Battery " + std::to_string(*details.batteryPercent) + "%" +
                        (details.charging.value_or(false) ? ", charging" : ""));
    return joined(parts);
}

std::optional<Storage> storage(const device::DeviceDetails& details) {
    // The data capacity is preferred and the full capacity is the fallback. A total below 1 is
    // turned away before it can become the divisor. With 96 used of 128 the fraction is 0.75.
    auto total = details.dataCapacityBytes ? details.dataCapacityBytes : details.capacityBytes;
    if (!details.usedBytes || !total || *total < 1) return std::nullopt;
    Storage s;
    s.text = bytes(*details.usedBytes) + " of " + bytes(*total) + " used";
    if (details.freeBytes) s.text += kDot + bytes(*details.freeBytes) + " free";
    s.fraction = static_cast<double>(*details.usedBytes) / static_cast<double>(*total);
    return s;
}

std::optional<BadgeLook> encryptionBadge(std::optional<bool> encrypted) {
    // Unknown encryption gives no badge at all, rather than being shown as unencrypted.
    if (!encrypted) return std::nullopt;
    if (*encrypted)
        return BadgeLook{"Encrypted backups", OrvelTone::info, "lock.fill",
                         "Backups of this iPhone are encrypted with the password set on it"};
    return BadgeLook{"Backups not encrypted", OrvelTone::neutral, "lock.open",
                     "Backups of this iPhone are not encrypted"};
}

BadgeLook spaceBadge(const SpaceCheck& check) {
    if (check.ok())
        return {"Needs about " + bytes(check.neededBytes) + kDot + bytes(check.freeBytes) + " free",
                OrvelTone::ok,
                "checkmark.circle.fill",
                {}};
    return {"Not enough space: needs about " + bytes(check.neededBytes) + ", " + bytes(check.freeBytes) + " free",
            OrvelTone::danger,
            "exclamationmark.triangle.fill",
            {}};
}

// The parts are returned unjoined, in the order received, speed, files, and the list is empty when
// nothing is known yet. Only the speed depends on running, so the totals can still be shown after
// a backup ends.
std::vector<std::string> progressDetail(const std::optional<device::BackupProgress>& progress,
                                        std::optional<double> speed, bool running) {
    std::vector<std::string> parts;
    if (progress && progress->bytesReceived > 0) parts.push_back(bytes(progress->bytesReceived) + " received");
    // The upper bound lies just under the int64_t maximum of about 9.22e18, so the cast can't
    // overflow. NaN fails the first comparison and infinity the last.
    if (speed && *speed > 0 && running && *speed < 9.2e18) parts.push_back(bytes(static_cast<int64_t>(*speed)) + "/s");
    if (progress && progress->filesReceived) parts.push_back(count(*progress->filesReceived, "file"));
    return parts;
}

bool showsErrorNotice(const std::optional<device::DeviceError>& error, const device::DeviceSnapshot& snapshot,
                      bool running) {
    if (!error || running) return false;
    // The match on the message counts only while the device isn't paired; for a paired device the
    // error is shown even if the texts are equal.
    if (snapshot.state != device::DeviceState::paired && error->message == snapshot.message) return false;
    return true;
}

// History

std::optional<Clock::time_point> parseFinished(const std::string& text) {
    return platform::parseIso(text, platform::IsoFraction::optional);
}

std::string historyDeviceLine(const device::BackupRecord& record) {
    std::vector<std::string> parts{record.model};
    if (record.iosVersion) parts.push_back("iOS " + *record.iosVersion);
    return joined(parts);
}

BadgeLook resultBadge(device::BackupResult result) {
    using device::BackupResult;
    // A cancelled backup shares the warning tone with an incomplete one; only a failure is marked
    // as danger.
    switch (result) {
    case BackupResult::complete: return {"Complete", OrvelTone::ok, {}, {}};
    case BackupResult::incomplete: return {"Incomplete", OrvelTone::warn, {}, {}};
    case BackupResult::cancelled: return {"Cancelled", OrvelTone::warn, {}, {}};
    case BackupResult::failed: return {"Failed", OrvelTone::danger, {}, {}};
    }
    return {};
}

std::string encryptedText(std::optional<bool> encrypted) {
    if (!encrypted) return "Unknown";
    return *encrypted ? "Yes" : "No";
}

} // namespace orvel::app::DevicesTexts
