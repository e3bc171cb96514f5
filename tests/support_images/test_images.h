#pragma once
// Pictures made for tests, encoded in memory: JPEG, PNG, GIF and HEIC with
// pixels from a painter, and Exif texts and an orientation written into them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace orvel::test::images {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
using Painter = std::function<Rgba(int x, int y)>;

std::string jpeg(int width, int height, const Painter& paint, int quality = 95);
std::string png(int width, int height, const Painter& paint);
// Grey levels only; pixels with alpha below 128 become the transparent index.
std::string gif(int width, int height, const Painter& paint);
// Orientation as Exif numbers it (1 upright … 8); libheif stores it as the
// container's rotation and mirroring.
std::string heic(int width, int height, const Painter& paint, int orientation = 1);

// The same JPEG with these Exif ASCII tags ("Exif.Photo.DateTimeOriginal" →
// "2021:07:04 18:30:00") and, when not 0, Exif.Image.Orientation.
std::string withExif(const std::string& jpegBytes, const std::map<std::string, std::string>& texts,
                     int orientation = 0);

// A raw camera file's shape: a TIFF holding a JPEG preview in its second IFD,
// with Exif.Image.Orientation when not 0.
std::string rawWithPreview(int width, int height, const std::string& previewJpeg, int orientation = 0);
// A Motion JPEG AVI whose first frame is painted and the others black.
std::string video(int width, int height, int frames, const Painter& paint);
// Patterns.
Painter flat(uint8_t grey);
// White at the left edge to black at the right.
Painter horizontalGradient(int width);
// The left half `left`, the right half `right` (grey).
Painter halves(int width, uint8_t left, uint8_t right);

// Smooth colour waves, a different picture for each phase (demo photos).
Painter colourWaves(int width, int height, double phase);

} // namespace orvel::test::images
