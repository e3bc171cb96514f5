/*
 * Fetches three Exif date fields of an image through exiv2 and returns them as the text stored in
 * the file, without reading them as dates.
 */
#include "platform/imaging/exif_texts.h"

#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace orvel::platform::imaging {

namespace {

std::optional<std::string> textOf(const Exiv2::ExifData& exif, const char* key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    // A field stored as another type than ASCII counts as missing, so no number list is passed on
    // as a date.
    if (found == exif.end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
    return found->toString();
}

} // namespace

ExifDateTexts readExifDateTexts(const std::string& path) {
    static std::once_flag once;
    // Both settings hold for the whole process, so they are made once, ahead of the first open;
    // without the BMFF switch exiv2 would not open HEIC files.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true); // HEIC
    });
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path, false);
#pragma GCC diagnostic pop
        if (!image.get()) return {};
        image->readMetadata();
        const auto& exif = image->exifData();
        return {textOf(exif, "Exif.Photo.DateTimeOriginal"), textOf(exif, "Exif.Photo.DateTimeDigitized"),
                textOf(exif, "Exif.Image.DateTime")};
    } catch (...) {
        // A damaged block simply has no dates.
        return {};
    }
}

} // namespace orvel::platform::imaging
