/*
 * Turns a list of candidate folders into a record of each folder's state and a list of the backups
 * found in them. discover opens a candidate, tests it and its direct subfolders with
 * isBackupFolder, and hands those that pass to inspect, which reads the plists and builds one
 * BackupInfo. A folder that inspect cannot describe is left out of the list, while a backup with
 * missing or damaged parts stays in it with sentences saying what is wrong. The standardized path
 * from key is both the test for duplicates and the source of the backup's id.
 */
#include "iosbackup/discovery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "iosbackup/outside_io.h"
#include "iosbackup/plist_file.h"
#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/text.h"

namespace orvel::iosbackup {

namespace {
constexpr platform::EnumName<BackupRootKind> kRootKinds[] = {{BackupRootKind::orvel, "orvel"},
                                                             {BackupRootKind::finder, "finder"},
                                                             {BackupRootKind::itunes, "itunes"},
                                                             {BackupRootKind::appleDevices, "appleDevices"},
                                                             {BackupRootKind::picked, "picked"}};
constexpr platform::EnumName<BackupFormat> kFormats[] = {{BackupFormat::manifestDb, "manifestDb"},
                                                         {BackupFormat::legacyMbdb, "legacyMbdb"},
                                                         {BackupFormat::unknown, "unknown"}};
constexpr platform::EnumName<BackupRoot::State> kStates[] = {{BackupRoot::State::ok, "ok"},
                                                             {BackupRoot::State::missing, "missing"},
                                                             {BackupRoot::State::denied, "denied"},
                                                             {BackupRoot::State::error, "error"}};
} // namespace

std::span<const platform::EnumName<BackupRootKind>> enumNames(BackupRootKind) {
    return kRootKinds;
}
std::span<const platform::EnumName<BackupFormat>> enumNames(BackupFormat) {
    return kFormats;
}
std::span<const platform::EnumName<BackupRoot::State>> enumNames(BackupRoot::State) {
    return kStates;
}

} // namespace orvel::iosbackup

namespace orvel::iosbackup::BackupDiscovery {

namespace {

// The exact standardized path: folders that differ only in letter case are
// different folders on a case-sensitive file system.
std::string key(const std::string& path) {
    return platform::standardize(path);
}

// Uses lstat, so a link counts as present even when its target is gone. A failure of any sort
// counts as absent.
bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> text(const PlistDict& dict, const std::string& name) {
    if (const std::string* value = plistString(dict, name)) return *value;
    return std::nullopt;
}

// The fold runs left to right and stops looking things up once a value is found, so the order of
// the arguments is the order of preference. An empty string that is present counts as found.
template <typename... Sources>
std::optional<std::string> firstText(const Sources&... sources) {
    std::optional<std::string> result;
    ((result = result ? result : text(sources.first, sources.second)), ...);
    return result;
}

// Shifts the plist's count from 2001 to the 1970 epoch that BackupInfo::date uses.
std::optional<double> date(const PlistDict& dict, const std::string& name) {
    if (const auto* value = plistDate(dict, name)) return value->secondsSince2001 + platform::kPlistEpochOffset;
    return std::nullopt;
}

// A plist read for inspection: refused access and a link out of the folder
// fail the inspection, any other failure makes the plist absent.
std::optional<PlistDict> readPlist(const std::string& path) {
    try {
        return PlistFile::readDictionary(path);
    } catch (const IOSBackupError& error) {
        if (error.kind() == IOSBackupError::Kind::permissionDenied || error.kind() == IOSBackupError::Kind::notABackup)
            throw;
        return std::nullopt;
    }
}

} // namespace

// The extra roots go in first because the first entry with a given path wins. If the caller passes
// the standard folder as picked, it stays picked and the finder entry added here is dropped. Paths
// are compared in standardized form but kept as they were given.
std::vector<RootCandidate> standardRoots(const std::vector<RootCandidate>& extra, const std::string& home) {
    std::vector<RootCandidate> all = extra;
    all.push_back({home + "/" + standardRootPath, BackupRootKind::finder});
    std::vector<RootCandidate> kept;
    std::set<std::string> seen;
    for (auto& candidate : all)
        if (seen.insert(key(candidate.path)).second) kept.push_back(std::move(candidate));
    return kept;
}

// Follows links and looks only at the file's type. Manifest.plist is not opened here, so a damaged
// one still passes and is reported by inspect.
bool isBackupFolder(const std::string& folder) {
    struct stat info;
    return ::stat((folder + "/Manifest.plist").c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The id depends on the path alone: it survives a new backup into the same folder and changes when
// the folder is moved or renamed.
std::string backupID(const std::string& folder) {
    return "b" + sha1Hex(key(folder)).substr(0, 16);
}

// Throws when the folder cannot be listed, has no Manifest.plist, or readPlist rethrows. Any other
// shortcoming becomes a sentence in incompleteReasons, and the remaining fields are still filled.
BackupInfo inspect(const std::string& folder, BackupRootKind rootKind) {
    {
        // Opened only for its error code, so that a missing or refused folder is reported as such
        // and not as a folder without a Manifest.plist.
        platform::DirReader listing(folder, platform::DirReader::Links::follow);
        if (!listing.valid()) throw classifyErrno(listing.error(), folder);
    }
    if (!isBackupFolder(folder)) throw IOSBackupError::notABackup(folder);
    const auto manifest = readPlist(folder + "/Manifest.plist");
    const auto infoPlist = readPlist(folder + "/Info.plist");
    const auto status = readPlist(folder + "/Status.plist");
    // Stands in for a plist that could not be read, so the lookups below need no null checks. The
    // references bound to it require it to live until the end of the function.
    const PlistDict emptyDict;
    const PlistDict& m = manifest ? *manifest : emptyDict;
    const PlistDict& i = infoPlist ? *infoPlist : emptyDict;
    const PlistNode* lockdownValue = plistEntry(m, "Lockdown");
    const PlistDict* lockdownDict = lockdownValue ? lockdownValue->get<PlistDict>() : nullptr;
    const PlistDict& lockdown = lockdownDict ? *lockdownDict : emptyDict;

    BackupInfo info;
    info.id = backupID(folder);
    info.path = folder;
    info.rootKind = rootKind;
    info.folderName = platform::lastComponent(folder);
    // An absent flag counts as not encrypted, unlike passcodeSet below, which stays empty when the
    // plist does not say.
    info.encrypted = PlistFile::boolValue(plistEntry(m, "IsEncrypted")) == true;

    auto& reasons = info.incompleteReasons;
    if (!manifest) reasons.push_back("Manifest.plist cannot be read.");
    if (info.encrypted) {
        if (!plistData(m, "ManifestKey"))
            reasons.push_back("The backup is encrypted but has no ManifestKey (made before iOS 10.2).");
        if (!plistData(m, "BackupKeyBag")) reasons.push_back("The backup is encrypted but its keybag is missing.");
    }
    // Manifest.db is tested first, so a folder that holds both files is treated as manifestDb.
    if (exists(folder + "/Manifest.db")) {
        info.format = BackupFormat::manifestDb;
        struct stat db;
        // exists accepts a link, and a link's own size is the length of its target path, so the
        // size is read from the path topFileTarget returns.
        const std::string target = detail::topFileTarget(folder + "/Manifest.db");
        if (::lstat(target.c_str(), &db) != 0 || db.st_size == 0)
            reasons.push_back("Manifest.db is empty: no files were recorded.");
    } else if (exists(folder + "/Manifest.mbdb")) {
        info.format = BackupFormat::legacyMbdb;
        reasons.push_back("This backup was made by iOS 9 or earlier. Orvel reads backups from iOS 10 and later.");
    } else {
        info.format = BackupFormat::unknown;
        reasons.push_back("Manifest.db is missing: the backup never recorded its file list.");
    }
    if (!status) {
        reasons.push_back("Status.plist is missing: the backup did not finish.");
    } else {
        std::string state = text(*status, "SnapshotState").value_or("unknown");
        if (state != "finished") reasons.push_back("The backup did not finish (state: " + state + ").");
    }
    if (exists(folder + "/Snapshot"))
        reasons.push_back("A Snapshot folder is present: a backup is in progress or was interrupted.");

    using Source = std::pair<const PlistDict&, std::string>;
    // Info.plist is preferred, and the Lockdown dictionary inside Manifest.plist fills in what it
    // lacks. Source holds a reference to the dictionary, so nothing is copied.
    info.deviceName = firstText(Source{i, "Device Name"}, Source{i, "Display Name"}, Source{lockdown, "DeviceName"});
    info.productType = firstText(Source{i, "Product Type"}, Source{lockdown, "ProductType"});
    info.productName = text(i, "Product Name");
    info.iosVersion = firstText(Source{i, "Product Version"}, Source{lockdown, "ProductVersion"});
    info.buildVersion = firstText(Source{i, "Build Version"}, Source{lockdown, "BuildVersion"});
    // The first date found wins, in the order Status.plist, Info.plist, Manifest.plist.
    info.date = status ? date(*status, "Date") : std::nullopt;
    if (!info.date) info.date = date(i, "Last Backup Date");
    if (!info.date) info.date = date(m, "Date");
    info.passcodeSet = PlistFile::boolValue(plistEntry(m, "WasPasscodeSet"));
    if (status) info.isFullBackup = PlistFile::boolValue(plistEntry(*status, "IsFullBackup"));
    // Must come after the last push to reasons, because a single reason makes the backup
    // incomplete.
    info.complete = reasons.empty();
    return info;
}

Discovery discover(const std::vector<RootCandidate>& candidates) {
    Discovery result;
    // Shared by all candidates, so a backup reachable through two roots is listed once, with the
    // kind of the earlier root.
    std::set<std::string> seen;
    for (const RootCandidate& candidate : candidates) {
        platform::DirReader listing(candidate.path, platform::DirReader::Links::follow);
        if (!listing.valid()) {
            IOSBackupError error = classifyErrno(listing.error(), candidate.path);
            BackupRoot root{candidate.path, candidate.kind, BackupRoot::State::error, "This folder could not be read."};
            if (error.kind() == IOSBackupError::Kind::fileMissing) {
                root.state = BackupRoot::State::missing;
                // A root that does not exist needs no explanation, so the general note set above
                // is removed.
                root.note.reset();
            } else if (error.kind() == IOSBackupError::Kind::permissionDenied) {
                root.state = BackupRoot::State::denied;
                root.note = "Your user may not read this folder, so its backups are not listed.";
            }
            result.roots.push_back(std::move(root));
            continue;
        }
        result.roots.push_back({candidate.path, candidate.kind, BackupRoot::State::ok, std::nullopt});
        auto tryInspect = [&](const std::string& folder) {
            // The path is recorded before the inspection, so a folder that failed once is not
            // tried again from another root.
            if (!seen.insert(key(folder)).second) return;
            try {
                result.backups.push_back(inspect(folder, candidate.kind));
            } catch (const IOSBackupError&) {}
        };
        // The candidate may itself be a backup, as when a user picks one directly. Its subfolders
        // are still searched afterwards.
        if (isBackupFolder(candidate.path)) tryInspect(candidate.path);

        // The NFC form only decides the order. The name as stored on disk is kept beside it
        // because the file calls need those exact bytes. Names that are not valid UTF-8 are passed
        // over.
        std::vector<std::pair<std::string, std::string>> children; // NFC name, name
        while (auto entry = listing.next())
            if (platform::Text::isValidUtf8(entry->name))
                children.emplace_back(platform::Text::nfc(entry->name), entry->name);
        std::stable_sort(children.begin(), children.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [sortKey, name] : children) {
            struct stat info;
            // A link inside a root is not followed, even to a folder, although the root itself may
            // be one.
            if (::fstatat(listing.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
                continue;
            const std::string folder = candidate.path + "/" + name;
            if (isBackupFolder(folder)) tryInspect(folder);
        }
    }
    // Newest first, undated last: dates 300, none, 500 come out as 500, 300, none. Two undated
    // backups compare as equal, which sorting requires, and the stable sort keeps them in the
    // order they were found.
    std::stable_sort(result.backups.begin(), result.backups.end(), [](const BackupInfo& a, const BackupInfo& b) {
        if (!b.date) return a.date.has_value();
        return a.date && *a.date > *b.date;
    });
    return result;
}

int64_t backupSize(const std::string& folder) {
    platform::DirReader probe(folder, platform::DirReader::Links::follow);
    if (!probe.valid()) throw IOSBackupError::fileMissing(folder);
    // The folder itself may be reached through a link; what lies below it is not followed.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    return platform::measureTree(real ? real.get() : folder).fileBytes;
}

} // namespace orvel::iosbackup::BackupDiscovery
