/*
 * Decodes picture files into packed RGB, cuts boxes out of such images, and converts images to
 * JPEG data URLs and such URLs back to bytes. Boxes are fractions of the image's width and height,
 * so one box fits any decoded scale. Decoded pixels may be smaller than the stored picture, so the
 * original size travels beside them. Expected failures come back as an empty optional.
 */
#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "faces/face_engine.h"
#include "platform/byte_codec.h"
#include "platform/imaging/image_pool.h"

namespace orvel::faces::FaceImageIO {

namespace {

constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

// Wraps the pixels without copying: the Mat must not outlive the image, and must only be read,
// since the const is cast away.
cv::Mat matOf(const FaceImage& image) {
    return cv::Mat(image.height, image.width, CV_8UC3, const_cast<uint8_t*>(image.rgb.data()));
}

} // namespace

std::optional<LoadedImage> load(const std::string& path, int maxPixel) {
    return load(platform::imaging::ImagePool::shared(), path, maxPixel);
}

std::optional<LoadedImage> load(platform::imaging::ImagePool& pool, const std::string& path, int maxPixel) {
    // Clamped before the cast, as a negative int would turn into a huge unsigned limit.
    const auto limit = static_cast<uint32_t>(std::clamp<int>(maxPixel, 1, platform::imaging::kMaxDecodePixel));
    auto decoded = pool.decode(path, limit);
    if (!decoded.ok() || !decoded.pixels) return std::nullopt;
    const auto& pixels = *decoded.pixels;
    LoadedImage out;
    out.image.width = static_cast<int>(pixels.width);
    out.image.height = static_cast<int>(pixels.height);
    out.image.source = path;
    out.image.rgb.resize(size_t(pixels.width) * pixels.height * 3);
    // Transparent parts are laid on white, as a viewer shows them.
    for (size_t i = 0, n = size_t(pixels.width) * pixels.height; i < n; ++i) {
        const uint8_t* in = &pixels.rgba[i * 4];
        const unsigned alpha = in[3];
        // Adding 127 rounds the division to nearest: value 100 at alpha 128 gives (12800 + 32385 +
        // 127) / 255 = 177.
        for (int c = 0; c < 3; ++c)
            out.image.rgb[i * 3 + c] = static_cast<uint8_t>((in[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    // Without usable metadata the decoded size stands in for the original one.
    const auto metadata = pool.metadata(path);
    const bool stored =
        metadata.ok() && metadata.metadata && metadata.metadata->width > 0 && metadata.metadata->height > 0;
    out.originalWidth = stored ? metadata.metadata->width : out.image.width;
    out.originalHeight = stored ? metadata.metadata->height : out.image.height;
    return out;
}

std::optional<FaceImage> crop(const FaceImage& image, const FaceBox& box, double margin) {
    // A box that is not a number gives nothing, not the whole picture.
    for (double value : {box.x, box.y, box.width, box.height, margin})
        if (!std::isfinite(value)) return std::nullopt;
    const double W = image.width, H = image.height;
    // The margin is a share of the box, added on each side: x 0.4, width 0.2 and margin 0.5 in
    // 1000 pixels span 300 to 700. std::max(0.0, NaN) gives 0 and std::min(W, NaN) gives W, hence
    // the finite check beforehand.
    const double left = std::max(0.0, (box.x - box.width * margin) * W);
    const double right = std::min(W, (box.x + box.width + box.width * margin) * W);
    const double cropWidth = right - left;
    if (!(cropWidth >= 1)) return std::nullopt;
    const double top = std::max(0.0, (box.y - box.height * margin) * H);
    const double bottom = std::min(H, (box.y + box.height + box.height * margin) * H);
    const double cropHeight = bottom - top;
    if (!(cropHeight >= 1)) return std::nullopt;
    // The rectangle clipped to the image, as a cut out of it would be.
    const int x0 = static_cast<int>(std::floor(left)), y0 = static_cast<int>(std::floor(top));
    const int x1 = std::min(image.width, x0 + static_cast<int>(std::ceil(cropWidth)));
    const int y1 = std::min(image.height, y0 + static_cast<int>(std::ceil(cropHeight)));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    FaceImage out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.source = image.source;
    out.faceBox = box;
    // Relative to the crop's corner and not clipped: a box starting left of the image keeps a
    // negative x.
    out.faceInCrop = PixelRect{box.x * W - x0, box.y * H - y0, box.width * W, box.height * H};
    out.rgb.resize(size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(&image.rgb[(size_t(y0 + y) * image.width + x0) * 3], size_t(out.width) * 3,
                    &out.rgb[size_t(y) * out.width * 3]);
    return out;
}

std::optional<std::string> jpegDataURL(const FaceImage& image, int maxSide, double quality) {
    // matOf takes the buffer's length on faith, so a mismatch must stop here.
    if (image.width < 1 || image.height < 1 || image.rgb.size() != size_t(image.width) * image.height * 3)
        return std::nullopt;
    const double scale = std::min(1.0, double(maxSide) / std::max(image.width, image.height));
    const int width = std::max(1, static_cast<int>(image.width * scale));
    // Truncation can reach 0 on thin images: 4000 by 5 with maxSide 720 scales the height to 0.9,
    // which is raised to 1.
    const int height = std::max(1, static_cast<int>(image.height * scale));
    cv::Mat bgr;
    // OpenCV's encoder expects blue first.
    cv::cvtColor(matOf(image), bgr, cv::COLOR_RGB2BGR);
    if (width != image.width || height != image.height)
        cv::resize(bgr, bgr, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    std::vector<uchar> bytes;
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 0, 100);
    try {
        if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, q})) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return std::string(kJpegPrefix) + platform::encodeBase64(bytes.data(), bytes.size());
}

// Accepts only the exact prefix jpegDataURL writes. The string holds raw bytes, zeros included,
// and is not checked to be a JPEG.
std::optional<std::string> dataURLBytes(std::string_view url) {
    if (!url.starts_with(kJpegPrefix)) return std::nullopt;
    auto bytes = platform::decodeBase64(url.substr(kJpegPrefix.size()));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace orvel::faces::FaceImageIO
