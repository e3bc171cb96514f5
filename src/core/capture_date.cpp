// The capture date of an image: its Exif date text, read strictly.
#include <cctype>

#include "core/review_scanner.h"
#include "platform/calendar.h"
#include "platform/exif_dates.h"

namespace orvel::core {

namespace {

// Reads at and at + 1 without a bounds check; the caller has made sure of 19 characters, and its
// last pair starts at 17. The cast is needed because isdigit is undefined for negative char
// values.
bool twoDigits(const std::string& text, size_t at, int& out) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return false;
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

// The month must be 1 to 12, as it indexes the table. 2000 and 2024 are leap years, 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

// Accepts only the layout "2024:05:01 09:30:00". The length is tested first, which makes the fixed
// positions below valid.
std::optional<std::chrono::system_clock::time_point> ReviewScanner::parseExifDate(const std::string& text) {
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int c = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!twoDigits(text, 0, c) || !twoDigits(text, 2, y) || !twoDigits(text, 5, mo) || !twoDigits(text, 8, d) ||
        !twoDigits(text, 11, h) || !twoDigits(text, 14, mi) || !twoDigits(text, 17, s))
        return std::nullopt;
    // The pairs 20 and 24 give 2024. An all-zero date fails on the year, and the month's range is
    // tested before daysInMonth() uses it.
    const int year = c * 100 + y;
    if (year < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(year, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    try {
        return platform::fromLocal(year, mo, d, h, mi, s, "");
    } catch (const platform::CalendarError&) {
        return std::nullopt;
    }
}

namespace {

std::optional<std::chrono::system_clock::time_point> dateOf(const std::optional<platform::ExifDateTexts>& dates) {
    if (!dates) return std::nullopt;
    // The digitized date is used only when there is no original one; an original text that does
    // not parse gives none.
    const auto& text = dates->original ? dates->original : dates->digitized;
    if (!text) return std::nullopt;
    return ReviewScanner::parseExifDate(*text);
}

} // namespace

std::optional<std::chrono::system_clock::time_point> ReviewScanner::captureDate(const std::string& path) {
    return dateOf(platform::readExifDates(path));
}

std::optional<std::chrono::system_clock::time_point> ReviewScanner::captureDateAt(int folderFd, const std::string& name,
                                                                                  const struct stat& status) {
    return dateOf(platform::readExifDatesAt(folderFd, name, status));
}

std::optional<std::chrono::system_clock::time_point> ReviewScanner::captureDateFrom(int fd, int64_t size) {
    return dateOf(platform::readExifDatesFrom(fd, size));
}

} // namespace orvel::core
