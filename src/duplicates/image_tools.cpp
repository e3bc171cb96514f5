/*
 * Recognises pictures by extension, fetches their metadata and thumbnails through the shared
 * ImagePool, and reduces a picture to two 64-bit hashes that can be compared. Fingerprinting a
 * path goes through thumbnail and then the dHash over pixels; distance compares two results.
 * Failures come back as an empty optional.
 */
#include "duplicates/image_tools.h"

#include <algorithm>
#include <bit>
#include <set>

#include <opencv2/imgproc.hpp>

#include "core/review_scanner.h"
#include "platform/imaging/image_pool.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace orvel::duplicates::ImageTools {

namespace {

using platform::imaging::ImagePool;

std::string extensionOf(const std::string& path) {
    // Only the last component is searched, so "/a.b/file" has no extension; unlike in the folder
    // walker, ".png" gives "png".
    const std::string name = platform::lastComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return {};
    return platform::Text::lowercased(name.substr(dot + 1));
}

const std::set<std::string>& rawExtensions() {
    static const std::set<std::string> names{"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
                                             "orf", "rw2", "raf", "pef", "srw", "3fr", "erf", "kdc", "mrw",
                                             "x3f", "rwl", "iiq", "mos", "dcr", "mef", "raw"};
    return names;
}

const std::set<std::string>& pictureExtensions() {
    static const std::set<std::string> names{"jpg",  "jpeg", "jpe", "jfif", "png", "gif", "bmp", "tif", "tiff", "webp",
                                             "heic", "heif", "hif", "avif", "jp2", "j2k", "jpx", "ico", "icns", "psd",
                                             "tga",  "pnm",  "pbm", "pgm",  "ppm", "exr", "hdr", "svg"};
    return names;
}

} // namespace

bool isImagePath(const std::string& path) {
    const std::string extension = extensionOf(path);
    return !extension.empty() && (pictureExtensions().contains(extension) || rawExtensions().contains(extension));
}

bool isRawPath(const std::string& path) {
    return rawExtensions().contains(extensionOf(path));
}

std::optional<TimePoint> parseExifDate(const std::string& text) {
    return core::ReviewScanner::parseExifDate(text);
}

std::optional<ImageMetadata> metadata(const std::string& path) {
    const auto answer = ImagePool::shared().metadata(path);
    if (!answer.ok() || !answer.metadata) return std::nullopt;
    const auto& m = *answer.metadata;
    ImageMetadata out{m.width, m.height, std::nullopt, false};
    // The original date is preferred and the digitised one is the fallback.
    const auto& text = m.dateTimeOriginal ? m.dateTimeOriginal : m.dateTimeDigitized;
    if (text) {
        // Set before parsing, so a date that is present but cannot be parsed leaves the flag true
        // and captureDate empty.
        out.hasCaptureDate = true;
        out.captureDate = parseExifDate(*text);
    }
    return out;
}

std::optional<platform::imaging::Pixels> thumbnail(const std::string& path, int maxPixel) {
    // The size is checked before the cast below, which would turn a negative number into a huge
    // one.
    if (isRawPath(path) || maxPixel < 1) return std::nullopt;
    auto answer = ImagePool::shared().decode(path, uint32_t(maxPixel));
    if (!answer.ok() || !answer.pixels) return std::nullopt;
    return std::move(answer.pixels);
}

std::optional<Fingerprint> dHash(const platform::imaging::Pixels& image) {
    // The loop below reads four bytes per pixel through a bare pointer, so the buffer must match
    // exactly; size_t keeps the product from overflowing in 32 bits.
    if (image.width < 1 || image.height < 1 || image.rgba.size() != size_t(image.width) * image.height * 4)
        return std::nullopt;
    // Grey on white: transparent parts end up white.
    cv::Mat grey(int(image.height), int(image.width), CV_8UC1);
    const uint8_t* px = image.rgba.data();
    for (int y = 0; y < grey.rows; ++y) {
        auto* row = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x, px += 4) {
            const double luma = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
            const double alpha = px[3] / 255.0;
            // Black at alpha 0 becomes 255, at alpha 128 it becomes 127 and at alpha 255 it stays
            // 0.
            row[x] = cv::saturate_cast<uint8_t>(luma * alpha + 255.0 * (1.0 - alpha));
        }
    }
    cv::Mat surface;
    // Nine columns give eight neighbour comparisons in each of eight rows, 64 bits in all.
    cv::resize(grey, surface, cv::Size(9, 8), 0, 0, cv::INTER_AREA);
    uint64_t hash = 0;
    int brightest = 0, darkest = 255;
    for (int y = 0; y < 8; ++y) {
        const auto* row = surface.ptr<uint8_t>(y);
        for (int x = 0; x < 9; ++x) {
            brightest = std::max<int>(brightest, row[x]);
            darkest = std::min<int>(darkest, row[x]);
            // The first comparison ends in the highest bit. Values 10, 20, 15 add 0 and then 1;
            // the ninth column serves only as a right neighbour and in the brightness range.
            if (x < 8) hash = hash << 1 | (row[x] > row[x + 1] ? 1 : 0);
        }
    }
    cv::Mat columns;
    // Nine rows this time, so that row y + 1 exists for all eight comparisons downwards.
    cv::resize(grey, columns, cv::Size(8, 9), 0, 0, cv::INTER_AREA);
    uint64_t columnHash = 0;
    for (int y = 0; y < 8; ++y) {
        const auto* row = columns.ptr<uint8_t>(y);
        const auto* below = columns.ptr<uint8_t>(y + 1);
        for (int x = 0; x < 8; ++x) columnHash = columnHash << 1 | (row[x] > below[x] ? 1 : 0);
    }
    // A range of 100 to 105 sets the second field, 100 to 106 does not; in so even a picture the
    // bits rest on tiny differences.
    return Fingerprint{hash, brightest - darkest < 6, columnHash};
}

std::optional<Fingerprint> dHash(const std::string& path) {
    const auto picture = thumbnail(path, 128);
    if (!picture) return std::nullopt;
    return dHash(*picture);
}

// Counts differing bits, from 0 to 64: 1010 and 0110 differ in two.
int hamming(uint64_t a, uint64_t b) {
    return std::popcount(a ^ b);
}

int distance(const Fingerprint& a, const Fingerprint& b) {
    // The larger value counts, so both hashes must be close: 3 and 12 give 12.
    return std::max(hamming(a.hash, b.hash), hamming(a.columnHash, b.columnHash));
}

} // namespace orvel::duplicates::ImageTools
