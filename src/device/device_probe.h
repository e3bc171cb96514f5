#pragma once
// Which device is on the cable, whether this computer may back it up, and what it is.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "device/device_errors.h"
#include "device/device_tools.h"

namespace orvel::device {

enum class DeviceState { toolsMissing, noDevice, connectedLocked, needsTrust, paired, error };
std::span<const platform::EnumName<DeviceState>> enumNames(DeviceState);

struct DeviceDetails {
    std::optional<std::string> name;
    std::optional<std::string> productType;
    std::string model;
    std::optional<std::string> deviceClass;
    std::optional<std::string> iosVersion;
    std::optional<int64_t> capacityBytes;
    std::optional<int64_t> dataCapacityBytes;
    std::optional<int64_t> freeBytes;
    std::optional<int64_t> usedBytes;
    std::optional<int> batteryPercent;
    std::optional<bool> charging;
    std::optional<bool> backupEncryption;

    bool operator==(const DeviceDetails&) const = default;
};

struct DeviceSnapshot {
    DeviceState state = DeviceState::noDevice;
    std::optional<std::string> udid;
    std::string name = "iPhone";
    std::optional<DeviceDetails> details;
    std::optional<DeviceErrorCode> reason;
    std::string message;
    std::string hint;
    bool asksPasscodeForBackup = false;

    static const DeviceSnapshot& noDevice();
    static DeviceSnapshot toolsMissing(const ToolStatus& tools);

    bool operator==(const DeviceSnapshot&) const = default;
};

enum class InfoDomain { general, disk, battery, backup };
std::span<const platform::EnumName<InfoDomain>> enumNames(InfoDomain);

// One value of a device property list, as far as the readers below need it.
// Integers are read as two's complement, so a stored -1 stays -1.
struct InfoValue {
    struct Other {
        bool operator==(const Other&) const = default;
    };
    std::variant<Other, std::string, int64_t, double, bool> value;
    bool operator==(const InfoValue&) const = default;
};
using InfoDict = std::map<std::string, InfoValue>;

struct RawDeviceInfo {
    std::optional<InfoDict> general, disk, battery, backup;
};

namespace DeviceDetector {

// Runs the tools one after another; never fails as a whole.
DeviceSnapshot detect(ToolLauncher& launcher, const ToolStatus& tools);
std::vector<std::string> parseDeviceList(std::string_view output);
// None means paired and trusted.
std::optional<DeviceError> parsePairResult(const ToolRunResult& result);
DeviceState state(std::optional<DeviceErrorCode> code);

} // namespace DeviceDetector

namespace DeviceInfoReader {

std::variant<DeviceDetails, DeviceError> read(ToolLauncher& launcher, const std::string& udid);
std::vector<std::string> args(const std::string& udid, InfoDomain domain);
// The first XML property list in tool output, when its root is a dictionary.
std::optional<InfoDict> firstDict(std::string_view text);
DeviceDetails parse(const RawDeviceInfo& raw);
bool asksPasscodeForBackup(const std::optional<std::string>& version);

// Property lists nested deeper than this are not read.
inline constexpr int maxNesting = 64;

} // namespace DeviceInfoReader

namespace ProductNames {

std::string marketingName(const std::optional<std::string>& productType, const std::optional<std::string>& deviceClass);
const std::map<std::string, std::string>& names();

} // namespace ProductNames

} // namespace orvel::device
