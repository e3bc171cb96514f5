#pragma once
// The values App removal passes around: an installed app, a leftover, a line
// of the removal list, the list's order and an app's lock, and what one
// removal may touch and did. None of them is stored; a scan is made afresh.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::apps {

using TimePoint = std::chrono::system_clock::time_point;

// The system-wide folders of bundles: the Applications folder every user
// shares and the prefix that marks an app as the operating system's. They
// keep the bundle layout's own names, where such bundles are installed.
// Tests move both into a fixture; everything else lives below the home folder.
struct SystemFolders {
    std::string applications = "/Applications";
    std::string system = "/System";
    bool operator==(const SystemFolders&) const = default;
};

// How an app is installed. A bundle is a Mac-style ".app" folder (or file);
// an AppImage is one file, moved to the Trash as a bundle is; a Flatpak app
// is listed and measured but only Flatpak removes it.
enum class AppKind { bundle, appImage, flatpak };
std::span<const platform::EnumName<AppKind>> enumNames(AppKind);

struct InstalledApp {
    std::string name;
    std::optional<std::string> version;
    std::string path; // as listed under its root; the app's identity
    std::optional<std::string> bundleId;
    int64_t sizeBytes = 0;
    std::optional<TimePoint> lastUsedAt;
    bool system = false;
    std::optional<bool> running;
    AppKind kind = AppKind::bundle;

    const std::string& id() const { return path; }
    bool operator==(const InstalledApp&) const = default;
};

struct AppLeftover {
    std::string path;
    int64_t sizeBytes = 0;
    std::string label;
    bool operator==(const AppLeftover&) const = default;
};

enum class LineGroup { application, support, shared, installer };
std::span<const platform::EnumName<LineGroup>> enumNames(LineGroup);

struct ReceiptLine {
    std::string path;
    std::string label;
    int64_t sizeBytes = 0;
    LineGroup group = LineGroup::support;
    bool operator==(const ReceiptLine&) const = default;
};

enum class AppSort { size, name, lastOpened };
std::span<const platform::EnumName<AppSort>> enumNames(AppSort);

enum class AppLock { system, running };
std::span<const platform::EnumName<AppLock>> enumNames(AppLock);

// The paths one removal may touch: the app's own path and its leftovers.
struct RemovalReceipt {
    std::string appPath;
    std::set<std::string> paths;

    RemovalReceipt(std::string appPath, const std::vector<AppLeftover>& leftovers);
    bool operator==(const RemovalReceipt&) const = default;
};

struct RemovalResult {
    std::vector<std::string> removed;
    std::vector<std::string> failed;
    // Why the Trash refused a failed path, in a sentence, where it said.
    std::map<std::string, std::string> reasons;
    bool operator==(const RemovalResult&) const = default;
};

} // namespace orvel::apps
