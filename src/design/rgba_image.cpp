/*
 * Checks a packed RGBA buffer against its stated size, then copies it into a QImage.
 */
#include "design/rgba_image.h"

namespace orvel::design {

QImage imageFromRgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    // The row length, width * 4, must fit in an int.
    if (width == 0 || height == 0 || width > uint32_t(INT32_MAX / 4) || height > uint32_t(INT32_MAX)) return {};
    if (uint64_t(rgba.size()) < uint64_t(width) * height * 4) return {};
    // The inner QImage only borrows rgba; copy() detaches the result.
    return QImage(rgba.data(), int(width), int(height), int(width) * 4, QImage::Format_RGBA8888).copy();
}

} // namespace orvel::design
