#pragma once
// Small images with Exif date tags, written with exiv2, for the tests that read
// capture dates.
#include <string>

namespace orvel::test {

enum class ImageFormat { jpeg, png, tiff };

// Each text is stored as an ASCII tag; an empty one leaves its tag out.
struct ExifDateTags {
    std::string original;  // Exif.Photo.DateTimeOriginal
    std::string digitized; // Exif.Photo.DateTimeDigitized
    std::string changed;   // Exif.Image.DateTime
};

// A blank image of that format holding the tags; parent folders are created.
void writeExifImage(const std::string& path, const ExifDateTags& tags, ImageFormat format = ImageFormat::jpeg);

} // namespace orvel::test
