// The capture date of an image from its Exif block, through exiv2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "core/review_scanner.h"
#include "platform/calendar.h"
#include "platform/outside_file.h"

namespace orvel::core {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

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

// DateTimeOriginal, else DateTimeDigitized, of an image exiv2 has read.
std::optional<TimePoint> dateOf(Exiv2::Image& image) {
    image.readMetadata();
    const Exiv2::ExifData& exif = image.exifData();
    auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (found == exif.end()) found = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeDigitized"));
    if (found == exif.end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
    return parseExifDate(found->toString());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// What the first bytes of a file tell of its date: `decided` when they are
// the whole file, or when they hold a JPEG's headers (the Exif block sits in a
// segment before the image data) and exiv2 stopped before their end, having
// read nothing a read of the file would have read differently.
struct HeadAnswer {
    bool decided = false;
    std::optional<TimePoint> date;
};

HeadAnswer dateFromHead(const Exiv2::byte* head, long size, bool whole) {
    if (size < 2 || head[0] != 0xFF || head[1] != 0xD8) return {};
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(head, size);
        if (!image.get()) return {whole, std::nullopt};
        auto date = dateOf(*image);
        if (!whole && (image->io().eof() || image->io().tell() >= size)) return {};
        return {true, date};
    } catch (...) {
        // Damaged bytes: a whole file has no date, a head may only be cut short.
        return {whole, std::nullopt};
    }
}

#pragma GCC diagnostic pop

} // namespace

std::optional<std::chrono::system_clock::time_point> ReviewScanner::captureDate(const std::string& path) {
    const platform::OpenedOutsideFile file = platform::openOutsideFileAt(AT_FDCWD, path);
    if (!file.ok() || file.size > kMaxImageBytes) return std::nullopt;
    prepareExiv2();
    // Most photos give their date from one read of their first bytes.
    std::vector<Exiv2::byte> head(exifProbeBytes);
    ssize_t got;
    do got = ::pread(file.fd.get(), head.data(), head.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    const auto answer = dateFromHead(head.data(), static_cast<long>(got), got < static_cast<ssize_t>(head.size()));
    if (answer.decided) return answer.date;
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path, false);
#pragma GCC diagnostic pop
        if (!image.get()) return std::nullopt;
        return dateOf(*image);
    } catch (...) {
        // exiv2 throws on damaged files; such a file simply has no date.
        return std::nullopt;
    }
}

} // namespace orvel::core
