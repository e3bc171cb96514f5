/*
 * Checks how failures of the device tools become error codes and user texts. Free tool output goes
 * through an ordered set of rules, while numbers from lockdown and from the backup service have
 * tables of their own. A code then yields a DeviceError with message and hint, and redact takes
 * device identifiers out of text.
 */
#include <gtest/gtest.h>

#include "device/device_errors.h"

using namespace orvel::device;
using C = DeviceErrorCode;

TEST(DeviceErrors, ClassifyReadsToolOutputByTheFirstMatchingRule) {
    // The order of the rules shows where a text fits two of them: "backup password, passcode"
    // gives locked, because the passcode rule comes before the password rule. Letter case does not
    // matter, and a pattern does not reach across a line break, so "device 1234\n not found"
    // matches nothing.
    struct Case {
        const char* text;
        std::optional<C> code;
    } cases[] = {
        {"ERROR: Could not connect to lockdownd, error code -17", C::locked},
        {"Could not connect to lockdownd: Password protected (-17)", C::locked},
        {"ERROR: Could not connect to lockdownd, error code -18", C::trustDenied},
        {"ERROR: Could not connect to lockdownd, error code -7", C::timeout},
        {"ERROR: Could not connect to lockdownd, error code -8", C::notConnected},
        // A number outside the lockdown table leaves the text to the later rules.
        {"ERROR: Could not connect to lockdownd, error code -3", std::nullopt},
        {"ERROR: Could not connect to lockdownd, error code -3\nNo device found.", C::notConnected},
        {"NO DEVICE FOUND", C::notConnected},
        {"iCloud restore in progress", C::icloudRestore},
        {"user denied the trust dialog", C::trustDenied},
        {"please accept the trust dialog", C::needsTrust},
        {"passcode", C::locked},
        {"a backup password is set", C::passwordRequired},
        {"backup password, passcode", C::locked},
        {"not enough disk space", C::diskFull},
        {"not enough free space", C::diskFull},
        {"not enough space", C::diskFull},
        {"device 1234 not found", C::notConnected},
        {"device 1234\n not found", std::nullopt},
        {"ERROR: Backup directory /x does not exist", C::destinationMissing},
        {"User cancelled the backup process on the device", C::cancelledOnDevice},
        {"Could not start backup process", C::deviceRefused},
        {"ERROR: Device 0000 is not paired with this host", C::trustLost},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty optional means that no rule matched, which differs from a match that yields the
        // code unknown.
        EXPECT_EQ(DeviceErrors::classify(c.text), c.code);
    }
}

TEST(DeviceErrors, LockdownAndBackupServiceNumbers) {
    // The sign counts: -17 is locked but 17 is unknown. For a number outside the table this
    // function answers unknown, whereas classify goes on to its text rules.
    const std::pair<int, C> lockdown[] = {
        {-4, C::needsTrust},   {-5, C::trustLost},   {-7, C::timeout},    {-8, C::notConnected}, {-17, C::locked},
        {-18, C::trustDenied}, {-19, C::needsTrust}, {-20, C::trustLost}, {-21, C::trustLost},   {-29, C::needsTrust},
        {-31, C::trustLost},   {-35, C::locked},     {-3, C::unknown},    {17, C::unknown}};
    for (auto [number, code] : lockdown) EXPECT_EQ(DeviceErrors::lockdownCode(number), code) << number;

    // A number in the table wins over the text, so 105 stays diskFull although the text speaks of
    // a locked device.
    EXPECT_EQ(DeviceErrors::backupCode(105, "device locked"), C::diskFull);
    EXPECT_EQ(DeviceErrors::backupCode(25, ""), C::icloudRestore);
    EXPECT_EQ(DeviceErrors::backupCode(208, ""), C::locked);
    EXPECT_EQ(DeviceErrors::backupCode(1, ""), C::unknown);
    // Number 1 has no entry, so the text decides; with the empty text above it the answer was
    // unknown.
    EXPECT_EQ(DeviceErrors::backupCode(1, "the device locked up"), C::locked);
}

TEST(DeviceErrors, MakeTakesTheTablesHintAndAnOptionalMessage) {
    const DeviceError cancelled = DeviceError::make(C::cancelled);
    EXPECT_EQ(cancelled.message, "Cancelled.");
    EXPECT_EQ(cancelled.hint, "");
    // The caller's message replaces the table's message only; the hint still comes from the table.
    const DeviceError timeout = DeviceError::make(C::timeout, "Mine.");
    EXPECT_EQ(timeout.message, "Mine.");
    EXPECT_EQ(timeout.hint, "Unlock the iPhone, reconnect the cable and try again.");
    EXPECT_EQ(DeviceError::make(C::needsTrust).hint,
              "Unlock the iPhone and tap \u201CTrust\u201D, then enter your passcode.");
    // Every code has its own text and reads back from its raw value.
    ASSERT_EQ(orvel::platform::all<C>().size(), 19u);
    for (C code : orvel::platform::all<C>()) {
        EXPECT_FALSE(DeviceError::text(code).message.empty());
        EXPECT_EQ(fromRaw<C>(rawValue(code)), code);
    }
    // A spelling that is no raw value gives nullopt and does not turn into unknown.
    EXPECT_EQ(fromRaw<C>("Locked"), std::nullopt);
}

TEST(DeviceErrors, RedactMasksDeviceIdentifiersOnly) {
    // Two forms are masked: 8 and 16 hex digits joined by a dash, and one unbroken run such as
    // these 40 digits.
    const std::string newer = "00008030-001A2B3C4D5E6F70";
    const std::string older(40, 'a');
    EXPECT_EQ(DeviceErrors::redact("backup of " + newer + " and " + older + " then " + newer),
              "backup of <device> and <device> then <device>");
    // A run of 28 capital hex digits is masked too, and the full stop after it survives.
    EXPECT_EQ(DeviceErrors::redact("id " + std::string(28, 'B') + "."), "id <device>.");
    // Runs of 20 and 48 digits fall outside the accepted lengths, and 30 digits followed by xyz
    // are part of a longer word. The 48 digits must also not be masked in part, which would leave
    // a remainder behind.
    for (const std::string& kept :
         std::vector<std::string>{std::string(20, 'c'), std::string(48, 'd'), std::string(30, 'e') + "xyz",
                                  "Device backup (encrypted): Backup complete."}) {
        EXPECT_EQ(DeviceErrors::redact(kept), kept);
    }
}
