#pragma once
// Turns the enabled inbox folders into review items, one per direct entry,
// each with its kind, size, date and a proposed shelf. Looks one level deep;
// folders are measured separately.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/organizer_settings.h"
#include "core/review_item.h"
#include "platform/cancel_flag.h"
#include "platform/exif_dates.h"

namespace orvel::core {

struct ReviewScanner {
    static constexpr int defaultMaxItems = 4000;

    OrganizerSettings settings;
    // The zone of the calendar that splits dates into year and month; empty
    // means the system's zone.
    std::string timeZone;
    int maxItems = defaultMaxItems;
    // False: the types a source's listing gives are not used, and every entry
    // is asked for its status, as on a file system whose listing gives none.
    bool useListedTypes = true;

    using OnSize = std::function<void(const std::string& path, int64_t bytes)>;

    // Folder names never offered, compared lower-cased.
    static const std::set<std::string>& skipDirs();

    // Never fails. A stop request ends the scan before the next source or
    // entry; what was found so far comes back, not marked truncated.
    ReviewScanReport scan(bool measureFolders, platform::CancelFlag cancel = {}) const;

    // Measures the folder items four at a time and reports each size through
    // onSize, from worker threads in any order. After a stop request no new
    // measurement starts; the running ones finish and report.
    static void measureFolders(const std::vector<ReviewItem>& items, const OnSize& onSize,
                               platform::CancelFlag cancel = {});

    // DateTimeOriginal, else DateTimeDigitized, read in the system's zone. A
    // JPEG is read from its first exifProbeBytes when exiv2 finds all it reads
    // there; anything else, or a JPEG whose headers run further, from the file.
    static constexpr size_t exifProbeBytes = platform::kExifProbeBytes;
    static std::optional<std::chrono::system_clock::time_point> captureDate(const std::string& path);
    // The same for `name` in the folder open as folderFd (no walk of the whole path), whose
    // status was just taken with fstatat(AT_SYMLINK_NOFOLLOW): opened only when that says
    // regular, never through a link, and not asked for again.
    static std::optional<std::chrono::system_clock::time_point> captureDateAt(int folderFd, const std::string& name,
                                                                              const struct stat& status);
    // The same from a regular file already open for reading, `size` bytes long.
    static std::optional<std::chrono::system_clock::time_point> captureDateFrom(int fd, int64_t size);
    // An Exif date text, "yyyy:MM:dd HH:mm:ss" exactly, in the system's zone;
    // nothing for any other text or a moment the clock cannot hold.
    static std::optional<std::chrono::system_clock::time_point> parseExifDate(const std::string& text);
    // Sum of the sizes of all regular files below the folder; 0 when it cannot be listed.
    static int64_t apparentSize(const std::string& path);
};

} // namespace orvel::core
