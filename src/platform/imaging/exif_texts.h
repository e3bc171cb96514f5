#pragma once
// The Exif date texts of an image, for the metadata request.
#include <optional>
#include <string>

namespace orvel::platform::imaging {

struct ExifDateTexts {
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> dateTimeDigitized;
    std::optional<std::string> dateTime;
};

// The texts of the image at `path` (a path the caller may read, such as
// /proc/self/fd/N); nothing for a file without Exif or one that cannot be read.
ExifDateTexts readExifDateTexts(const std::string& path);

} // namespace orvel::platform::imaging
