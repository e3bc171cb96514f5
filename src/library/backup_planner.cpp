/*
 * Decides where each item would land in the library: first the month folder, then a file name
 * inside it. The folder search walks the year folder for an existing month folder and falls back
 * to the program's own name, while the name search tries the item's own name and then numbered
 * ones. A preview runs both steps over a whole list without writing, remembering for each month
 * the names earlier items would take, since those are not on disk yet. The digest is the costly
 * part, so it is worked out late and kept for reuse.
 */
#include "library/backup_planner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "library/library_folders.h"
#include "platform/file_hash.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"

namespace orvel::library {

int64_t MergePreview::existingFolderCount() const {
    return std::count_if(folders.begin(), folders.end(), [](const MergeFolder& f) { return f.exists; });
}

int64_t MergePreview::newFolderCount() const {
    return std::count_if(folders.begin(), folders.end(), [](const MergeFolder& f) { return !f.exists; });
}

namespace BackupPlanner {

// The two-digit prefix makes an alphabetical listing follow the calendar. The position matches
// monthWords(), so one index serves both arrays.
const std::array<std::string_view, 12>& monthNames() {
    static constexpr std::array<std::string_view, 12> names = {
        "01-January", "02-February", "03-March",     "04-April",   "05-May",      "06-June",
        "07-July",    "08-August",   "09-September", "10-October", "11-November", "12-December"};
    return names;
}

const std::array<std::string_view, 12>& monthWords() {
    static constexpr std::array<std::string_view, 12> words = {"january",   "february", "march",    "april",
                                                               "may",       "june",     "july",     "august",
                                                               "september", "october",  "november", "december"};
    return words;
}

// Three tests run from strict to loose: the program's own name, the English month word anywhere in
// the name, then a leading number. For month 3, "Trip in March" matches by word and "3 Rome" by
// number, while "2021-03" fails because its leading run has four digits. Hidden names never match.
bool monthMatches(int month, std::string_view entry) {
    const std::string name = platform::Text::lowercased(platform::Text::trimmed(entry, false));
    if (name.empty() || name.starts_with('.')) return false;
    // The cast turns month 0 into a huge index, so the single upper check below rejects months
    // under 1 as well as over 12.
    const auto index = static_cast<size_t>(month - 1);
    if (index >= 12) return false;
    if (name == platform::Text::lowercased(monthNames()[index])) return true;
    if (name.find(monthWords()[index]) != std::string::npos) return true;
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // The limit of two digits also keeps std::stoi within range, however long a number the folder
    // name starts with.
    if (digits < 1 || digits > 2) return false;
    return std::stoi(name.substr(0, digits)) == month;
}

ResolvedFolder resolve(const std::string& output, int year, int month, bool isPrivate, bool createYearRoot) {
    // Must come before any use of the month, since month - 1 indexes the name table below: 0
    // becomes January and 13 becomes December.
    month = std::clamp(month, 1, 12);
    std::string prefix = isPrivate ? std::string(privateFolderName) + "/" : std::string();
    prefix += std::to_string(year);
    const std::string yearFolder = platform::joinPath(output, prefix);
    if (createYearRoot) LibraryFolders::makeBelow(output, prefix);

    for (const std::string& name : platform::folderNames(yearFolder)) {
        const auto info = platform::lstatPath(platform::joinPath(yearFolder, name));
        // The status comes from lstat, so a symbolic link to a folder fails the directory test and
        // is passed over. The first match in listing order wins.
        if (!info || !S_ISDIR(info->st_mode) || !monthMatches(month, name)) continue;
        return {platform::joinPath(yearFolder, name), prefix + "/" + name, true, name};
    }
    const std::string own(monthNames()[static_cast<size_t>(month - 1)]);
    // Nothing is created here, even with createYearRoot; reused = false tells the caller that the
    // month folder still has to be made.
    return {platform::joinPath(yearFolder, own), prefix + "/" + own, false, own};
}

namespace {

constexpr int kMaxNumberedNames = 9999;

// A name an earlier item of a preview takes in the folder, and that item.
struct PlannedName {
    int64_t sizeBytes = 0;
    std::string sourcePath;
    std::optional<std::string> contentHash; // worked out when a later item needs it
};
using PlannedNames = std::map<std::string, PlannedName>;

// Chooses the name of one item, trying its own name first and then the
// numbered ones, as placeName says. Names in `planned` (what earlier items of
// a preview take there) count as taken, and as holding an identical copy when
// that item's content is the same.
class NameChooser {
public:
    NameChooser(int folderFd, const MediaItem& item, bool skipDuplicates, PlannedNames* planned)
        : folderFd_(folderFd), item_(item), skipDuplicates_(skipDuplicates), planned_(planned),
          sourceHash_(item.contentHash) {}

    PlacedName choose() {
        // The search ends at the first name that is free or holds an identical copy. If IMG.jpg
        // and IMG_1.jpg hold other content and IMG_2.jpg is free, IMG_2.jpg is the answer and
        // higher numbers are not looked at.
        if (auto answer = tryName(item_.fileName)) return *answer;
        const size_t dot = item_.fileName.rfind('.');
        // The number goes before the last dot: "a.tar.gz" becomes "a.tar_1.gz". A dot in first
        // place does not start an extension, so ".clip" becomes ".clip_1".
        const bool hasExtension = dot != std::string::npos && dot != 0;
        const std::string stem = hasExtension ? item_.fileName.substr(0, dot) : item_.fileName;
        const std::string extension = hasExtension ? item_.fileName.substr(dot) : std::string();
        for (int n = 1; n <= kMaxNumberedNames; ++n)
            if (auto answer = tryName(stem + "_" + std::to_string(n) + extension)) return *answer;
        throw Error("too many files with the same name");
    }

    // The item's content digest, once some comparison needed it.
    const std::optional<std::string>& sourceHash() const { return sourceHash_; }

private:
    // Gives an answer when the name is free or already holds this content, and nothing when the
    // next name has to be tried.
    std::optional<PlacedName> tryName(const std::string& name) {
        // Planned names are checked before the disk, because a preview writes nothing and the
        // folder would still show them as free. Such a match has no file yet, hence the
        // modification time 0.
        if (planned_)
            if (auto taken = planned_->find(name); taken != planned_->end()) {
                if (skipDuplicates_ && samePlanned(taken->second)) return PlacedName{name, true, 0};
                return std::nullopt;
            }
        if (folderFd_ < 0) return PlacedName{name, false, 0};
        struct stat info;
        // A link is examined itself and not its target, so even a dangling link occupies its name.
        // Only ENOENT means free; any other error counts as taken, so an unclear name is not
        // handed out.
        if (::fstatat(folderFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::optional(PlacedName{name, false, 0}) : std::nullopt;
        if (skipDuplicates_ && sameContentOnDisk(name, info))
            return PlacedName{name, true, platform::nanosecondsOf(info.st_mtim)};
        return std::nullopt;
    }

    // Starts from the digest the item brought along, if it has one, and otherwise reads the source
    // at most once. hashTried_ remembers a failed read too, so an unreadable source is not read
    // again for each numbered name.
    const std::optional<std::string>& ownHash() {
        if (!sourceHash_ && !hashTried_) sourceHash_ = platform::sha256IfWhole(AT_FDCWD, item_.sourcePath);
        hashTried_ = true;
        return sourceHash_;
    }

    // Sizes are compared first so that differing files are not read. The digest of the earlier
    // item is stored back into its planned entry, where later items find it. If that read fails
    // the entry stays empty, which never equals the digest ownHash() has just supplied.
    bool samePlanned(PlannedName& other) {
        if (other.sizeBytes != item_.sizeBytes || !ownHash()) return false;
        if (!other.contentHash) other.contentHash = platform::sha256IfWhole(AT_FDCWD, other.sourcePath);
        return other.contentHash == sourceHash_;
    }

    // Whether the file in place (`info` its status) is a regular file of the
    // scanned size whose content hashes as the source's.
    bool sameContentOnDisk(const std::string& name, const struct stat& info) {
        if (!S_ISREG(info.st_mode) || info.st_size != item_.sizeBytes || !ownHash()) return false;
        // The status check and this open are separate steps by name, so links are refused here
        // again in case the entry was replaced in between.
        const auto candidate = platform::sha256IfWhole(folderFd_, name, {.links = platform::LinkPolicy::refuse});
        return candidate && *candidate == *sourceHash_;
    }

    int folderFd_;
    // Held by reference, so the item must outlive the chooser.
    const MediaItem& item_;
    bool skipDuplicates_;
    PlannedNames* planned_;
    std::optional<std::string> sourceHash_;
    bool hashTried_ = false;
};

} // namespace

// With no planned names only the disk decides. The name is not reserved: another file may take it
// before the copy does, so a caller must be ready to ask again.
PlacedName placeName(int folderFd, const MediaItem& item, bool skipDuplicates) {
    return NameChooser(folderFd, item, skipDuplicates, nullptr).choose();
}

MergePreview preview(const std::string& output, std::span<const MediaItem> items, const platform::CancelFlag& cancel) {
    struct Month {
        std::optional<ResolvedFolder> folder; // none: it cannot be resolved
        platform::UniqueFd fd;                // closed while the folder does not exist yet
        PlannedNames planned;
        int64_t toCopy = 0;
    };
    std::map<std::tuple<bool, int, int>, Month> months;
    MergePreview result{output, static_cast<int64_t>(items.size()), {}};
    for (const auto& item : items) {
        if (cancel.isCancelled()) break;
        // The month is clamped as resolve() clamps it, so items with months 0 and 1 share one
        // entry and see each other's planned names.
        const auto key = std::tuple{item.isPrivate, item.year, std::clamp(item.month, 1, 12)};
        // Each month is resolved once, at its first item. A failed attempt also stays in the map,
        // without a folder, so later items of that month are skipped without another try.
        auto [at, fresh] = months.try_emplace(key);
        Month& month = at->second;
        if (fresh) {
            try {
                month.folder = resolve(output, item.year, item.month, item.isPrivate, false);
            } catch (const Error&) {}
            if (month.folder && month.folder->reused)
                month.fd.reset(::open(month.folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!month.folder) continue;
        try {
            NameChooser chooser(month.fd.valid() ? month.fd.get() : -1, item, true, &month.planned);
            const PlacedName placed = chooser.choose();
            if (placed.alreadyThere) continue;
            // Recorded only once the name is settled, along with any digest already known. If two
            // different files are both called IMG.jpg, the first takes that name and the second
            // gets IMG_1.jpg; a third identical to the first adds nothing to the counts.
            month.planned[placed.name] = {item.sizeBytes, item.sourcePath, chooser.sourceHash()};
            ++month.toCopy;
            ++result.filesToCopy;
        } catch (const Error&) {} // the run fails this item: nothing is copied
    }
    for (const auto& [key, entry] : months) {
        if (!entry.folder || entry.toCopy == 0) continue;
        const auto& [isPrivate, year, monthNumber] = key;
        result.folders.push_back({year, monthNumber, entry.folder->folderLabel, entry.folder->relativeDir,
                                  entry.folder->reused, entry.toCopy});
    }
    // The map orders by the private mark first, so the list is sorted again by year and month.
    // relativeDir separates the private and ordinary folders of the same month.
    std::sort(result.folders.begin(), result.folders.end(), [](const MergeFolder& a, const MergeFolder& b) {
        return std::tie(a.year, a.month, a.relativeDir) < std::tie(b.year, b.month, b.relativeDir);
    });
    return result;
}

} // namespace BackupPlanner

} // namespace orvel::library
