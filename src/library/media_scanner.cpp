/*
 * Builds the list of photos and videos below one folder. scan runs scanSync on a worker, and
 * scanSync drives a single-use Scan: the tree walk hands entries to visit, which turns folders
 * away or lets them in and counts files, and keep filters a file, dates it and appends it to the
 * shared summary. Once the walk ends, run sorts that list and hands it out. The path and name
 * tests are free functions, so the rules for folders and files stay the same. ScanSummary's totals
 * are worked out from the items at each call.
 */
#include "library/media_scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>

#include "platform/calendar.h"
#include "platform/exif_dates.h"
#include "platform/fs_ops.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/tree_walk.h"

namespace orvel::library {

int64_t ScanSummary::images() const {
    return std::count_if(items.begin(), items.end(), [](const MediaItem& i) { return i.kind == MediaKind::image; });
}

int64_t ScanSummary::videos() const {
    return std::count_if(items.begin(), items.end(), [](const MediaItem& i) { return i.kind == MediaKind::video; });
}

int64_t ScanSummary::privateCount() const {
    return std::count_if(items.begin(), items.end(), [](const MediaItem& i) { return i.isPrivate; });
}

int64_t ScanSummary::screenshotCount() const {
    return std::count_if(items.begin(), items.end(), [](const MediaItem& i) { return i.isScreenshot; });
}

int64_t ScanSummary::totalBytes() const {
    int64_t total = 0;
    for (const auto& item : items) total += item.sizeBytes;
    return total;
}

// The set does both jobs, dropping repeated years and ordering them.
std::vector<int> ScanSummary::years() const {
    std::set<int> distinct;
    for (const auto& item : items) distinct.insert(item.year);
    return {distinct.begin(), distinct.end()};
}

std::vector<YearCount> ScanSummary::byYear() const {
    return MediaGrouping::byYearMonth(items);
}

namespace MediaScanner {

// Built at the first call and shared from then on, so the reference stays valid. Entries carry no
// dot and must be lower case, or the lookup in keep would miss them.
const NameSet& imageExtensions() {
    static const NameSet names{"jpg", "jpeg", "png", "heic", "heif", "gif", "webp", "tif", "tiff",
                               "bmp", "raw",  "cr2", "nef",  "arw",  "dng", "orf",  "rw2"};
    return names;
}

const NameSet& videoExtensions() {
    static const NameSet names{"mp4", "mov", "m4v", "avi", "mkv", "wmv", "3gp", "mpg", "mpeg"};
    return names;
}

// Matched against a folder's whole name at any depth: "Library" is skipped, "library2" is not.
const NameSet& skipDirs() {
    static const NameSet names{"node_modules", ".git", ".trash", "library", "application support"};
    return names;
}

const NameSet& privateMarkers() {
    static const NameSet names{"hidden", "locked", "private", "private photos", "locked folder", "hidden album"};
    return names;
}

// Separators don't matter, only runs of digits do: "2021:07:04 18:30:05" gives 2021, 7, 4, 18, 30,
// 5. "20210704" is a single run and so no date.
std::optional<CaptureDate> parseExifDate(std::string_view text) {
    std::vector<int64_t> numbers;
    for (size_t at = 0; at < text.size() && numbers.size() < 6;) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        int64_t value = 0;
        // A run too long for an integer is no number; the next run goes on.
        if (std::from_chars(text.data() + at, text.data() + end, value).ec == std::errc()) numbers.push_back(value);
        at = end;
    }
    if (numbers.size() < 3) return std::nullopt;
    // A text without a time means midnight: "2021:07:04" becomes 2021, 7, 4, 0, 0, 0.
    numbers.resize(6, 0);
    const int64_t year = numbers[0], month = numbers[1], day = numbers[2];
    if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // Year, month and day are already bounded; this keeps the casts to int below from changing the
    // time fields.
    for (size_t i = 3; i < 6; ++i)
        if (numbers[i] > INT_MAX) return std::nullopt;
    try {
        const TimePoint date = platform::fromLocal(static_cast<int>(year), static_cast<int>(month),
                                                   static_cast<int>(day), static_cast<int>(numbers[3]),
                                                   static_cast<int>(numbers[4]), static_cast<int>(numbers[5]));
        // Year and month are those written, not those of the resulting moment: "2021:01:31
        // 24:00:00" rolls over to 1 February but still counts in month 1.
        return CaptureDate{date, static_cast<int>(year), static_cast<int>(month)};
    } catch (const platform::CalendarError&) {
        return std::nullopt;
    }
}

namespace {

// A text that is present but unusable does not end the search: "0000:00:00 00:00:00" fails on its
// year, and the next text is tried.
std::optional<CaptureDate> firstParsed(const std::optional<platform::ExifDateTexts>& texts) {
    if (!texts) return std::nullopt;
    for (const auto* text : {&texts->original, &texts->digitized, &texts->changed})
        if (*text)
            if (auto date = parseExifDate(**text)) return date;
    return std::nullopt;
}

// Refusing a folder drops everything below it. The name tests hold even when private items are
// wanted; includePrivate relaxes only the last one. The ".MEDIA" exception is case-sensitive, and
// such a folder must still pass the tests after it.
bool folderMayBeEntered(std::string_view name, std::string_view relativePath, bool includePrivate) {
    const std::string lower = platform::Text::lowercased(name);
    if (skipDirs().contains(lower)) return false;
    if (name.starts_with('.') && name != ".MEDIA") return false;
    if (lower.starts_with("private photos.")) return false;
    if (lower.ends_with(".orvelvault")) return false;
    return includePrivate || !pathLooksPrivate(relativePath);
}

class Scan {
public:
    Scan(const ScanOptions& options, const platform::CancelFlag& cancel, const Progress& progress)
        : options_(options), cancel_(cancel), progress_(progress) {}

    ScanSummary run() {
        // Both spellings of the root are kept, as given and with links resolved, so that relative
        // can shorten a path that begins with either. They must be in place before the walk,
        // because visit and keep use them.
        const std::string root = platform::standardize(options_.sourcePath);
        roots_.push_back(root);
        if (auto real = platform::realPath(root); real && *real != root) roots_.push_back(*real);

        // A folder's files before its subfolders, each folder read whole
        // before its entries are looked at.
        const platform::WalkOutcome outcome =
            platform::walkTree(root, {.entry = [this](const platform::WalkEntry& entry) { return visit(entry); }},
                               {.subfoldersLast = true, .cancel = cancel_});
        // A root that cannot be walked returns here, before the final progress report.
        if (outcome.rootError != 0) return {};
        summary_.cancelled = outcome.cancelled;
        if (progress_) progress_({summary_.scannedFiles, static_cast<int64_t>(summary_.items.size()), root});
        // Items are large: sort pointers, then move each item once.
        std::vector<MediaItem*> order;
        order.reserve(summary_.items.size());
        // The pointers stay good because summary_.items is not resized until the sorted list
        // replaces it.
        for (auto& item : summary_.items) order.push_back(&item);
        std::sort(order.begin(), order.end(),
                  [](const MediaItem* a, const MediaItem* b) { return a->sourcePath < b->sourcePath; });
        std::vector<MediaItem> sorted;
        sorted.reserve(order.size());
        for (MediaItem* item : order) sorted.push_back(std::move(*item));
        summary_.items = std::move(sorted);
        // A member is not moved implicitly on return; without std::move the whole list would be
        // copied. It also leaves this object spent, so run is for one call.
        return std::move(summary_);
    }

private:
    platform::WalkStep visit(const platform::WalkEntry& entry) {
        const struct stat& info = entry.info;
        if (S_ISDIR(info.st_mode)) {
            if (platform::isPackageFolderName(entry.name) ||
                !folderMayBeEntered(entry.name, MediaScanner::relative(entry.path, roots_), options_.includePrivate))
                return platform::WalkStep::skipChildren;
            return platform::WalkStep::proceed;
        }
        // Dot files and anything that is neither a folder nor a regular file are passed over
        // uncounted.
        if (!S_ISREG(info.st_mode) || entry.name.starts_with('.')) return platform::WalkStep::proceed;
        // Counted before keep decides, so scannedFiles includes files that are not media or are
        // filtered out.
        ++summary_.scannedFiles;
        keep(entry);
        return platform::WalkStep::proceed;
    }

    // The tests on name and path come first, so image metadata is read only for files that will be
    // kept.
    void keep(const platform::WalkEntry& entry) {
        const std::string extension = platform::lowerExtension(entry.name);
        const bool image = imageExtensions().contains(extension);
        const bool video = !image && videoExtensions().contains(extension);
        if (!(image && options_.includeImages) && !(video && options_.includeVideos)) return;
        // The sync history could not hold a path that is not UTF-8.
        if (!platform::Text::isValidUtf8(entry.path)) return;
        std::string path = entry.path;
        std::string relativePath = MediaScanner::relative(path, roots_);
        // The relative path includes the file's own name, so "trip/locked.jpg" is private even in
        // an ordinary folder.
        const bool isPrivate = pathLooksPrivate(relativePath);
        if (isPrivate && !options_.includePrivate) return;
        const bool isScreenshot = looksLikeScreenshot(entry.name, relativePath);
        if (isScreenshot && !options_.includeScreenshots) return;

        const struct stat& info = entry.info;
        const TimePoint modified = platform::timePointFrom(info.st_mtim).value_or(std::chrono::system_clock::now());
        std::optional<CaptureDate> date;
        // Only images are asked for metadata dates; a video takes its modification time, as does
        // an image without a readable date.
        if (image)
            date = firstParsed(
                platform::readExifDatesAt(entry.folderFd, std::string(entry.name), platform::LinkPolicy::refuse));
        if (!date) date = modificationDate(modified);
        // path and relativePath are moved from here, which is why the progress report below takes
        // the path from the stored item.
        summary_.items.push_back(MediaItem::make(std::move(path), std::move(relativePath),
                                                 image ? MediaKind::image : MediaKind::video, info.st_size, date->date,
                                                 date->year, date->month, isPrivate, isScreenshot));
        const int64_t found = static_cast<int64_t>(summary_.items.size());
        // Reached only after an item is kept: if the 200th file is a text file, that multiple
        // passes without a report.
        if (progress_ && (summary_.scannedFiles % 200 == 0 || found % 25 == 0))
            progress_({summary_.scannedFiles, found, summary_.items.back().sourcePath});
    }

    static CaptureDate modificationDate(TimePoint modified) {
        try {
            const platform::LocalDate local = platform::localDate(modified);
            return {modified, local.year, local.month};
        } catch (const platform::CalendarError&) {
            // The moment itself is kept; only the year and month fall back when the calendar
            // cannot express it.
            return {modified, 1970, 1};
        }
    }

    // These three are borrowed, so the caller's objects must outlive run.
    const ScanOptions& options_;
    const platform::CancelFlag& cancel_;
    const Progress& progress_;
    std::vector<std::string> roots_;
    ScanSummary summary_;
};

} // namespace

std::optional<CaptureDate> exifDate(const std::string& path) {
    return firstParsed(platform::readExifDates(path));
}

// "private" has to be a whole piece, while "hidden" and "locked" count anywhere in one:
// "a/Private/b.jpg" and "a/locked-2/b.jpg" match, "a/privateer/b.jpg" does not. An empty path is
// not private.
bool pathLooksPrivate(std::string_view relativePath) {
    const std::string lower = platform::Text::lowercased(relativePath);
    for (const std::string& piece : platform::Text::splitNonEmpty(lower, '/'))
        if (privateMarkers().contains(piece) || piece.find("hidden") != std::string::npos ||
            piece.find("locked") != std::string::npos)
            return true;
    return false;
}

// A folder's name is enough: "Screenshots/a.png" marks a.png.
bool looksLikeScreenshot(std::string_view fileName, std::string_view relativePath) {
    std::string joined(fileName);
    joined += ' ';
    joined += relativePath;
    const std::string lower = platform::Text::lowercased(joined);
    return lower.find("screenshot") != std::string::npos || lower.find("screen shot") != std::string::npos ||
           lower.find("screen-shot") != std::string::npos;
}

std::string relative(std::string_view path, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (!platform::isBelow(path, root)) continue;
        // The extra one skips the slash after the root, which "/" already includes:
        // "/photos/a/b.jpg" below "/photos" gives "a/b.jpg", and "/a.jpg" below "/" gives "a.jpg".
        return std::string(path.substr(root.ends_with('/') ? root.size() : root.size() + 1));
    }
    return std::string(path);
}

ScanSummary scanSync(const ScanOptions& options, const platform::CancelFlag& cancel, const Progress& progress) {
    return Scan(options, cancel, progress).run();
}

platform::BlockingTask<ScanSummary> scan(ScanOptions options, Progress progress) {
    // The task owns its options and callback, because scanSync only borrows them and the caller's
    // may be gone by the time the worker runs.
    return platform::runBlocking([options = std::move(options), progress = std::move(progress)](
                                     platform::CancelFlag flag) { return scanSync(options, flag, progress); });
}

} // namespace MediaScanner

} // namespace orvel::library
