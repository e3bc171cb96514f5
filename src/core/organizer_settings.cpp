/*
 * Converts the organizer settings to and from JSON and keeps them in one file. Reading starts from
 * the defaults of the current user, and fromJson lays each usable key over them. Saving first
 * looks at the file already in place, moves it aside if it could not be decoded, and only then
 * writes the whole record. load and save must agree on what counts as readable (same size limit,
 * same parser, same object test), or save could overwrite a file that load had rejected.
 */
#include "core/organizer_settings.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/error.h"
#include "platform/json_fields.h"
#include "platform/store_io.h"

namespace orvel::core {

using nlohmann::json;

std::span<const platform::EnumName<TransferMode>> enumNames(TransferMode) {
    // Static storage matters because the returned span only points at the table. The strings are
    // what the settings file stores, so renaming one makes existing files fall back to the default
    // mode. The unnamed parameter only selects the overload.
    static constexpr std::array<platform::EnumName<TransferMode>, 2> names{{
        {TransferMode::fastest, "fastest"},
        {TransferMode::gentle, "gentle"},
    }};
    return names;
}

std::span<const platform::EnumName<EmptyTrashInterval>> enumNames(EmptyTrashInterval) {
    static constexpr std::array<platform::EnumName<EmptyTrashInterval>, 3> names{{
        {EmptyTrashInterval::never, "never"},
        {EmptyTrashInterval::daily, "daily"},
        {EmptyTrashInterval::weekly, "weekly"},
    }};
    return names;
}

namespace {

using platform::optionalBool;
using platform::optionalText;
using platform::optionalWhole;

// Missing and unknown text both give nothing, so the caller keeps its default.
template <class Enum>
std::optional<Enum> readEnum(const json& object, const char* key) {
    auto text = optionalText(object, key);
    return text ? platform::fromRaw<Enum>(*text) : std::nullopt;
}

std::optional<std::vector<SourceFolder>> readSources(const json& object) {
    const json* value = platform::presentField(object, "sources");
    // The list is taken whole or not at all: one element without a text path and a boolean enabled
    // rejects all of them. An empty list counts as unusable too, and fromJson then keeps the
    // default folders.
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

// Nothing when the list is missing or holds anything but text.
std::vector<std::string> readTextList(const json& object, const char* key) {
    std::vector<std::string> texts;
    platform::requireTexts(object, key, texts);
    return texts;
}

// Treats "" as unset, so an optional path or date is either absent or has text.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

} // namespace

std::vector<std::string> OrganizerSettings::mandatoryProtected(const std::string& home) {
    return {home + "/.ssh", home + "/.gnupg", home + "/.local/share/keyrings", home + "/private_keys",
            home + "/.private_keys"};
}

OrganizerSettings OrganizerSettings::defaults(const std::string& home, const std::string& username) {
    OrganizerSettings settings;
    // An empty user name still yields a visible profile name.
    settings.profileName = username.empty() ? "Library" : username;
    settings.sources = {{home + "/Downloads", true}, {home + "/Desktop", true}, {home + "/Documents", true}};
    settings.protectedPaths = mandatoryProtected(home);
    return settings;
}

OrganizerSettings OrganizerSettings::fromJson(const json& object, const std::string& home,
                                              const std::string& username) {
    // The only failure that throws; a bad value under a single key merely leaves that key's
    // default.
    if (!object.is_object()) throw SettingsDecodeError();
    OrganizerSettings s = defaults(home, username);

    if (auto v = optionalText(object, "profileName")) s.profileName = *v;
    if (auto v = optionalBool(object, "launchAtLogin")) s.launchAtLogin = *v;
    if (auto v = readSources(object)) s.sources = std::move(*v);

    // The list already holds the mandatory folders, so a file can add to them but never remove
    // one. For home "/home/u", a file listing "/home/u/.ssh" and "/home/u/work" gives six paths:
    // the five mandatory ones, then "/home/u/work". Paths are compared as exact text, so another
    // spelling of the same folder is kept as a separate entry.
    for (auto& path : readTextList(object, "protectedPaths"))
        if (std::find(s.protectedPaths.begin(), s.protectedPaths.end(), path) == s.protectedPaths.end())
            s.protectedPaths.push_back(std::move(path));

    // Assigned without a test, since the default is already unset and an absent or empty value
    // means the same.
    s.vaultPath = nonEmpty(optionalText(object, "vaultPath"));
    if (auto v = optionalWhole<int64_t>(object, "minFreeBytes")) s.minFreeBytes = *v;
    if (auto v = optionalWhole<int64_t>(object, "largeFileBytes")) s.largeFileBytes = *v;
    if (auto v = optionalWhole<int>(object, "cacheMaxAgeDays")) s.cacheMaxAgeDays = *v;
    if (auto v = optionalWhole<int>(object, "appUnusedDays")) s.appUnusedDays = *v;

    // Unlike sources, an unknown kind is dropped alone and the others are kept.
    for (const auto& text : readTextList(object, "autoKinds"))
        if (auto kind = platform::fromRaw<CatalogKind>(text)) s.autoKinds.push_back(*kind);

    if (auto v = readEnum<TransferMode>(object, "transferMode")) s.transferMode = *v;
    if (auto v = optionalBool(object, "keepOriginals")) s.keepOriginals = *v;
    if (auto v = readEnum<EmptyTrashInterval>(object, "emptyTrashInterval")) s.emptyTrashInterval = *v;
    s.lastTrashEmptiedAt = nonEmpty(optionalText(object, "lastTrashEmptiedAt"));
    if (auto v = optionalBool(object, "setupComplete")) s.setupComplete = *v;
    return s;
}

// Built from the fields alone, so a key in the old file that this struct does not know is gone
// after the next save.
json OrganizerSettings::toJson() const {
    json sourceList = json::array();
    for (const auto& source : sources) sourceList.push_back({{"enabled", source.enabled}, {"path", source.path}});
    json kinds = json::array();
    for (auto kind : autoKinds) kinds.push_back(std::string(platform::rawValue(kind)));
    return {
        {"appUnusedDays", appUnusedDays},
        {"autoKinds", kinds},
        {"cacheMaxAgeDays", cacheMaxAgeDays},
        {"emptyTrashInterval", std::string(platform::rawValue(emptyTrashInterval))},
        {"keepOriginals", keepOriginals},
        {"largeFileBytes", largeFileBytes},
        {"lastTrashEmptiedAt", platform::textOrNull(lastTrashEmptiedAt)},
        {"launchAtLogin", launchAtLogin},
        {"minFreeBytes", minFreeBytes},
        {"profileName", profileName},
        {"protectedPaths", protectedPaths},
        {"setupComplete", setupComplete},
        {"sources", sourceList},
        {"transferMode", std::string(platform::rawValue(transferMode))},
        {"vaultPath", platform::textOrNull(vaultPath)},
    };
}

std::string OrganizerSettings::defaultFileURL() {
    return platform::AppPaths::storePath("ORVEL_SETTINGS_FILE", "organizer-settings.json",
                                         platform::TildeExpansion::none);
}

OrganizerSettings OrganizerSettings::load(const std::string& path) {
    const std::string home = platform::AppPaths::homeFolder();
    const std::string user = platform::AppPaths::userName();
    const auto read = platform::readWholeFile(path, maxFileBytes);
    if (!read.ok()) return defaults(home, user);
    auto parsed = platform::parseStoreJson(read.bytes);
    // Testing for an object here keeps fromJson from throwing, which is how load holds its promise
    // not to fail on bad content.
    if (!parsed || !parsed->is_object()) return defaults(home, user);
    return fromJson(*parsed, home, user);
}

void OrganizerSettings::save(const std::string& path) const {
    // A file that load() could not read gave defaults; writing over it would lose
    // the user's choices (protected paths among them) for good, so it is kept aside.
    const auto read = platform::readWholeFile(path, maxFileBytes);
    bool keep = read.unreadable();
    // Repeats the test of load: bytes that were read but do not parse to an object are kept aside
    // as well.
    if (read.ok()) {
        auto parsed = platform::parseStoreJson(read.bytes);
        keep = !parsed || !parsed->is_object();
    }
    if (keep) {
        int error = 0;
        // ENOENT means the file vanished after the read, so there is nothing left to preserve and
        // saving goes on. Any other error stops before the write, leaving the old file where it
        // is.
        if (!platform::moveAside(path, platform::AsideNaming::millis, std::chrono::system_clock::now(), &error) &&
            error != ENOENT)
            throw platform::StoreWriteError(error, path);
    }
    platform::writeFileAtomically(path, platform::writeJson(toJson(), {.pretty = true, .escapeSlashes = false}));
}

} // namespace orvel::core
