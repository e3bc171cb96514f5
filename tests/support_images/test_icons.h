#pragma once
// Mac icon files made for tests, element by element.
#include <string>
#include <utility>
#include <vector>

namespace orvel::test::images {

// A Mac icon file of these elements ("ic07" → a PNG's bytes), in order.
std::string icns(const std::vector<std::pair<std::string, std::string>>& elements);
// One plane in the icon file's run-length packing (runs of equal bytes packed,
// the rest literal).
std::string packedPlane(const std::string& plane);

} // namespace orvel::test::images
