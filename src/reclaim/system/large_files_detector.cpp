/*
 * Collects big regular files from one walk of the home folder and turns the largest into
 * candidates for the Trash. The entry callback in run() prunes folders, applies the size threshold
 * and appends Hit records; candidate() is called only after sorting and capping, so texts are
 * built just for the files that are shown. Cancellation and the time budget end the walk early but
 * keep the hits gathered so far. The name sets at the top decide two separate things: which
 * folders are not entered, and which files count as personal and so get the careful risk.
 */
#include "reclaim/system/large_files_detector.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/tree_walk.h"
#include "reclaim/developer/dev_walker.h"

namespace orvel::reclaim {

namespace {

// Bounds the list of unreadable paths, so a home with thousands of locked folders does not flood
// the result.
constexpr size_t kDeniedCap = 20;

// Compared with the first path component below home, exactly and with case: "Documents" matches,
// "documents" does not.
const std::set<std::string>& userFolders() {
    static const std::set<std::string> names{"Documents", "Desktop", "Pictures", "Movies"};
    return names;
}

// Folder names the walk does not enter, at whatever depth they appear. Large files inside them are
// therefore not offered singly, since pulling one file out would leave the rest of the folder
// broken.
const std::set<std::string>& skipDirNames() {
    static const std::set<std::string> names{"node_modules", ".git", ".build", "target"};
    return names;
}

// Extensions, in lower case and without the dot, of folders that apps treat as a single item.
// Moving one file out of such a folder could damage the whole, so the walk stays outside.
const std::set<std::string>& packageExts() {
    static const std::set<std::string> exts{"app",    "photoslibrary", "musiclibrary", "tvlibrary",    "framework",
                                            "bundle", "plugin",        "kext",         "sparsebundle", "xcarchive"};
    return exts;
}

// An extension alone does not make a file personal; candidate() also wants it under one of
// userFolders(). A large mp4 in ~/Movies is personal, the same file in ~/Downloads is not, and a
// zip in ~/Documents is judged by age alone.
const std::set<std::string>& personalExts() {
    static const std::set<std::string> exts{"pdf",  "doc", "docx", "pages", "key",  "numbers", "xls",  "xlsx", "ppt",
                                            "pptx", "txt", "md",   "rtf",   "odt",  "jpg",     "jpeg", "png",  "heic",
                                            "heif", "raw", "dng",  "cr2",   "cr3",  "nef",     "arw",  "tif",  "tiff",
                                            "psd",  "gif", "mov",  "mp4",   "m4v",  "avi",     "mkv",  "mts",  "mxf",
                                            "wmv",  "wav", "aif",  "aiff",  "flac", "m4a",     "mp3"};
    return exts;
}

// Asked for folders only. A name without an extension is an ordinary folder; otherwise either this
// file's set or the developer walker's bundle set is enough to match.
bool isPackage(const std::string& name) {
    const std::string ext = platform::lowerExtension(name);
    return !ext.empty() && (packageExts().count(ext) || DevWalker::bundleExts().count(ext));
}

// Seconds and nanoseconds are added first and cast once, so the fraction survives as far as
// TimePoint's own tick allows.
TimePoint fromTimespec(const struct timespec& time) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(time.tv_sec) +
                                                                     std::chrono::nanoseconds(time.tv_nsec)));
}

// What the walk keeps of a matching file, small enough to gather many before the sort and the cap.
struct Hit {
    std::string path;
    int64_t bytes = 0;
    std::optional<TimePoint> modified;
    std::optional<TimePoint> accessed;
};

// Derives location, personal flag and age first, then uses them for risk, summary and evidence
// alike. The same order applies in all three: personal wins over stale, and stale over recent.
ReclaimCandidate candidate(const Hit& hit, const ReclaimContext& context, int staleDays) {
    const std::string home = platform::withoutTrailingSlash(context.home);
    // A home of "/" is left out because the substr below assumes a separator after home. With home
    // "/home/ann" (9 characters), "/home/ann/Movies/a.mov" is cut at 10 and gives "Movies/a.mov",
    // whose first component is "Movies".
    const bool inHome = home != "/" && platform::isBelow(hit.path, home);
    const std::string rel = inHome ? hit.path.substr(home.size() + 1) : hit.path;
    const auto parts = platform::components(rel);
    const std::string top = parts.empty() ? std::string() : parts.front();
    const std::string name = platform::lastComponent(hit.path);
    const bool personal = userFolders().count(top) && personalExts().count(platform::lowerExtension(name));
    std::optional<TimePoint> last = hit.modified;
    // The later of the two times counts as last use, so a file read yesterday but written years
    // ago is not stale.
    if (hit.accessed && (!last || *hit.accessed > *last)) last = hit.accessed;
    int64_t days = 0;
    if (last) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(context.now - *last).count();
        // Whole days, rounded down; a time stamp in the future gives 0 instead of a negative age.
        // With a limit of 180, a file last used 180 days and 23 hours ago has days = 180 and is
        // not yet stale; at 181 full days it is.
        days = std::max<int64_t>(0, seconds / 86400);
    }
    const bool stale = days > staleDays;
    const std::string size = platform::byteCountFile(hit.bytes);
    const std::string stale_days = std::to_string(staleDays);

    ReclaimCandidate c;
    // The full path keeps ids apart for files that share a name in different folders.
    c.id = "large:" + hit.path;
    c.title = name;
    c.summary = "A " + size + " file in ~/" + rel + ". ";
    if (personal)
        c.summary += "This looks like your own content, so Orvel never preselects it.";
    else if (stale)
        c.summary += "Neither its age nor its size means it is unneeded: age is only information, you decide.";
    else
        c.summary += "It was used recently, so it may still be needed. You decide.";
    c.consequence = "Moved to the Trash (reversible until you empty it). If you remove something you still need and "
                    "the Trash is emptied, it is gone for good unless you have a backup.";
    c.paths = {hit.path};
    c.bytes = hit.bytes;
    c.itemCount = 1;
    // Both personal and recently used files are careful; only an old file that is not personal
    // drops to review.
    c.risk = personal ? ReclaimRisk::careful : stale ? ReclaimRisk::review : ReclaimRisk::careful;
    c.category = ReclaimCategory::largeFiles;
    c.action = ReclaimAction::moveToTrash;
    c.evidence = {"Size on disk: " + size, "Location: ~/" + rel};
    if (hit.modified) c.evidence.push_back("Last modified: " + Fmt::ago(*hit.modified, context.now));
    if (hit.accessed)
        c.evidence.push_back("Last access recorded by the system: " + Fmt::ago(*hit.accessed, context.now) +
                             " (the system does not always update this)");
    if (personal)
        c.evidence.push_back("Looks like a personal document, photo, video or audio file in your " + top + " folder");
    else if (stale)
        c.evidence.push_back("Untouched for more than " + stale_days + " days");
    else
        c.evidence.push_back("Touched within the last " + stale_days + " days, so it may be in use");
    // Stays empty when neither time is known; such a file has days = 0 and so is treated as
    // recent.
    c.lastUsed = last;
    return c;
}

} // namespace

// Everything runs in the calling thread. The lambdas write to the locals declared before the walk,
// and those are read only after walkTree returns.
DetectorResult LargeFilesDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    DetectorResult result;
    const std::string home = platform::withoutTrailingSlash(context.home);
    const std::string library = platform::joinPath(home, "Library");

    // Device number of the home's volume, used to stay off mounted disks. If stat fails it stays
    // empty and the volume comparison is skipped.
    std::optional<dev_t> homeDevice;
    struct stat homeInfo;
    if (::stat(home.c_str(), &homeInfo) == 0) homeDevice = homeInfo.st_dev;

    std::vector<Hit> hits;
    int64_t seen = 0;
    // Set just before the walk is stopped from inside, so the code after it can tell an early end
    // from a complete pass.
    std::optional<StopReason> stop;
    auto outcome = platform::walkTree(
        home, {.entry =
                   [&](const platform::WalkEntry& walked) {
                       const std::string& path = walked.path;
                       const struct stat& info = walked.info;
                       const std::string name = platform::lastComponent(path);
                       // Hidden entries are not part of the walk at all.
                       if (name.starts_with(".")) return platform::WalkStep::skipChildren;
                       if (context.cancelled()) {
                           stop = StopReason::cancelled;
                           return platform::WalkStep::stop;
                       }
                       if (std::chrono::steady_clock::now() >= deadline) {
                           stop = StopReason::timeBudget;
                           return platform::WalkStep::stop;
                       }
                       // Counts entries that passed the hidden-name test, folders and links
                       // included; the pause, the progress line and the final note use this
                       // number.
                       const int64_t k = ++seen;
                       // A short pause every 256 items eases the load on the disk: 10,000 items
                       // mean 39 pauses, about 20 ms of requested sleep in total.
                       if (config().throttle && k % 256 == 0)
                           std::this_thread::sleep_for(std::chrono::microseconds(500));
                       if (k % 5000 == 0 && progress)
                           progress("Looked at " + std::to_string(k) + " items for large files");
                       // Links are dropped before the type tests, so neither the link nor what it
                       // points to becomes a hit.
                       if (S_ISLNK(info.st_mode)) return platform::WalkStep::skipChildren;
                       if (S_ISDIR(info.st_mode)) {
                           // Pruning here covers whole subtrees. The vault, build folder, package
                           // and volume tests are made for folders only, so files below rely on
                           // their parent having been refused.
                           if (path == library || skipDirNames().count(name) || isPackage(name) ||
                               SysRun::touchesVault(path, context) || SysFS::isProtected(path, context) ||
                               SysFS::isSensitiveName(name) || (homeDevice && info.st_dev != *homeDevice))
                               return platform::WalkStep::skipChildren;
                           return platform::WalkStep::proceed;
                       }
                       if (!S_ISREG(info.st_mode)) return platform::WalkStep::proceed;
                       // Allocated blocks in units of 512 bytes, not the nominal length, because
                       // this is the space a removal can free. A sparse file of 10 GB with 8
                       // blocks counts as 4096 bytes.
                       const int64_t bytes = int64_t(info.st_blocks) * 512;
                       if (bytes < config().largeFileMinBytes || SysFS::isProtected(path, context) ||
                           SysFS::isSensitiveName(name))
                           return platform::WalkStep::proceed;
                       hits.push_back({path, bytes, fromTimespec(info.st_mtim), fromTimespec(info.st_atim)});
                       return platform::WalkStep::proceed;
                   },
               .failed =
                   [&](const std::string& path, int error) {
                       // Other errors, such as a file vanishing during the walk, are passed over
                       // without a trace in the result.
                       if (SysFS::isPermission(error) && result.denied.size() < kDeniedCap)
                           result.denied.push_back(path);
                   }});
    // If home itself can't be walked, an empty result is returned, without notes or denied paths.
    if (outcome.rootError != 0) return {};

    if (stop)
        result.notes.push_back(SysFS::stopNote(*stop, "large files") + " Looked at " + std::to_string(seen) +
                               " items.");
    // Must come before the cap, which keeps the front of the list. Files of equal size stay in
    // walk order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.bytes > b.bytes; });
    // A negative setting becomes 0 here; cast directly to size_t it would turn into a huge cap.
    const size_t cap = static_cast<size_t>(std::max(0, config().largeFileMaxCandidates));
    if (hits.size() > cap) {
        // The note is written before resize, while hits.size() still holds the full number found.
        result.notes.push_back("Found " + std::to_string(hits.size()) + " large files; showing the biggest " +
                               std::to_string(cap) + ".");
        hits.resize(cap);
    }
    for (const auto& hit : hits) result.candidates.push_back(candidate(hit, context, config().largeFileStaleDays));
    return result;
}

} // namespace orvel::reclaim
