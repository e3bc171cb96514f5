#include <gtest/gtest.h>

#include "design/rgba_image.h"

namespace orvel::design {
namespace {

TEST(RgbaImage, OwnsItsPixelsAndRefusesAShortBuffer) {
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    const QImage image = imageFromRgba(rgba, 2, 1);
    rgba.assign(rgba.size(), 0); // the answer may go once the picture is made
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 0, 255, 128));

    EXPECT_TRUE(imageFromRgba({1, 2, 3}, 1, 1).isNull());
    EXPECT_TRUE(imageFromRgba({}, 0, 0).isNull());
}

} // namespace
} // namespace orvel::design
