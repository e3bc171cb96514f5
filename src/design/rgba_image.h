#pragma once
// Pictures that arrive as straight RGBA rows, packed (the image helpers'
// answers), become a QImage that owns its pixels, so the answer may go.
#include <QImage>

#include <cstdint>
#include <vector>

namespace orvel::design {

// A null image when the buffer holds fewer bytes than the size says.
QImage imageFromRgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

} // namespace orvel::design
