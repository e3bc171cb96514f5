/*
 * Puts a blank image at the path, as raw bytes for TIFF and through the exiv2 factory otherwise,
 * then sets the date tags that are not empty and writes the metadata back.
 */
#include "support/exif_images.h"

#include <filesystem>
#include <fstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace orvel::test {

void writeExifImage(const std::string& path, const ExifDateTags& tags, ImageFormat format) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Exiv2::Image::AutoPtr image;
    if (format == ImageFormat::tiff) {
        // exiv2 cannot make a blank TIFF: a header and a first directory holding the width.
        static const char header[] = "II*\0\x08\0\0\0\x01\0\x00\x01\x03\0\x01\0\0\0\x08\0\0\0\0\0\0\0";
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before exiv2 opens it. The subtraction drops the literal's closing zero.
        std::ofstream(path, std::ios::binary).write(header, sizeof header - 1);
        image = Exiv2::ImageFactory::open(path);
        // Loads the directory already in the file, so the copy of the Exif data below includes it.
        image->readMetadata();
    } else {
        image = Exiv2::ImageFactory::create(
            format == ImageFormat::jpeg ? Exiv2::ImageType::jpeg : Exiv2::ImageType::png, path);
    }
    Exiv2::ExifData exif = image->exifData();
    if (!tags.original.empty()) exif["Exif.Photo.DateTimeOriginal"] = tags.original;
    if (!tags.digitized.empty()) exif["Exif.Photo.DateTimeDigitized"] = tags.digitized;
    if (!tags.changed.empty()) exif["Exif.Image.DateTime"] = tags.changed;
    image->setExifData(exif);
    image->writeMetadata();
}

} // namespace orvel::test

#pragma GCC diagnostic pop
