/*
 * Looks for old installer and archive files directly inside the Downloads folder and offers each
 * kind as one candidate for the Trash. A first pass filters the listing by extension, protection,
 * file type and age, and collects what remains in a map keyed by extension. A second pass walks
 * the table of kinds, so the candidates come out in table order and not in the map's alphabetical
 * order. Nothing is moved here: the result only carries paths, sizes and explanations.
 */
#include "reclaim/system/downloads_detector.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/saturating.h"

namespace orvel::reclaim {

namespace {

// One row ties an extension to its texts. The extension must stay lower-case because it is
// compared with the lowered extension of each file, and it also serves as the map key and the end
// of the candidate's id.
struct Kind {
    const char* ext; // lower-case
    const char* name;
    const char* note;
    const char* shown = nullptr; // the extension as people write it, when not lower-case
};

// Also the order of the candidates: the Mac's installers, then Linux's.
constexpr std::array<Kind, 11> kKinds{{
    {"dmg", "disk images", "Disk images are usually app installers you can download again."},
    {"pkg", "installer packages", "Installer packages can usually be downloaded again from the publisher."},
    {"iso", "ISO images", "ISO images can usually be downloaded again, but check: some are ones you built yourself."},
    {"zip", "zip archives",
     "A zip can hold anything, including the only copy of something you made. Look inside before approving."},
    {"deb", "Debian packages",
     "Debian packages can usually be downloaded again; an installed package no longer needs its file."},
    {"rpm", "RPM packages",
     "RPM packages can usually be downloaded again; an installed package no longer needs its file."},
    {"appimage", "AppImages",
     "An AppImage is the app itself: if you still start it from here, keep it. Otherwise it can be downloaded again.",
     "AppImage"},
    {"flatpakref", "Flatpak references", "A Flatpak reference only points to an app; it can be downloaded again."},
    {"flatpak", "Flatpak app files", "Flatpak app files can usually be downloaded again from the publisher."},
    {"snap", "Snap packages", "Snap packages can usually be downloaded again from the publisher."},
    {"run", "installer scripts",
     "Self-extracting installers (.run) can usually be downloaded again from the publisher."},
}};

struct OldFile {
    std::string path;
    int64_t bytes = 0;
    TimePoint modified;
};

} // namespace

DetectorResult DownloadsDetector::run(const ReclaimContext& context, const ProgressFn&) const {
    DetectorResult result;
    const std::string downloads = sub(context.home, "Downloads");
    auto listing = listFolder(downloads);
    if (listing.kind == Listing::Kind::missing) return result;
    // A refused folder is reported as denied, whereas a missing one gives a plain empty result.
    if (listing.kind == Listing::Kind::denied) {
        result.denied.push_back(downloads);
        return result;
    }
    const int days = config().downloadsMinAgeDays;
    // The day count is widened to 64 bits before the multiplication, which could overflow an int
    // from 24,856 days on. For 30 days the cutoff lies 2,592,000 seconds before now.
    const TimePoint cutoff = context.now - std::chrono::seconds(int64_t(days) * 86400);
    std::map<std::string, std::vector<OldFile>> old;
    for (const auto& child : listing.paths()) {
        if (context.cancelled()) {
            // Leaving the loop does not drop the files already collected; they still become
            // candidates below, next to the note.
            result.notes = {SysFS::stopNote(StopReason::cancelled, "Downloads")};
            break;
        }
        const std::string ext = platform::lowerExtension(platform::lastComponent(child));
        // The name test comes first because it needs no file system access and rules out unrelated
        // files before the other checks.
        if (std::none_of(kKinds.begin(), kKinds.end(), [&](const Kind& kind) { return ext == kind.ext; })) continue;
        if (SysFS::isProtected(child, context) || SysRun::touchesVault(child, context)) continue;
        struct stat info;
        // lstat: a link is no regular file, so links are skipped here too.
        if (::lstat(child.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const TimePoint modified = SysFS::modified(info);
        // The age must exceed the limit: a file modified exactly at the cutoff is left out.
        if (!(modified < cutoff)) continue;
        // Blocks are 512-byte units of allocated space, so 8 blocks count 4096 bytes. A sparse
        // file therefore counts what it occupies, not its nominal length.
        old[ext].push_back({child, int64_t(info.st_blocks) * 512, modified});
    }

    for (const auto& kind : kKinds) {
        auto found = old.find(kind.ext);
        if (found == old.end()) continue;
        auto& files = found->second;
        // Largest files come first in the candidate's paths; files of equal size keep the order of
        // the listing.
        std::stable_sort(files.begin(), files.end(),
                         [](const OldFile& a, const OldFile& b) { return a.bytes > b.bytes; });
        int64_t total = 0;
        // Taking the front is valid because an extension enters the map only together with its
        // first file.
        TimePoint oldest = files.front().modified, newest = files.front().modified;
        for (const auto& file : files) {
            total = platform::saturatingAdd(total, file.bytes);
            oldest = std::min(oldest, file.modified);
            newest = std::max(newest, file.modified);
        }
        const std::string n = std::to_string(files.size());
        const std::string ext = kind.ext;
        const std::string shown = kind.shown ? kind.shown : kind.ext;
        ReclaimCandidate c;
        c.id = "downloads.old." + ext;
        c.title = "Old " + std::string(kind.name) + " in Downloads (." + shown + ")";
        c.summary = n + " ." + shown + " file(s) in your Downloads folder that were last modified more than " +
                    std::to_string(days) + " days ago. " + kind.note + " Age is information only; you decide.";
        c.consequence = "Moved to the Trash (reversible until emptied). If you need an installer again you have to "
                        "download it again.";
        for (const auto& file : files) c.paths.push_back(file.path);
        c.bytes = total;
        c.itemCount = static_cast<int64_t>(files.size());
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::downloads;
        c.action = ReclaimAction::moveToTrash;
        c.evidence = {n + " files, " + platform::byteCountFile(total) + " in total",
                      "Oldest last modified: " + Fmt::ago(oldest, context.now),
                      "Newest of these last modified: " + Fmt::ago(newest, context.now),
                      "Only the top level of ~/Downloads was checked"};
        // The group counts as used when its newest file was modified, so one fairly recent file
        // makes the whole group look recent.
        c.lastUsed = newest;
        result.candidates.push_back(std::move(c));
    }
    return result;
}

} // namespace orvel::reclaim
