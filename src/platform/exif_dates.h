#pragma once
// The date texts of an image's Exif block, read with exiv2. The file is opened
// once, through the outside-file reader (non-blocking, regular files only), and
// read from that descriptor: a file swapped for a FIFO cannot block the reader.
// Most JPEGs give their dates from one read of their first bytes; anything
// else is read from the descriptor as exiv2 needs it. HEIC and other BMFF
// images are read too.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/outside_file.h"

namespace orvel::platform {

// Each text as stored, present only when the tag holds text.
struct ExifDateTexts {
    std::optional<std::string> original;  // Exif.Photo.DateTimeOriginal
    std::optional<std::string> digitized; // Exif.Photo.DateTimeDigitized
    std::optional<std::string> changed;   // Exif.Image.DateTime
    bool operator==(const ExifDateTexts&) const = default;
};

// The first read of a file; a JPEG whose headers fit is decided from it.
inline constexpr size_t kExifProbeBytes = 64 * 1024;
// Larger files are not read for a date: a hostile or broken file must not
// make one scan entry slow.
inline constexpr int64_t kExifMaxFileBytes = 1LL << 30;

// None when the file cannot be opened as a regular file, is larger than
// kExifMaxFileBytes, is no image exiv2 knows, or is damaged. An image without
// an Exif block gives three absent texts.
std::optional<ExifDateTexts> readExifDates(const std::string& path, LinkPolicy links = LinkPolicy::follow);
// The same for `name` in the folder open as dirFd.
std::optional<ExifDateTexts> readExifDatesAt(int dirFd, const std::string& name, LinkPolicy links = LinkPolicy::follow);
// The same for `name` in the folder open as dirFd, whose status the caller
// has just taken with fstatat(AT_SYMLINK_NOFOLLOW): opened only when that says
// regular, never through a link (see openStatedOutsideFileAt).
std::optional<ExifDateTexts> readExifDatesAt(int dirFd, const std::string& name, const struct stat& status);
// The same from a regular file already open for reading, `size` bytes long;
// only pread and mmap are used, so the descriptor's offset does not move.
std::optional<ExifDateTexts> readExifDatesFrom(int fd, int64_t size);

} // namespace orvel::platform
