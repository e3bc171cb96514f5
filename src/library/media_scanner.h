#pragma once
// Walks one folder tree (a photo source, a camera card or the library itself)
// and describes each photo and video it keeps as a MediaItem: kind by
// extension, size, capture date with year and month, private and screenshot
// marks. It reads the file system and image metadata only; it writes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library/media_item.h"
#include "platform/cancel_flag.h"
#include "platform/run_blocking.h"

namespace orvel::library {

struct ScanOptions {
    std::string sourcePath = {}; // the folder to scan
    bool includeImages = true;
    bool includeVideos = true;
    bool includePrivate = false; // keep private files and enter private-looking folders
    bool includeScreenshots = false;
};

struct ScanProgress {
    int64_t scannedFiles = 0;
    int64_t foundMedia = 0;
    std::string currentPath; // the file just kept; the scanned folder in the final report
    bool operator==(const ScanProgress&) const = default;
};

struct ScanSummary {
    std::vector<MediaItem> items; // by sourcePath
    int64_t scannedFiles = 0;
    bool cancelled = false;

    int64_t images() const;
    int64_t videos() const;
    int64_t privateCount() const;
    int64_t screenshotCount() const;
    int64_t totalBytes() const;
    std::vector<int> years() const; // distinct, ascending
    std::vector<YearCount> byYear() const;
};

// A capture date with the year and month it was written with.
struct CaptureDate {
    TimePoint date;
    int year = 0;
    int month = 0;
    bool operator==(const CaptureDate&) const = default;
};

namespace MediaScanner {

using Progress = std::function<void(const ScanProgress&)>;
using NameSet = std::set<std::string, std::less<>>;

// Compared with lower-cased extensions and names.
const NameSet& imageExtensions();
const NameSet& videoExtensions();
const NameSet& skipDirs();
const NameSet& privateMarkers();

// Never fails: what cannot be read is passed over, a folder that cannot be
// walked gives an empty summary. The flag is asked before each entry; a
// cancelled scan returns the items kept so far. Progress right after an item
// is kept, when the files examined reach a multiple of 200 or the items a
// multiple of 25, and once at the end with the scanned folder's path.
ScanSummary scanSync(const ScanOptions& options, const platform::CancelFlag& cancel, const Progress& progress = {});

// The same through runBlocking on the shared worker pool; progress is called
// on the worker.
platform::BlockingTask<ScanSummary> scan(ScanOptions options, Progress progress = {});

// DateTimeOriginal, else DateTimeDigitized, else the image's DateTime: the
// first of them that parseExifDate reads.
std::optional<CaptureDate> exifDate(const std::string& path);

// Year, month, day and optionally hour, minute and second as the first runs
// of digits, read as local time. Years 1900…2999, months 1…12, days 1…31;
// other fields roll over as the calendar does. A moment the clock cannot hold
// is no date.
std::optional<CaptureDate> parseExifDate(std::string_view text);

// Any "/"-separated piece of the lower-cased path is a private marker or
// contains "hidden" or "locked".
bool pathLooksPrivate(std::string_view relativePath);
// The lower-cased name and path mention "screenshot", "screen shot" or "screen-shot".
bool looksLikeScreenshot(std::string_view fileName, std::string_view relativePath);

// The path below the first root that holds it; the path itself below none.
std::string relative(std::string_view path, const std::vector<std::string>& roots);

} // namespace MediaScanner

} // namespace orvel::library
