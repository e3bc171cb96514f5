// The capture date of an image from its Exif block, through exiv2.
#include <mutex>
#include <sys/stat.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "core/review_scanner.h"
#include "platform/calendar.h"

namespace orvel::core {

namespace {

// Larger files are not opened for a date: a hostile or broken file must not
// make one scan entry slow.
constexpr int64_t kMaxImageBytes = 1LL << 30;

void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

bool twoDigits(const std::string& text, size_t at, int& out) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return false;
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// "yyyy:MM:dd HH:mm:ss" exactly, read in the system's zone.
std::optional<std::chrono::system_clock::time_point> parseExifDate(const std::string& text) {
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int c = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!twoDigits(text, 0, c) || !twoDigits(text, 2, y) || !twoDigits(text, 5, mo) || !twoDigits(text, 8, d) ||
        !twoDigits(text, 11, h) || !twoDigits(text, 14, mi) || !twoDigits(text, 17, s))
        return std::nullopt;
    const int year = c * 100 + y;
    if (year < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(year, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return platform::fromLocal(year, mo, d, h, mi, s, "");
}

} // namespace

std::optional<std::chrono::system_clock::time_point> ReviewScanner::captureDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxImageBytes) return std::nullopt;
    prepareExiv2();
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path, false);
#pragma GCC diagnostic pop
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (found == exif.end()) found = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeDigitized"));
        if (found == exif.end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
        return parseExifDate(found->toString());
    } catch (...) {
        // exiv2 throws on damaged files; such a file simply has no date.
        return std::nullopt;
    }
}

} // namespace orvel::core
