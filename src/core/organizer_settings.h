#pragma once
// The one record of the user's organizer choices, stored whole in
// "organizer-settings.json". Reading is forgiving: each unusable key falls
// back on its own default while the rest of the file is still used.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/catalog.h"
#include "platform/enum_text.h"
#include "platform/error.h"

namespace orvel::core {

struct SourceFolder {
    std::string path;
    bool enabled = true;
    bool operator==(const SourceFolder&) const = default;
};

enum class TransferMode { fastest, gentle };
enum class EmptyTrashInterval { never, daily, weekly };

std::span<const platform::EnumName<TransferMode>> enumNames(TransferMode);
std::span<const platform::EnumName<EmptyTrashInterval>> enumNames(EmptyTrashInterval);

struct OrganizerSettings {
    // Sizes are shown and typed in decimal units, so a gigabyte is 10^9 bytes.
    static constexpr int64_t gigabyte = 1'000'000'000;

    std::string profileName;
    bool launchAtLogin = false;
    std::vector<SourceFolder> sources;
    std::vector<std::string> protectedPaths;
    std::optional<std::string> vaultPath;
    int64_t minFreeBytes = 20 * gigabyte;
    int64_t largeFileBytes = 2 * gigabyte;
    int cacheMaxAgeDays = 7;
    int appUnusedDays = 90;
    std::vector<CatalogKind> autoKinds;
    TransferMode transferMode = TransferMode::fastest;
    bool keepOriginals = true;
    EmptyTrashInterval emptyTrashInterval = EmptyTrashInterval::never;
    std::optional<std::string> lastTrashEmptiedAt;
    bool setupComplete = false;

    bool operator==(const OrganizerSettings&) const = default;

    static OrganizerSettings defaults(const std::string& home, const std::string& username);
    // The key folders every list holds: ~/.ssh, ~/.gnupg, the desktop
    // keyrings (~/.local/share/keyrings), ~/private_keys, ~/.private_keys.
    // Paths a file holds beyond them (~/Library, from older defaults, among
    // them) stay protected after them.
    static std::vector<std::string> mandatoryProtected(const std::string& home);

    // ORVEL_SETTINGS_FILE when set and not empty (used literally), else
    // "organizer-settings.json" in the support folder.
    static std::string defaultFileURL();
    // A larger file is damaged (a settings record is a few kilobytes).
    static constexpr int64_t maxFileBytes = 1024 * 1024;

    // Never fails: a missing, unreadable or undecodable file gives the defaults
    // of the current user.
    static OrganizerSettings load(const std::string& path);
    // Atomic; throws the platform's store error when the folder or file cannot be
    // written. A file there that load() could not read is first set aside as
    // "<name>.corrupt-<ms>", so defaults never silently replace it.
    void save(const std::string& path) const;

    // The forgiving decoder over defaults for (home, username). Throws
    // SettingsDecodeError when the value is not a JSON object.
    static OrganizerSettings fromJson(const nlohmann::json& json, const std::string& home, const std::string& username);
    nlohmann::json toJson() const;
};

// The settings text is JSON but not an object.
class SettingsDecodeError : public Error {
public:
    SettingsDecodeError() : Error("The settings file does not hold a JSON object.") {}
};

} // namespace orvel::core
