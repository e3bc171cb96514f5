/*
 * Finds space taken by iPhone and iPad backups and by downloaded device software, and describes
 * each find as a candidate. The run goes through four places in turn: device backups, the vault's
 * own backup, the update folders and the Configurator containers. One deadline and one result are
 * shared by all of them, so time spent on early places is missing for later ones, while refused
 * folders and candidates add up. Backups are rated careful and software files safe; the vault's
 * backup is only reported. Sizes come from SysFS::measure, except for the containers, where
 * findFirmware adds up the matching files itself.
 */
#include "reclaim/system/ios_backups_detector.h"

#include <sys/stat.h>

#include <array>

#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "platform/tree_walk.h"

namespace orvel::reclaim {

namespace {

constexpr const char* kUpdatesSummary = "Operating-system update files (.ipsw) downloaded for iPhones/iPads/iPods. "
                                        "Only needed while updating or restoring a device.";
constexpr const char* kUpdatesConsequence = "Moved to the Trash. The device tools download the file "
                                            "again the next time you update or restore a device (needs internet).";

// What one walk gathered; newest stays empty until a first file matches.
struct Firmware {
    std::vector<std::string> paths;
    int64_t total = 0;
    std::optional<TimePoint> newest;
};

// Every ".ipsw" regular file below the folder; a stop keeps what was found.
Firmware findFirmware(const std::string& folder, const ReclaimContext& context, Deadline deadline) {
    Firmware found;
    platform::walkTree(folder, {.entry =
                                    [&](const platform::WalkEntry& walked) {
                                        const std::string& path = walked.path;
                                        const struct stat& info = walked.info;
                                        // Checked at each visited entry, so a large container is
                                        // left soon after a cancel or the deadline instead of
                                        // being walked to its end.
                                        if (context.cancelled() || std::chrono::steady_clock::now() >= deadline)
                                            return platform::WalkStep::stop;
                                        // Entries that do not count, folders among them, answer
                                        // proceed and not stop, so the search continues past them.
                                        if (!S_ISREG(info.st_mode) ||
                                            platform::lowerExtension(platform::lastComponent(path)) != "ipsw" ||
                                            SysRun::touchesVault(path, context))
                                            return platform::WalkStep::proceed;
                                        found.paths.push_back(path);
                                        // Allocated space in 512-byte blocks, added with
                                        // saturation so that the total cannot wrap to a negative
                                        // number.
                                        found.total =
                                            platform::saturatingAdd(found.total, int64_t(info.st_blocks) * 512);
                                        auto when = SysFS::modified(info);
                                        if (!found.newest || when > *found.newest) found.newest = when;
                                        return platform::WalkStep::proceed;
                                    },
                                .failed = {}});
    return found;
}

// The first `count` code points of a name.
std::string prefixOf(const std::string& text, size_t count) {
    // Works on UTF-8 bytes. A byte of the form 10xxxxxx continues a code point, so the inner loop
    // steps over it and the cut never splits a character: for "é12" and a count of 2, the position
    // goes to 2 and then 3, and three bytes are returned. A text shorter than the count comes back
    // whole.
    size_t at = 0;
    for (size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

// A property list that is a dictionary, or nothing. Read bounded and
// non-blocking, so a FIFO or a huge file counts as unreadable.
std::optional<platform::PlistValue> dictionaryAt(const std::string& path) {
    auto value = platform::readPropertyList(path);
    if (!value || !value->dictionary()) return std::nullopt;
    return value;
}

// Null stands for a missing dictionary, a missing key and a value that is not text alike. The text
// belongs to the property list, so the caller has to keep that alive while using the pointer.
const std::string* stringOf(const std::optional<platform::PlistValue>& dict, const std::string& key) {
    const auto* value = dict ? dict->find(key) : nullptr;
    return value ? value->string() : nullptr;
}

// Builds the candidate from the measured folder and whatever its two property lists give. Both
// lists are optional: each detail that cannot be read is replaced by a fallback or left out, so a
// damaged backup is still shown.
ReclaimCandidate backupCandidate(const std::string& folder, const Measure& m, const ReclaimContext& context) {
    const std::string name = platform::lastComponent(folder);
    auto info = dictionaryAt(sub(folder, "Info.plist"));
    auto manifest = dictionaryAt(sub(folder, "Manifest.plist"));
    const std::string* device = stringOf(info, "Device Name");
    // Without a readable name the first eight characters of the folder name stand in:
    // "00001234-ABCD" is shown as "device 00001234".
    const std::string shownName = device ? *device : "device " + prefixOf(name, 8);
    const auto* dateValue = info ? info->find("Last Backup Date") : nullptr;
    std::optional<TimePoint> last;
    if (dateValue && dateValue->date()) last = *dateValue->date();
    // Without a usable date in Info.plist, the newest change found while measuring takes its
    // place. That may be missing too, and then no date line is added.
    if (!last) last = m.newest;

    ReclaimCandidate c;
    // The folder name keeps the ids of several backups apart, even when two devices have the same
    // name.
    c.id = "ios.backup:" + name;
    c.title = "iPhone/iPad backup: " + shownName;
    c.summary = "A backup of '" + shownName + "' made on this computer.";
    c.consequence =
        "Moving it to the Trash removes this copy of the backup. It may be the only copy of that device's "
        "data: if the device is lost or broken and you have no other backup (iCloud or another computer), it "
        "cannot be restored. Orvel cannot tell whether another backup exists.";
    c.paths = {folder};
    c.bytes = m.bytes;
    c.itemCount = m.files;
    // Careful also keeps these bytes out of the low-space alert, which adds up only the safe and
    // review ones.
    c.risk = ReclaimRisk::careful;
    c.category = ReclaimCategory::iosBackups;
    c.action = ReclaimAction::moveToTrash;
    c.evidence = {SysRun::measuredLine(m.bytes, m.files), "Backup folder: " + SysFS::homeShown(folder, context.home),
                  device ? "Device name: " + *device
                         : "Device name could not be read (Info.plist missing or unreadable)"};
    if (const auto* model = stringOf(info, "Product Type")) c.evidence.push_back("Model: " + *model);
    if (const auto* version = stringOf(info, "Product Version"))
        c.evidence.push_back("iOS version at backup: " + *version);
    if (last)
        c.evidence.push_back(std::string(dateValue ? "Last backup" : "Last change in folder") + ": " +
                             Fmt::ago(*last, context.now));
    // Three outcomes are kept apart: encrypted, not encrypted, and unknown. An unreadable manifest
    // or a value that is not a boolean adds no line, so it is not mistaken for an unencrypted
    // backup.
    if (const auto* encrypted = manifest ? manifest->find("IsEncrypted") : nullptr; encrypted && encrypted->boolean())
        c.evidence.push_back(*encrypted->boolean() ? "Encrypted backup (restoring needs its password)"
                                                   : "Not encrypted");
    if (m.stop) c.evidence.push_back("Size is a minimum: scan stopped early");
    c.lastUsed = last;
    return c;
}

// Missing folders give nothing; a refused listing is recorded.
std::optional<Listing> listed(const std::string& folder, DetectorResult& result) {
    if (!platform::lexists(folder)) return std::nullopt;
    auto listing = listFolder(folder);
    // Recording the refusal here lets callers treat it like a missing folder and simply move on.
    if (listing.kind == Listing::Kind::denied) {
        result.denied.push_back(folder);
        return std::nullopt;
    }
    return listing;
}

} // namespace

DetectorResult IOSBackupsDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    // Computed once, before the first place is searched, so the budget covers the whole run and
    // does not start afresh for each folder.
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    const bool throttle = config().throttle;
    DetectorResult result;

    // Device backups, one folder per device.
    if (auto listing = listed(sub(context.home, "Library/Application Support/MobileSync/Backup"), result)) {
        for (const auto& folder : listing->paths()) {
            if (context.cancelled()) {
                result.notes = {SysFS::stopNote(StopReason::cancelled, "device backups")};
                break;
            }
            // Links are left out because measuring their target would count bytes that moving the
            // link to the Trash does not free. Protected folders and those touching the vault are
            // passed over before any measuring starts.
            if (!SysRun::isFolder(folder) || SysFS::isSymlink(folder) || SysFS::isProtected(folder, context) ||
                SysRun::touchesVault(folder, context))
                continue;
            if (progress) progress("Measuring backup " + platform::lastComponent(folder));
            auto m = SysFS::measure(folder, context, deadline, throttle);
            if (!m) continue;
            // Folders refused inside a backup are passed on, as the measured size does not include
            // them.
            result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
            result.candidates.push_back(backupCandidate(folder, *m, context));
            // This comes after the candidate is added, so a partly measured backup is still
            // listed, with its size marked as a minimum. The remaining backups are skipped, but
            // the later places are still tried.
            if (m->stop) {
                result.notes = {SysFS::stopNote(*m->stop, "device backups")};
                break;
            }
        }
    }

    // The vault's device backups, only reported.
    if (context.vaultPath && !context.vaultPath->empty()) {
        const std::string folder = sub(*context.vaultPath, "Device Backups");
        // The listing itself is not used; the call only tells whether the folder is there and
        // records a refusal.
        if (listed(folder, result)) {
            if (auto m = SysFS::measure(folder, context, deadline, throttle)) {
                result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
                ReclaimCandidate c;
                c.id = "ios.vault-backup";
                c.title = "Orvel iPhone backup in your vault";
                c.summary = "Your iPhone/iPad backup stored by Orvel's vault (" + platform::byteCountFile(m->bytes) +
                            "). Shown so you know where the space is.";
                c.consequence = "Orvel never removes this. It is your Orvel backup; delete it only by your own "
                                "decision and only if you have another copy.";
                c.paths = {folder};
                c.bytes = m->bytes;
                c.itemCount = m->files;
                c.risk = ReclaimRisk::careful;
                c.category = ReclaimCategory::iosBackups;
                // Report only, unlike the device backups above: the path is given for information
                // and no move to the Trash is offered.
                c.action = ReclaimAction::reportOnly;
                c.evidence = {SysRun::measuredLine(m->bytes, m->files),
                              "Folder: " + SysFS::homeShown(folder, context.home)};
                if (m->stop) c.evidence.push_back("Size is a minimum: scan stopped early");
                c.lastUsed = m->newest;
                result.candidates.push_back(std::move(c));
            }
        }
    }

    // Downloaded device software updates.
    for (const std::string kind : {"iPhone", "iPad", "iPod"}) {
        const std::string folder = sub(context.home, "Library/iTunes/" + kind + " Software Updates");
        auto listing = listed(folder, result);
        if (!listing || SysRun::touchesVault(folder, context)) continue;
        auto m = SysFS::measure(folder, context, deadline, throttle);
        // An empty update folder, or one that cannot be measured, gives no candidate.
        if (!m || m->bytes < 1) continue;
        result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
        std::vector<std::string> files;
        // The folder's entries are offered instead of the folder, so the folder itself stays in
        // place. Links among them are left out, and a folder holding nothing else is dropped
        // below.
        for (const auto& entry : listing->paths())
            if (!SysFS::isSymlink(entry)) files.push_back(entry);
        if (files.empty()) continue; // nothing the Trash could take
        ReclaimCandidate c;
        c.id = "ios.updates:" + kind;
        c.title = kind + " software update files";
        c.summary = kUpdatesSummary;
        c.consequence = kUpdatesConsequence;
        c.paths = std::move(files);
        c.bytes = m->bytes;
        c.itemCount = m->files;
        // Safe, unlike the backups, because these files can be fetched again; their bytes
        // therefore count towards the low-space alert.
        c.risk = ReclaimRisk::safe;
        c.category = ReclaimCategory::iosUpdates;
        c.action = ReclaimAction::moveToTrash;
        c.regenerates = true;
        c.regenerationNote = "Re-downloaded from Apple when needed.";
        c.evidence = {SysRun::measuredLine(m->bytes, m->files), "Folder: " + SysFS::homeShown(folder, context.home)};
        c.lastUsed = m->newest;
        result.candidates.push_back(std::move(c));
    }

    // Apple Configurator's firmware downloads.
    if (auto listing = listed(sub(context.home, "Library/Group Containers"), result)) {
        for (const auto& container : listing->paths()) {
            const std::string name = platform::lastComponent(container);
            // The name is matched in any letter case and at any position, so a prefix or suffix
            // around the word does no harm. Only real folders are searched, not links to them.
            if (platform::Text::lowercased(name).find("configurator") == std::string::npos ||
                !SysRun::isFolder(container) || SysFS::isSymlink(container))
                continue;
            // Uses what is left of the shared budget. Once the deadline has passed, the walk stops
            // at its first entry, the total stays 0 and the container gives no candidate.
            auto firmware = findFirmware(container, context, deadline);
            if (firmware.total < 1) continue;
            const std::string count = std::to_string(firmware.paths.size());
            ReclaimCandidate c;
            c.id = "ios.firmware:" + name;
            c.title = "iPhone/iPad firmware (Apple Configurator)";
            c.summary = kUpdatesSummary;
            c.consequence = kUpdatesConsequence;
            // The count has to be read before the next statement moves the paths away, or it could
            // no longer be relied on.
            c.itemCount = static_cast<int64_t>(firmware.paths.size());
            c.paths = std::move(firmware.paths);
            c.bytes = firmware.total;
            c.risk = ReclaimRisk::safe;
            c.category = ReclaimCategory::iosUpdates;
            c.action = ReclaimAction::moveToTrash;
            c.regenerates = true;
            c.regenerationNote = "Re-downloaded from Apple when needed.";
            c.evidence = {"Measured " + platform::byteCountFile(firmware.total) + " in " + count + " files",
                          "Folder: " + SysFS::homeShown(container, context.home)};
            // The newest firmware file dates the whole group; other files in the container have no
            // influence on it.
            c.lastUsed = firmware.newest;
            result.candidates.push_back(std::move(c));
        }
    }
    return result;
}

} // namespace orvel::reclaim
