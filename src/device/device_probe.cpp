/*
 * Works out what is plugged in by running the device tools one after another and turning their
 * text into a DeviceSnapshot. Detection lists the identifiers, takes the first, validates its
 * pairing and then queries the information domains; a failure in listing, pairing or the general
 * query ends the chain with a snapshot that carries the reason. The XML a query prints is cut out,
 * checked for depth, flattened into a dictionary and read field by field, where a missing or
 * wrongly typed value becomes an empty optional. No result is kept between calls: the static
 * objects are constants built on first use.
 */
#include "device/device_probe.h"

#include <charconv>
#include <cmath>

#include "platform/property_list.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::device {

using platform::Regex;

namespace {

// The text form of each state, reached through enumNames below. A state added to the enum needs a
// row here to have a text form.
constexpr platform::EnumName<DeviceState> kStateNames[] = {
    {DeviceState::toolsMissing, "tools-missing"},
    {DeviceState::noDevice, "no-device"},
    {DeviceState::connectedLocked, "connected-locked"},
    {DeviceState::needsTrust, "needs-trust"},
    {DeviceState::paired, "paired"},
    {DeviceState::error, "error"},
};

// Names for our own use only. The domain names the tool expects after -q are different strings and
// stand in args below.
constexpr platform::EnumName<InfoDomain> kDomainNames[] = {
    {InfoDomain::general, "general"},
    {InfoDomain::disk, "disk"},
    {InfoDomain::battery, "battery"},
    {InfoDomain::backup, "backup"},
};

// 2 to the power 63, the first double too large for int64_t. The largest int64_t has no exact
// double and would round up to this same value, so num compares against it with >=.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Whether the <dict> and <array> elements of an XML property list nest deeper than the limit.
bool nestsTooDeep(std::string_view xml, int limit) {
    // Counts the containers open at this point. Only the tag text is scanned and no tree is built,
    // so the check costs one pass and a fixed amount of memory however deep the input goes.
    int depth = 0;
    for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        std::string_view rest = xml.substr(at + 1);
        const bool closing = !rest.empty() && rest.front() == '/';
        if (closing) rest.remove_prefix(1);
        size_t nameLength = 0;
        // Only the two container elements add depth. Keys, strings and numbers cannot hold
        // children in a property list, so their tags are passed over.
        if (rest.starts_with("dict"))
            nameLength = 4;
        else if (rest.starts_with("array"))
            nameLength = 5;
        else
            continue;
        rest.remove_prefix(nameLength);
        const size_t close = rest.find('>');
        if (close == std::string_view::npos) continue;
        // A self-closing <dict/> or <array/> opens and closes at once and must not raise the
        // depth, since no closing tag follows to lower it again.
        const bool selfClosing = close > 0 && rest[close - 1] == '/';
        // A closing tag with nothing open leaves the depth at 0 instead of going negative. With a
        // limit of 64, the 64th nested container is still accepted and the 65th returns true.
        if (closing) {
            if (depth > 0) --depth;
        } else if (!selfClosing && ++depth > limit) {
            return true;
        }
    }
    return false;
}

// Flattens one node. Kinds not tested here, such as nested dictionaries and arrays, leave the
// variant at its first alternative, Other, so the key stays present but every typed reader below
// treats it as having no value.
InfoValue convert(const platform::PlistValue& node) {
    InfoValue out;
    if (const auto* text = node.string())
        out.value = *text;
    else if (const auto* integer = node.integer())
        out.value = *integer; // two's complement: -1 stays -1
    else if (const auto* real = std::get_if<double>(&node.value))
        out.value = *real;
    else if (const auto* flag = node.boolean())
        out.value = *flag;
    return out;
}

// XML text to a dictionary of plain values, through the platform's property-list reader.
std::optional<InfoDict> readXmlDictionary(std::string_view xml) {
    // Refused before the library builds (and later frees) a deep tree.
    if (nestsTooDeep(xml, DeviceInfoReader::maxNesting)) return std::nullopt;
    // The parsed tree must outlive the loop below, because dict points into it. An unreadable list
    // and a root that is not a dictionary both end as nullopt.
    const std::optional<platform::PlistValue> root = platform::parsePropertyList(xml);
    const auto* dict = root ? root->dictionary() : nullptr;
    if (!dict) return std::nullopt;
    InfoDict out;
    for (const auto& [key, value] : *dict) out.emplace(key, convert(value));
    return out;
}

// Returns a pointer into the caller's dictionary, valid only while that dictionary lives. A domain
// that was not read and a key that is absent look the same here: both give nullptr.
const InfoValue* find(const std::optional<InfoDict>& dict, const std::string& key) {
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

// Reads a text value. Blank text counts as absent, so callers may use value_or without testing for
// empty strings, and marketingName never receives an empty product type or class from parse.
std::optional<std::string> str(const std::optional<InfoDict>& dict, const std::string& key) {
    const InfoValue* value = find(dict, key);
    if (!value) return std::nullopt;
    const auto* text = std::get_if<std::string>(&value->value);
    if (!text) return std::nullopt;
    std::string trimmed = platform::Text::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    // Bounds what a device can put into the snapshot. Cutting by grapheme rather than byte keeps a
    // combined character or emoji whole.
    return platform::Text::truncateGraphemes(trimmed, 256);
}

// Reads a size or percentage, which cannot be negative. A stored -1 therefore reads as absent, not
// as a huge unsigned number.
std::optional<int64_t> num(const std::optional<InfoDict>& dict, const std::string& key) {
    const InfoValue* value = find(dict, key);
    if (!value) return std::nullopt;
    if (const auto* integer = std::get_if<int64_t>(&value->value)) {
        if (*integer < 0) return std::nullopt;
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&value->value)) {
        // The range must be tested before the cast, because converting NaN, infinity or an
        // out-of-range double to int64_t is undefined behaviour. A value of 12.9 passes and
        // becomes 12.
        if (!std::isfinite(*real) || *real < 0 || *real >= kTwoTo63) return std::nullopt;
        return static_cast<int64_t>(std::trunc(*real));
    }
    return std::nullopt;
}

// Accepts only a real boolean. An integer 1 or the text "true" gives nullopt, not true.
std::optional<bool> boolean(const std::optional<InfoDict>& dict, const std::string& key) {
    const InfoValue* value = find(dict, key);
    if (!value) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&value->value)) return *flag;
    return std::nullopt;
}

// Keeps the identifier so that the caller still knows which device failed. The name stays at the
// struct's default because no device details are available on this path.
DeviceSnapshot errorSnapshot(const DeviceError& error, const std::string& udid) {
    DeviceSnapshot snapshot;
    snapshot.state = DeviceDetector::state(error.code);
    snapshot.udid = udid;
    snapshot.reason = error.code;
    snapshot.message = error.message;
    snapshot.hint = error.hint;
    return snapshot;
}

// The line break between the streams matters: without it the first line of stderr would be glued
// to an unfinished last line of stdout, and a pattern anchored to a line start would miss it.
std::string joined(const ToolRunResult& result) {
    return result.stdout + "\n" + result.stderr;
}

// Line breaks as the device list is split: LF, VT, FF, CR (CR LF once), NEL, LS, PS.
std::vector<std::string_view> lines(std::string_view text) {
    // The views point into the caller's text and must not outlive it. At least one element comes
    // back, so empty input gives one empty line.
    std::vector<std::string_view> out;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        size_t breakLength = 0;
        // The breaks beyond ASCII are matched by their UTF-8 bytes: NEL is C2 85, LS is E2 80 A8
        // and PS is E2 80 A9. Each lookahead checks the size first, so a sequence cut off at the
        // end is taken as ordinary text.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f')
            breakLength = 1;
        else if (c == '\r')
            breakLength = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (breakLength == 0) {
            ++i;
            continue;
        }
        // For "a\r\nb" the break is found at index 1 with length 2, so "a" is stored and the next
        // line starts at index 3.
        out.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    out.push_back(text.substr(start));
    return out;
}

} // namespace

// The argument serves only to pick the overload, and its value is not read. The span stays valid
// because the table has static storage.
std::span<const platform::EnumName<DeviceState>> enumNames(DeviceState) {
    return kStateNames;
}
std::span<const platform::EnumName<InfoDomain>> enumNames(InfoDomain) {
    return kDomainNames;
}

// Built once on first use and shared by reference, so it must stay constant. The message is
// written here, while the hint comes from the error table.
const DeviceSnapshot& DeviceSnapshot::noDevice() {
    static const DeviceSnapshot snapshot = [] {
        DeviceSnapshot s;
        s.state = DeviceState::noDevice;
        s.reason = DeviceErrorCode::notConnected;
        s.message = "No iPhone is connected.";
        s.hint = std::string(DeviceError::text(DeviceErrorCode::notConnected).hint);
        return s;
    }();
    return snapshot;
}

// The hint found while locating the tools wins, and the table's hint stands in when there is none.
DeviceSnapshot DeviceSnapshot::toolsMissing(const ToolStatus& tools) {
    DeviceSnapshot s;
    s.state = DeviceState::toolsMissing;
    s.reason = DeviceErrorCode::toolsMissing;
    s.message = tools.message;
    s.hint = tools.installHint.value_or(std::string(DeviceError::text(DeviceErrorCode::toolsMissing).hint));
    return s;
}

namespace DeviceDetector {

// Folds the many error codes into the few states a caller can act on. No code means success, and
// codes without a case, such as timeout or diskFull, become the general error state.
DeviceState state(std::optional<DeviceErrorCode> code) {
    if (!code) return DeviceState::paired;
    switch (*code) {
    case DeviceErrorCode::toolsMissing: return DeviceState::toolsMissing;
    case DeviceErrorCode::notConnected: return DeviceState::noDevice;
    case DeviceErrorCode::locked:
    case DeviceErrorCode::passcodeRequired: return DeviceState::connectedLocked;
    case DeviceErrorCode::needsTrust:
    case DeviceErrorCode::trustDenied:
    case DeviceErrorCode::trustLost: return DeviceState::needsTrust;
    default: return DeviceState::error;
    }
}

std::vector<std::string> parseDeviceList(std::string_view output) {
    std::vector<std::string> ids;
    for (std::string_view line : lines(output)) {
        if (line.empty()) continue;
        std::string trimmed = platform::Text::trimmed(line, false);
        // Lines that do not have the shape of an identifier, such as warnings mixed into the
        // output, are dropped here. The tool's order is kept, and detect relies on it by taking
        // the first entry.
        if (ToolPolicy::isValidUDID(trimmed)) ids.push_back(std::move(trimmed));
    }
    return ids;
}

std::optional<DeviceError> parsePairResult(const ToolRunResult& result) {
    // A tool that did not start or ran out of time is settled before the text is read, since its
    // output would be missing or incomplete.
    if (result.spawnError) return DeviceError::make(DeviceErrorCode::toolsMissing);
    if (result.timedOut) return DeviceError::make(DeviceErrorCode::timeout);
    static const Regex success = Regex::compile("(?m)^SUCCESS:");
    const std::string text = joined(result);
    // Both signs are required: exit code 0 and a line that begins with SUCCESS:. Otherwise the
    // text of both streams is classified, and text that fits no rule becomes unknown.
    if (result.code == 0 && success.contains(text)) return std::nullopt;
    return DeviceError::make(DeviceErrors::classify(text).value_or(DeviceErrorCode::unknown));
}

// Each step needs the one before it, so the order is fixed: tools, list, pairing, details. The
// calls block, and their time limits alone add up to 10 + 15 + 4 × 20 = 105 seconds, so a caller
// should not wait for this on a thread that must stay responsive.
DeviceSnapshot detect(ToolLauncher& launcher, const ToolStatus& tools) {
    if (!tools.available) return DeviceSnapshot::toolsMissing(tools);
    const ToolRunResult listed = launcher.run(ToolName::ideviceId, {"-l"}, 10.0, {});
    if (listed.spawnError) return DeviceSnapshot::toolsMissing(tools);
    const auto ids = parseDeviceList(listed.stdout);
    if (ids.empty()) return DeviceSnapshot::noDevice();
    const std::string& udid = ids.front();

    const ToolRunResult paired = launcher.run(ToolName::idevicePair, {"-u", udid, "validate"}, 15.0, {});
    if (auto error = parsePairResult(paired)) {
        // The device can be unplugged after it was listed. That is shown as no device, not as an
        // error about an identifier that is gone.
        if (error->code == DeviceErrorCode::notConnected) return DeviceSnapshot::noDevice();
        return errorSnapshot(*error, udid);
    }
    auto info = DeviceInfoReader::read(launcher, udid);
    if (const auto* error = std::get_if<DeviceError>(&info)) {
        if (error->code == DeviceErrorCode::notConnected) return DeviceSnapshot::noDevice();
        return errorSnapshot(*error, udid);
    }
    const auto& details = std::get<DeviceDetails>(info);
    DeviceSnapshot snapshot;
    snapshot.state = DeviceState::paired;
    snapshot.udid = udid;
    // The model is never empty, so the snapshot has a usable name even when the device reports
    // none.
    snapshot.name = details.name.value_or(details.model);
    snapshot.details = details;
    snapshot.message = "Connected and trusted.";
    snapshot.asksPasscodeForBackup = DeviceInfoReader::asksPasscodeForBackup(details.iosVersion);
    return snapshot;
}

} // namespace DeviceDetector

namespace DeviceInfoReader {

// Whatever is built here must also pass ToolPolicy::allows, or the launcher refuses to run it. A
// new domain therefore needs its -q name in isInfoDomain too. The general domain is the tool's
// default query and takes no -q.
std::vector<std::string> args(const std::string& udid, InfoDomain domain) {
    std::vector<std::string> out{"-u", udid};
    switch (domain) {
    case InfoDomain::general: break;
    case InfoDomain::disk: out.insert(out.end(), {"-q", "com.apple.disk_usage"}); break;
    case InfoDomain::battery: out.insert(out.end(), {"-q", "com.apple.mobile.battery"}); break;
    case InfoDomain::backup: out.insert(out.end(), {"-q", "com.apple.mobile.backup"}); break;
    }
    out.emplace_back("-x");
    return out;
}

// Tool output may carry other text around the list, so only the part from the XML header, or
// failing that the <plist tag, to the first closing tag after it is parsed.
std::optional<InfoDict> firstDict(std::string_view text) {
    size_t start = text.find("<?xml");
    if (start == std::string_view::npos) start = text.find("<plist");
    if (start == std::string_view::npos) return std::nullopt;
    static constexpr std::string_view kClosing = "</plist>";
    const size_t end = text.find(kClosing, start);
    if (end == std::string_view::npos) return std::nullopt;
    // The length runs from start to just past the closing tag, which has 8 characters: with start
    // 5 and end 100 it is 100 + 8 - 5 = 103.
    return readXmlDictionary(text.substr(start, end + kClosing.size() - start));
}

std::variant<DeviceDetails, DeviceError> read(ToolLauncher& launcher, const std::string& udid) {
    RawDeviceInfo raw;
    for (InfoDomain domain : platform::all<InfoDomain>()) {
        const ToolRunResult result = launcher.run(ToolName::ideviceInfo, args(udid, domain), 20.0, {});
        if (result.spawnError) return DeviceError::make(DeviceErrorCode::toolsMissing);
        auto dict = firstDict(result.stdout);
        // Only the general domain is essential. If another one gives no dictionary, its member
        // stays empty and the fields read from it come out as unknown, while the device is still
        // reported. A complete list in stdout is used whatever the exit code.
        if (!dict && domain == InfoDomain::general) {
            if (result.timedOut) return DeviceError::make(DeviceErrorCode::timeout);
            return DeviceError::make(DeviceErrors::classify(joined(result)).value_or(DeviceErrorCode::unknown));
        }
        switch (domain) {
        case InfoDomain::general: raw.general = std::move(dict); break;
        case InfoDomain::disk: raw.disk = std::move(dict); break;
        case InfoDomain::battery: raw.battery = std::move(dict); break;
        case InfoDomain::backup: raw.backup = std::move(dict); break;
        }
    }
    return parse(raw);
}

DeviceDetails parse(const RawDeviceInfo& raw) {
    DeviceDetails d;
    d.name = str(raw.general, "DeviceName");
    d.productType = str(raw.general, "ProductType");
    d.deviceClass = str(raw.general, "DeviceClass");
    d.iosVersion = str(raw.general, "ProductVersion");
    // Must follow the reads of productType and deviceClass above, from which the model name is
    // built.
    d.model = ProductNames::marketingName(d.productType, d.deviceClass);
    d.capacityBytes = num(raw.disk, "TotalDiskCapacity");
    d.dataCapacityBytes = num(raw.disk, "TotalDataCapacity");
    d.freeBytes = num(raw.disk, "TotalDataAvailable");
    // The second key is asked only when the first gives no usable number. A reported 0 is a valid
    // answer and is kept.
    if (!d.freeBytes) d.freeBytes = num(raw.disk, "AmountDataAvailable");
    // Needs both figures. If the device reports more free space than data capacity, say 120
    // against 100, the result is 0 instead of -20. The subtraction cannot overflow because num
    // lets no negative value through.
    if (d.dataCapacityBytes && d.freeBytes) d.usedBytes = std::max<int64_t>(0, *d.dataCapacityBytes - *d.freeBytes);
    // Capped while still 64 bits wide, so the cast to int cannot overflow: 130 becomes 100.
    if (auto battery = num(raw.battery, "BatteryCurrentCapacity"))
        d.batteryPercent = static_cast<int>(std::min<int64_t>(*battery, 100));
    d.charging = boolean(raw.battery, "BatteryIsCharging");
    // Tells "not encrypted" from "not known": a backup domain that was read but lacks a boolean
    // for this key gives false, while an unread domain leaves the field empty.
    if (raw.backup) d.backupEncryption = boolean(raw.backup, "WillEncrypt").value_or(false);
    return d;
}

// True from version 16.1 on. An absent version, or one that does not start with a digit, gives
// false.
bool asksPasscodeForBackup(const std::optional<std::string>& version) {
    if (!version) return false;
    static const Regex leading = Regex::compile("^(\\d+)(?:\\.(\\d+))?");
    auto match = leading.firstMatch(*version);
    if (!match) return false;
    std::vector<int64_t> numbers;
    // The match holds one or two numbers, so "16.1.2" is cut to "16.1" and splits into 16 and 1. A
    // bare "17" gives one number, and the minor version then counts as 0.
    std::string_view text = match->text;
    while (true) {
        const size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        int64_t value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A piece counts only when from_chars consumed all of it without error.
        if (error == std::errc() && end == piece.data() + piece.size() && !piece.empty()) numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (numbers.empty()) return false;
    const int64_t major = numbers[0];
    const int64_t minor = numbers.size() > 1 ? numbers[1] : 0;
    return major > 16 || (major == 16 && minor >= 1);
}

} // namespace DeviceInfoReader

namespace ProductNames {

// Product types must be looked up, not computed, because their numbers do not follow the sales
// names: iPhone14,5 is an iPhone 13 and iPhone14,7 an iPhone 14. Several types may share one name.
// If a type were entered twice, emplace would keep the first entry.
const std::map<std::string, std::string>& names() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        auto add = [&](std::initializer_list<const char*> types, const char* name) {
            for (const char* type : types) t.emplace(type, name);
        };
        add({"iPhone8,1"}, "iPhone 6s");
        add({"iPhone8,2"}, "iPhone 6s Plus");
        add({"iPhone8,4"}, "iPhone SE (1st generation)");
        add({"iPhone9,1", "iPhone9,3"}, "iPhone 7");
        add({"iPhone9,2", "iPhone9,4"}, "iPhone 7 Plus");
        add({"iPhone10,1", "iPhone10,4"}, "iPhone 8");
        add({"iPhone10,2", "iPhone10,5"}, "iPhone 8 Plus");
        add({"iPhone10,3", "iPhone10,6"}, "iPhone X");
        add({"iPhone11,2"}, "iPhone XS");
        add({"iPhone11,4", "iPhone11,6"}, "iPhone XS Max");
        add({"iPhone11,8"}, "iPhone XR");
        add({"iPhone12,1"}, "iPhone 11");
        add({"iPhone12,3"}, "iPhone 11 Pro");
        add({"iPhone12,5"}, "iPhone 11 Pro Max");
        add({"iPhone12,8"}, "iPhone SE (2nd generation)");
        add({"iPhone13,1"}, "iPhone 12 mini");
        add({"iPhone13,2"}, "iPhone 12");
        add({"iPhone13,3"}, "iPhone 12 Pro");
        add({"iPhone13,4"}, "iPhone 12 Pro Max");
        add({"iPhone14,4"}, "iPhone 13 mini");
        add({"iPhone14,5"}, "iPhone 13");
        add({"iPhone14,2"}, "iPhone 13 Pro");
        add({"iPhone14,3"}, "iPhone 13 Pro Max");
        add({"iPhone14,6"}, "iPhone SE (3rd generation)");
        add({"iPhone14,7"}, "iPhone 14");
        add({"iPhone14,8"}, "iPhone 14 Plus");
        add({"iPhone15,2"}, "iPhone 14 Pro");
        add({"iPhone15,3"}, "iPhone 14 Pro Max");
        add({"iPhone15,4"}, "iPhone 15");
        add({"iPhone15,5"}, "iPhone 15 Plus");
        add({"iPhone16,1"}, "iPhone 15 Pro");
        add({"iPhone16,2"}, "iPhone 15 Pro Max");
        add({"iPhone17,3"}, "iPhone 16");
        add({"iPhone17,4"}, "iPhone 16 Plus");
        add({"iPhone17,1"}, "iPhone 16 Pro");
        add({"iPhone17,2"}, "iPhone 16 Pro Max");
        add({"iPhone17,5"}, "iPhone 16e");
        add({"iPhone18,1"}, "iPhone 17 Pro");
        add({"iPhone18,2"}, "iPhone 17 Pro Max");
        add({"iPhone18,3"}, "iPhone 17");
        add({"iPhone18,4"}, "iPhone Air");
        add({"iPad7,5", "iPad7,6"}, "iPad (6th generation)");
        add({"iPad7,11", "iPad7,12"}, "iPad (7th generation)");
        add({"iPad11,6", "iPad11,7"}, "iPad (8th generation)");
        add({"iPad12,1", "iPad12,2"}, "iPad (9th generation)");
        add({"iPad13,18", "iPad13,19"}, "iPad (10th generation)");
        add({"iPad11,3", "iPad11,4"}, "iPad Air (3rd generation)");
        add({"iPad13,1", "iPad13,2"}, "iPad Air (4th generation)");
        add({"iPad13,16", "iPad13,17"}, "iPad Air (5th generation)");
        add({"iPad11,1", "iPad11,2"}, "iPad mini (5th generation)");
        add({"iPad14,1", "iPad14,2"}, "iPad mini (6th generation)");
        add({"iPod9,1"}, "iPod touch (7th generation)");
        return t;
    }();
    return table;
}

// Always gives a non-empty name when its inputs are absent or non-empty. A type missing from the
// table is shown by family with the raw type behind it, so iPhone99,1 becomes "iPhone
// (iPhone99,1)".
std::string marketingName(const std::optional<std::string>& productType,
                          const std::optional<std::string>& deviceClass) {
    if (productType) {
        auto it = names().find(*productType);
        if (it != names().end()) return it->second;
    }
    std::string base;
    if (productType) {
        for (const char* family : {"iPhone", "iPad", "iPod"}) {
            if (productType->starts_with(family)) {
                base = family;
                break;
            }
        }
    }
    // Reached with no product type or an unfamiliar family. The device class is then the best
    // clue, and the neutral wording covers the case where that is absent as well.
    if (base.empty()) base = deviceClass.value_or("iPhone or iPad");
    if (base == "iPod") base = "iPod touch";
    return productType ? base + " (" + *productType + ")" : base;
}

} // namespace ProductNames

} // namespace orvel::device
