#pragma once
// The Mac icon container (".icns"): a big-endian "icns" header and a list of
// typed elements, each one picture of the icon at one size. Modern elements
// hold a PNG (or JPEG 2000, which is skipped); older ones hold run-length
// packed RGB planes with a separate 8-bit mask, or packed ARGB planes.
// Runs only inside an image helper: the bytes come from any bundle.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/imaging/image_request.h"

namespace orvel::platform::imaging {

// One picture taken out of an icon file: either an embedded PNG, left to the
// PNG decoder, or pixels unpacked here.
struct IcnsPicture {
    uint32_t side = 0; // the side the element's type names
    std::string png;   // an embedded PNG's bytes, else empty
    Pixels pixels;     // otherwise straight RGBA, side × side
};

bool isIcns(std::string_view bytes);

// The element best for showing at maxPixel: the smallest at least that large,
// else the largest; one that does not unpack gives way to the next best.
// None when no element can be used. Lengths that run past their container,
// counts past 4096 elements and runs that overflow a plane all refuse.
std::optional<IcnsPicture> readIcns(std::string_view bytes, uint32_t maxPixel);

} // namespace orvel::platform::imaging
