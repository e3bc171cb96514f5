#include "device/device_errors.h"

#include <array>
#include <charconv>

#include "platform/regex.h"

namespace orvel::device {

using platform::Regex;

namespace {

using C = DeviceErrorCode;

constexpr platform::EnumName<C> kCodeNames[] = {
    {C::toolsMissing, "tools-missing"},
    {C::notConnected, "not-connected"},
    {C::locked, "locked"},
    {C::passcodeRequired, "passcode-required"},
    {C::needsTrust, "needs-trust"},
    {C::trustDenied, "trust-denied"},
    {C::trustLost, "trust-lost"},
    {C::diskFull, "disk-full"},
    {C::destinationMissing, "destination-missing"},
    {C::destinationUnsafe, "destination-unsafe"},
    {C::passwordRequired, "password-required"},
    {C::cancelledOnDevice, "cancelled-on-device"},
    {C::icloudRestore, "icloud-restore"},
    {C::deviceRefused, "device-refused"},
    {C::timeout, "timeout"},
    {C::busy, "busy"},
    {C::cancelled, "cancelled"},
    {C::verifyFailed, "verify-failed"},
    {C::unknown, "unknown"},
};

struct TextEntry {
    C code;
    DeviceError::Text text;
};

constexpr TextEntry kTexts[] = {
    {C::toolsMissing,
     {"The iPhone tools are not installed.", "Install the libimobiledevice-utils package, then try again."}},
    {C::notConnected, {"The iPhone is not connected.", "Connect it with a cable, unlock it and keep it unlocked."}},
    {C::locked, {"The iPhone is locked.", "Unlock the iPhone and keep the screen on, then try again."}},
    {C::passcodeRequired,
     {"The iPhone is waiting for its passcode.", "Enter your passcode on the iPhone to allow the backup."}},
    {C::needsTrust,
     {"The iPhone has not trusted this computer yet.",
      "Unlock the iPhone and tap \u201CTrust\u201D, then enter your passcode."}},
    {C::trustDenied,
     {"Trust was declined on the iPhone.",
      "Unplug and reconnect the iPhone, then tap \u201CTrust\u201D when it asks."}},
    {C::trustLost,
     {"The iPhone no longer trusts this computer.",
      "Unlock the iPhone and pair again. If it never asks, reset Location & Privacy on the iPhone (Settings "
      "\u203A General \u203A Transfer or Reset iPhone \u203A Reset)."}},
    {C::diskFull,
     {"There is not enough free space for the backup.",
      "Free up space on the destination drive or choose another drive."}},
    {C::destinationMissing,
     {"The backup folder is not available.", "Reconnect the destination drive or choose another folder."}},
    {C::destinationUnsafe,
     {"This folder cannot be used for a backup.",
      "Choose a folder that is not inside the MobileSync backup folder or a system or protected folder."}},
    {C::passwordRequired,
     {"The iPhone asked for its backup password.",
      "Backups of this iPhone are encrypted with the backup password set for them. Orvel never asks the iPhone to "
      "change it."}},
    {C::cancelledOnDevice,
     {"The backup was cancelled on the iPhone.", "Start the backup again and leave the iPhone connected."}},
    {C::icloudRestore,
     {"The iPhone is still restoring from iCloud.",
      "Wait until the iCloud restore has finished on the iPhone, then back it up."}},
    {C::deviceRefused,
     {"The iPhone refused to start the backup.",
      "Unlock the iPhone, make sure no other backup app is running, and try again."}},
    {C::timeout, {"The iPhone did not answer in time.", "Unlock the iPhone, reconnect the cable and try again."}},
    {C::busy, {"Another iPhone task is already running.", "Wait for it to finish or cancel it first."}},
    {C::cancelled, {"Cancelled.", ""}},
    {C::verifyFailed,
     {"The backup finished but did not pass the check.",
      "Run the backup again. It continues from what is already there."}},
    {C::unknown, {"The iPhone reported an error.", "Reconnect the iPhone, unlock it and try again."}},
};

struct Rule {
    Regex pattern;
    C code;
};

// Rules 2 to 13; rule 1 (the lockdown number) runs before them.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = [] {
        const Regex::Options insensitive{.caseInsensitive = true};
        auto rule = [&](const char* pattern, C code) { return Rule{Regex::compile(pattern, insensitive), code}; };
        return std::vector<Rule>{
            rule("no device found|device .* not found|not connected|device was disconnected|no such device",
                 C::notConnected),
            rule("denied the trust dialog|user denied pairing", C::trustDenied),
            rule("please accept the trust dialog|pairing dialog|trust dialog", C::needsTrust),
            rule("is not paired with this host|invalid host id|invalid pair record|ssl error", C::trustLost),
            rule("because a passcode is set|password protected|passcode", C::locked),
            rule("device locked|is locked", C::locked),
            rule("no space left|insufficient free disk space|not enough (free )?(disk )?space|disk full", C::diskFull),
            rule("backup directory .* does not exist|cannot open destination|unable to create destination",
                 C::destinationMissing),
            rule("backup password|password is required|wrong password|incorrect password", C::passwordRequired),
            rule("cancelled the backup process on the device|cancelled by (the )?user", C::cancelledOnDevice),
            rule("icloud restore", C::icloudRestore),
            rule("refused to start the backup|could not start backup process|backup protocol version exchange",
                 C::deviceRefused),
        };
    }();
    return table;
}

std::optional<int64_t> readSigned(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<C> lockdownRule(std::string_view text) {
    static const Regex line = Regex::compile("could not connect to lockdownd[^\\n]*?\\(?(?:error code )?(-\\d+)\\)?",
                                             {.caseInsensitive = true});
    static const Regex tail = Regex::compile("-\\d+\\)?$");
    auto match = line.firstMatch(text);
    if (!match) return std::nullopt;
    auto number = tail.firstMatch(match->text);
    if (!number) return std::nullopt;
    std::string_view piece = number->text;
    while (!piece.empty() && piece.front() == ')') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ')') piece.remove_suffix(1);
    auto value = readSigned(piece);
    if (!value) return std::nullopt;
    C code = DeviceErrors::lockdownCode(*value);
    if (code == C::unknown) return std::nullopt;
    return code;
}

} // namespace

std::span<const platform::EnumName<DeviceErrorCode>> enumNames(DeviceErrorCode) {
    return kCodeNames;
}

DeviceError::Text DeviceError::text(DeviceErrorCode code) {
    for (const auto& entry : kTexts)
        if (entry.code == code) return entry.text;
    return kTexts[std::size(kTexts) - 1].text;
}

DeviceError DeviceError::make(DeviceErrorCode code, std::optional<std::string> message) {
    const Text entry = text(code);
    return DeviceError{code, message ? std::move(*message) : std::string(entry.message), std::string(entry.hint)};
}

namespace DeviceErrors {

std::optional<DeviceErrorCode> classify(std::string_view text) {
    if (auto code = lockdownRule(text)) return code;
    for (const auto& rule : rules())
        if (rule.pattern.contains(text)) return rule.code;
    return std::nullopt;
}

DeviceErrorCode lockdownCode(int64_t number) {
    switch (number) {
    case -4: return C::needsTrust;
    case -5: return C::trustLost;
    case -7: return C::timeout;
    case -8: return C::notConnected;
    case -17: return C::locked;
    case -18: return C::trustDenied;
    case -19: return C::needsTrust;
    case -20: return C::trustLost;
    case -21: return C::trustLost;
    case -29: return C::needsTrust;
    case -31: return C::trustLost;
    case -35: return C::locked;
    default: return C::unknown;
    }
}

DeviceErrorCode backupCode(int64_t number, std::string_view description) {
    switch (number) {
    case 25: return C::icloudRestore;
    case 105: return C::diskFull;
    case 208: return C::locked;
    default: return classify(description).value_or(C::unknown);
    }
}

std::string redact(std::string_view text) {
    static const Regex masks[] = {
        Regex::compile("\\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}\\b"),
        Regex::compile("\\b[0-9A-Fa-f]{40}\\b"),
        Regex::compile("\\b[0-9A-Fa-f]{24,32}\\b"),
    };
    std::string out(text);
    for (const auto& mask : masks) out = mask.replaceAll(out, "<device>");
    return out;
}

} // namespace DeviceErrors

} // namespace orvel::device
