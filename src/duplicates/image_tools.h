#pragma once
// What the duplicate finder asks about a picture: is this path one, its stored
// size and capture date, a small upright version of it, and its 64-bit
// difference hash. Files are read and decoded by the image helpers, never in
// this process.
#include <cstdint>
#include <optional>
#include <string>

#include "duplicates/best_shot.h"
#include "platform/imaging/image_request.h"

namespace orvel::duplicates::ImageTools {

struct ImageMetadata {
    int64_t width = 0; // stored, before any orientation
    int64_t height = 0;
    std::optional<TimePoint> captureDate;
    bool hasCaptureDate = false; // a date text was there, whether or not it parses
    bool operator==(const ImageMetadata&) const = default;
};

struct Fingerprint {
    uint64_t hash = 0;
    bool isFlat = false; // nearly uniform: the hash says nothing useful
    // The same differences read down the columns. The row hash alone sees
    // nothing that changes only from top to bottom, and fine texture folds
    // into the same few patterns in 9 columns, so unrelated pictures met.
    uint64_t columnHash = 0;
    bool operator==(const Fingerprint&) const = default;
};

// By extension alone, case-insensitive: photo, raw camera and other picture formats.
bool isImagePath(const std::string& path);
// Raw camera formats: metadata only, never decoded here.
bool isRawPath(const std::string& path);

std::optional<ImageMetadata> metadata(const std::string& path);
// Upright, the longer side at most maxPixel; none for a raw file or one that does not decode.
std::optional<platform::imaging::Pixels> thumbnail(const std::string& path, int maxPixel);
// The picture on white, in grey, drawn into 9 × 8 with area averaging; bit
// (row, x) is set when the pixel at x is brighter than the one at x + 1,
// the top row's first bit the most significant.
// columnHash: the picture drawn into 8 × 9 the same way; bit (y, x) is set
// when the pixel at y is brighter than the one at y + 1.
std::optional<Fingerprint> dHash(const platform::imaging::Pixels& image);
// dHash of the 128-pixel thumbnail.
std::optional<Fingerprint> dHash(const std::string& path);
int hamming(uint64_t a, uint64_t b);
// The larger of the row and the column hashes' Hamming distances: two
// pictures are within a threshold only when they differ little both ways.
int distance(const Fingerprint& a, const Fingerprint& b);

// "yyyy:MM:dd HH:mm:ss" in the current time zone; none when the text does not match.
std::optional<TimePoint> parseExifDate(const std::string& text);

} // namespace orvel::duplicates::ImageTools
