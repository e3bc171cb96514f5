/*
 * Works in two stages joined by a plan: plan() looks at the disk and lists the copies to make, and
 * run() carries them out in that order. legacyDirs() finds the source folders, and plan() walks
 * them in search order, so the first folder holding a name supplies it. Both stages test whether a
 * target exists, since the folder can change between them. Each action already holds its full
 * target path while run() makes only the folder it is passed, so both calls must be given the same
 * target.
 */
#include "library/legacy_migration.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "library/library_folders.h"
#include "platform/app_paths.h"
#include "platform/file_copy.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"

namespace orvel::library {

namespace {

constexpr std::array<platform::EnumName<MigrationAction::Kind>, 2> kKindNames{{
    {MigrationAction::Kind::file, "file"},
    {MigrationAction::Kind::directory, "directory"},
}};

// The folder names searched for, in order.
constexpr std::array<std::string_view, 4> kFolderNames = {"dornwhisk", "Dornwhisk", "DornWhisk",
                                                          LegacyMigration::bundleIdentifier};

// (name in the earlier product, name here)
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kRenamed = {{
    {"dornwhisk-prefs.json", "orvel-prefs.json"},
    {"dornwhisk-pull-manifest.json", "orvel-pull-manifest.json"},
}};

// A folder's identity through its links; none when it is no folder.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string& path) {
    struct stat info;
    // A failed stat, whether the path is missing or out of reach, counts as no folder, so the
    // caller passes over it without an error.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::pair(info.st_dev, info.st_ino);
}

std::string targetFolder(const std::string& appSupport, const std::optional<std::string>& newDir) {
    return newDir ? *newDir : platform::joinPath(appSupport, LegacyMigration::supportFolderName);
}

} // namespace

std::span<const platform::EnumName<MigrationAction::Kind>> enumNames(MigrationAction::Kind) {
    return kKindNames;
}

namespace LegacyMigration {

std::string defaultAppSupport() {
    return platform::joinPath(platform::AppPaths::homeFolder(), "Library/Application Support");
}

std::vector<std::string> legacyDirs(const std::string& appSupport, const std::string& newDir) {
    // One folder reached under several names (letter case, a link) is one
    // folder; on a file system that tells letter case apart, "dornwhisk" and
    // "Dornwhisk" are two.
    std::vector<std::pair<dev_t, ino_t>> seen;
    // Entering the target first keeps it from becoming its own source when a searched name links
    // to it. A target that does not exist yet has no identity, so there is nothing to enter.
    if (auto own = folderIdentity(newDir)) seen.push_back(*own);
    std::vector<std::string> found;
    for (std::string_view name : kFolderNames) {
        std::string path = platform::joinPath(appSupport, name);
        const auto identity = folderIdentity(path);
        if (!identity || std::find(seen.begin(), seen.end(), *identity) != seen.end()) continue;
        seen.push_back(*identity);
        found.push_back(std::move(path));
    }
    return found;
}

MigrationPlan plan(const std::string& appSupport, const std::optional<std::string>& newDir, bool includeLocalStorage) {
    const std::string target = targetFolder(appSupport, newDir);
    MigrationPlan result{legacyDirs(appSupport, target), {}};
    // Keeps two actions from sharing a target, and lets the renaming pass below find where an old
    // name comes from.
    std::map<std::string, std::string> planned; // target name → source
    auto takenInTarget = [&](std::string_view name) { return platform::lexists(platform::joinPath(target, name)); };
    auto add = [&](std::string name, std::string from, MigrationAction::Kind kind) {
        // The action must be built before the next line moves both strings into the map.
        result.actions.push_back({from, platform::joinPath(target, name), kind});
        planned.emplace(std::move(name), std::move(from));
    };

    for (const std::string& folder : result.legacyDirs) {
        for (const std::string& name : platform::folderNames(folder)) {
            if (!platform::Text::lowercased(name).ends_with(".json")) continue;
            const std::string from = platform::joinPath(folder, name);
            // The link itself is examined, so a link named "x.json" is skipped even when it leads
            // to a regular file.
            const auto info = platform::lstatPath(from);
            if (!info || !S_ISREG(info->st_mode) || takenInTarget(name) || planned.contains(name)) continue;
            add(name, from, MigrationAction::Kind::file);
        }
        const std::string localStorage(localStorageName);
        // The first folder that has this item supplies all of it; later folders are not merged in.
        if (includeLocalStorage && platform::lexists(platform::joinPath(folder, localStorage)) &&
            !takenInTarget(localStorage) && !planned.contains(localStorage))
            add(localStorage, platform::joinPath(folder, localStorage), MigrationAction::Kind::directory);
    }

    // Runs after the folder walk because it looks up planned sources. If "dornwhisk-prefs.json"
    // was planned, the same source gets a second action with the target "orvel-prefs.json", so
    // both names end up in the support folder.
    for (const auto& [oldName, newName] : kRenamed) {
        const std::string renamed(newName);
        if (takenInTarget(renamed) || planned.contains(renamed)) continue;
        std::string from;
        // An old name already in the target was skipped by the walk and is not in the map, so it
        // has to be looked for here. It also wins over a source folder.
        if (const std::string copiedEarlier = platform::joinPath(target, oldName); platform::lexists(copiedEarlier))
            from = copiedEarlier;
        else if (auto found = planned.find(std::string(oldName)); found != planned.end())
            from = found->second;
        else
            continue;
        add(renamed, from, MigrationAction::Kind::file);
    }
    return result;
}

MigrationOutcome run(const MigrationPlan& plan, const std::string& newDir) {
    MigrationOutcome outcome;
    try {
        LibraryFolders::makeWithParents(newDir);
    } catch (const platform::SystemError&) {
        outcome.failed.push_back(newDir);
        return outcome;
    }
    platform::CopyOptions options;
    options.dropSpecialModeBits = true;
    for (const MigrationAction& action : plan.actions) {
        if (platform::lexists(action.to)) continue;
        // Caught for each action, so one failed copy does not stop those after it.
        try {
            const auto copy = platform::copyItem(action.from, platform::parentPath(action.to),
                                                 platform::lastComponent(action.to), options);
            if (copy.status == platform::CopyStatus::copied) outcome.copied.push_back(action.to);
        } catch (const platform::SystemError& error) {
            outcome.failed.push_back(action.to + ": " + platform::errnoText(error.code()));
        }
    }
    return outcome;
}

} // namespace LegacyMigration

} // namespace orvel::library
