#include "core/organizer_settings.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/error.h"
#include "platform/store_io.h"

namespace orvel::core {

using nlohmann::json;

std::string_view rawValue(TransferMode mode) {
    return mode == TransferMode::gentle ? "gentle" : "fastest";
}

std::string_view rawValue(EmptyTrashInterval interval) {
    switch (interval) {
    case EmptyTrashInterval::daily: return "daily";
    case EmptyTrashInterval::weekly: return "weekly";
    case EmptyTrashInterval::never: break;
    }
    return "never";
}

template <>
std::optional<TransferMode> fromRaw<TransferMode>(std::string_view raw) {
    if (raw == "fastest") return TransferMode::fastest;
    if (raw == "gentle") return TransferMode::gentle;
    return std::nullopt;
}

template <>
std::optional<EmptyTrashInterval> fromRaw<EmptyTrashInterval>(std::string_view raw) {
    for (auto value : {EmptyTrashInterval::never, EmptyTrashInterval::daily, EmptyTrashInterval::weekly})
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

namespace {

class SettingsDecodeError : public Error {
public:
    SettingsDecodeError() : Error("The settings file does not hold a JSON object.") {}
};

const json* usable(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<bool> readBool(const json& object, const char* key) {
    const json* value = usable(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> readText(const json& object, const char* key) {
    const json* value = usable(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A whole number that fits the field: 7 and 7.0 are usable, 7.5 and 1e30 are not.
template <class Int>
std::optional<Int> readInteger(const json& object, const char* key) {
    const json* value = usable(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
        return static_cast<Int>(v);
    }
    if (value->is_number_integer()) {
        const auto v = value->get<int64_t>();
        if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) return std::nullopt;
        return static_cast<Int>(v);
    }
    if (value->is_number_float()) {
        const double v = value->get<double>();
        // The bounds are powers of two, exact as doubles; max + 1 is excluded.
        const double low = static_cast<double>(std::numeric_limits<Int>::min());
        const double high = -low;
        if (!std::isfinite(v) || std::trunc(v) != v || v < low || v >= high) return std::nullopt;
        return static_cast<Int>(v);
    }
    return std::nullopt;
}

template <class Enum>
std::optional<Enum> readEnum(const json& object, const char* key) {
    auto text = readText(object, key);
    return text ? fromRaw<Enum>(*text) : std::nullopt;
}

std::optional<std::vector<SourceFolder>> readSources(const json& object) {
    const json* value = usable(object, "sources");
    if (!value || !value->is_array() || value->empty()) return std::nullopt;
    std::vector<SourceFolder> sources;
    for (const auto& element : *value) {
        if (!element.is_object()) return std::nullopt;
        auto path = element.find("path");
        auto enabled = element.find("enabled");
        if (path == element.end() || !path->is_string() || enabled == element.end() || !enabled->is_boolean())
            return std::nullopt;
        sources.push_back({path->get<std::string>(), enabled->get<bool>()});
    }
    return sources;
}

std::vector<std::string> readTextList(const json& object, const char* key, bool& ok) {
    std::vector<std::string> texts;
    const json* value = usable(object, key);
    ok = value && value->is_array();
    if (!ok) return texts;
    for (const auto& element : *value) {
        if (!element.is_string()) {
            ok = false;
            return {};
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

} // namespace

std::vector<std::string> OrganizerSettings::mandatoryProtected(const std::string& home) {
    return {home + "/Library", home + "/.ssh", home + "/private_keys", home + "/.private_keys"};
}

OrganizerSettings OrganizerSettings::defaults(const std::string& home, const std::string& username) {
    OrganizerSettings settings;
    settings.profileName = username.empty() ? "Library" : username;
    settings.sources = {{home + "/Downloads", true}, {home + "/Desktop", true}, {home + "/Documents", true}};
    settings.protectedPaths = mandatoryProtected(home);
    return settings;
}

OrganizerSettings OrganizerSettings::fromJson(const json& object, const std::string& home,
                                              const std::string& username) {
    if (!object.is_object()) throw SettingsDecodeError();
    OrganizerSettings s = defaults(home, username);

    if (auto v = readText(object, "profileName")) s.profileName = *v;
    if (auto v = readBool(object, "launchAtLogin")) s.launchAtLogin = *v;
    if (auto v = readSources(object)) s.sources = std::move(*v);

    bool listOk = false;
    for (auto& path : readTextList(object, "protectedPaths", listOk))
        if (std::find(s.protectedPaths.begin(), s.protectedPaths.end(), path) == s.protectedPaths.end())
            s.protectedPaths.push_back(std::move(path));

    s.vaultPath = nonEmpty(readText(object, "vaultPath"));
    if (auto v = readInteger<int64_t>(object, "minFreeBytes")) s.minFreeBytes = *v;
    if (auto v = readInteger<int64_t>(object, "largeFileBytes")) s.largeFileBytes = *v;
    if (auto v = readInteger<int>(object, "cacheMaxAgeDays")) s.cacheMaxAgeDays = *v;
    if (auto v = readInteger<int>(object, "appUnusedDays")) s.appUnusedDays = *v;

    for (const auto& text : readTextList(object, "autoKinds", listOk))
        if (auto kind = fromRaw<CatalogKind>(text)) s.autoKinds.push_back(*kind);

    if (auto v = readEnum<TransferMode>(object, "transferMode")) s.transferMode = *v;
    if (auto v = readBool(object, "keepOriginals")) s.keepOriginals = *v;
    if (auto v = readEnum<EmptyTrashInterval>(object, "emptyTrashInterval")) s.emptyTrashInterval = *v;
    s.lastTrashEmptiedAt = nonEmpty(readText(object, "lastTrashEmptiedAt"));
    if (auto v = readBool(object, "setupComplete")) s.setupComplete = *v;
    return s;
}

json OrganizerSettings::toJson() const {
    json sourceList = json::array();
    for (const auto& source : sources) sourceList.push_back({{"enabled", source.enabled}, {"path", source.path}});
    json kinds = json::array();
    for (auto kind : autoKinds) kinds.push_back(std::string(rawValue(kind)));
    return {
        {"appUnusedDays", appUnusedDays},
        {"autoKinds", kinds},
        {"cacheMaxAgeDays", cacheMaxAgeDays},
        {"emptyTrashInterval", std::string(rawValue(emptyTrashInterval))},
        {"keepOriginals", keepOriginals},
        {"largeFileBytes", largeFileBytes},
        {"lastTrashEmptiedAt", optionalText(lastTrashEmptiedAt)},
        {"launchAtLogin", launchAtLogin},
        {"minFreeBytes", minFreeBytes},
        {"profileName", profileName},
        {"protectedPaths", protectedPaths},
        {"setupComplete", setupComplete},
        {"sources", sourceList},
        {"transferMode", std::string(rawValue(transferMode))},
        {"vaultPath", optionalText(vaultPath)},
    };
}

std::string OrganizerSettings::defaultFileURL() {
    return platform::AppPaths::storePath("ORVEL_SETTINGS_FILE", "organizer-settings.json",
                                         platform::TildeExpansion::none);
}

OrganizerSettings OrganizerSettings::load(const std::string& path) {
    const std::string home = platform::AppPaths::homeFolder();
    const std::string user = platform::AppPaths::userName();
    const auto read = platform::readWholeFile(path);
    if (!read.ok()) return defaults(home, user);
    try {
        return fromJson(json::parse(read.bytes), home, user);
    } catch (const std::exception&) {
        return defaults(home, user);
    }
}

void OrganizerSettings::save(const std::string& path) const {
    platform::writeFileAtomically(path, platform::writeJson(toJson(), {.pretty = true, .escapeSlashes = false}));
}

} // namespace orvel::core
