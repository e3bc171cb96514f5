#pragma once
// The nineteen device problems with their fixed message and hint, and the
// reading of device-tool output into them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::device {

// The module's text enums are read and written through the platform's tables.
using platform::fromRaw;
using platform::rawValue;

enum class DeviceErrorCode {
    toolsMissing,
    notConnected,
    locked,
    passcodeRequired,
    needsTrust,
    trustDenied,
    trustLost,
    diskFull,
    destinationMissing,
    destinationUnsafe,
    passwordRequired,
    cancelledOnDevice,
    icloudRestore,
    deviceRefused,
    timeout,
    busy,
    cancelled,
    verifyFailed,
    unknown,
};

std::span<const platform::EnumName<DeviceErrorCode>> enumNames(DeviceErrorCode);

struct DeviceError {
    DeviceErrorCode code = DeviceErrorCode::unknown;
    std::string message;
    std::string hint;

    // The table's message unless one is given; always the table's hint.
    static DeviceError make(DeviceErrorCode code, std::optional<std::string> message = std::nullopt);

    struct Text {
        std::string_view message;
        std::string_view hint;
    };
    static Text text(DeviceErrorCode code);

    bool operator==(const DeviceError&) const = default;
};

namespace DeviceErrors {

// The code of the first rule matching tool output; none when no rule matches.
std::optional<DeviceErrorCode> classify(std::string_view text);
// Error numbers of the device's lockdown service; unknown outside the table.
DeviceErrorCode lockdownCode(int64_t number);
// Error numbers of the device's backup service; the number decides before the description.
DeviceErrorCode backupCode(int64_t number, std::string_view description);
// Device identifiers replaced by "<device>".
std::string redact(std::string_view text);

} // namespace DeviceErrors

} // namespace orvel::device
