/*
 * Checks the way of a picture from file to thumbnail: loading it upright within a size limit,
 * cutting out a face box with a margin, and packing the result as a JPEG data URL that can be read
 * back. Unusable input of any tested kind, such as a broken file, a box outside the picture or a
 * malformed URL, must give an empty result.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "faces/face_engine.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

namespace orvel::faces {
namespace {

namespace images = test::images;

// The cast makes the whole product size_t, so it is not computed in int. Three bytes per pixel,
// without row padding.
FaceImage grey(int width, int height) {
    return FaceImage{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 90), "grey", {}, {}};
}

TEST(FaceImageIOTest, LoadGivesUprightPixelsAndTheStoredSize) {
    test::TempHome home;
    const std::string sideways = home.path("sideways.jpg");
    // Exif orientation 6 asks for a quarter turn on display, so the 300 × 200 pixels in the file
    // load as 200 × 300. The original size stays that of the file, unturned.
    test::writeFile(sideways, images::withExif(images::jpeg(300, 200, images::flat(200)), {}, 6));
    const auto loaded = FaceImageIO::load(sideways, 1600);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image.width, 200);
    EXPECT_EQ(loaded->image.height, 300);
    EXPECT_EQ(loaded->originalWidth, 300);
    EXPECT_EQ(loaded->originalHeight, 200);
    EXPECT_EQ(loaded->image.source, sideways);
    EXPECT_EQ(loaded->image.rgb.size(), 200u * 300 * 3);

    // Bounded on the longer side; a file that is no picture loads as nothing.
    const auto bounded = FaceImageIO::load(sideways, 150);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(std::max(bounded->image.width, bounded->image.height), 150);
    test::writeFile(home.path("broken.jpg"), "not a picture");
    EXPECT_FALSE(FaceImageIO::load(home.path("broken.jpg"), 1600));
    EXPECT_FALSE(FaceImageIO::load(home.path("missing.jpg"), 1600));
}

TEST(FaceImageIOTest, CropStopsAtTheEdgesAndKeepsTheBoxProportions) {
    struct Case {
        FaceBox box;
        double margin;
        std::optional<PixelRect> expected; // x, y, width, height in pixels
    };
    // In the first case the box is 40 × 10 pixels at (4, 50), and the margin adds 10 and 2.5 on
    // each side. Left would be -6 and is cut to 0, right is 54; the top of 47.5 becomes 47, with a
    // height of 15. The box at 1.2 starts at pixel 240 of 200, and its margin of 3 does not bring
    // it back.
    const Case cases[] = {
        {{0.02, 0.5, 0.2, 0.1}, 0.25, PixelRect{0, 47, 54, 15}}, // the margin reaches past the left edge
        {{0.25, 0.25, 0.5, 0.5}, 0, PixelRect{50, 25, 100, 50}},
        {{1.2, 0.2, 0.1, 0.1}, 0.15, std::nullopt}, // wholly outside
        {{0.5, 0.5, 0.001, 0.2}, 0, std::nullopt},  // less than a pixel wide
        {{0.5, 0.5, std::nan(""), 0.2}, 0, std::nullopt},
    };
    const FaceImage image = grey(200, 100);
    for (const Case& c : cases) {
        const auto crop = FaceImageIO::crop(image, c.box, c.margin);
        ASSERT_EQ(crop.has_value(), c.expected.has_value()) << c.box.x;
        if (!crop) continue;
        EXPECT_EQ(crop->width, c.expected->width) << c.box.x;
        EXPECT_EQ(crop->height, c.expected->height) << c.box.x;
        EXPECT_EQ(crop->faceBox, c.box);
        EXPECT_EQ(crop->rgb.size(), size_t(crop->width) * crop->height * 3);
        // Where the box lies in the crop.
        EXPECT_DOUBLE_EQ(crop->faceInCrop->x, c.box.x * 200 - c.expected->x);
    }
}

TEST(FaceImageIOTest, ThumbnailsShrinkNeverGrowAndReadBack) {
    struct Case {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    // 1000 × 10 is scaled by 0.096, which would leave a height of 0.96; a side never falls below
    // one pixel. 200 × 400 is scaled by 0.24 to 48 × 96, and 64 × 48 already fits.
    for (const Case& c : {Case{64, 48, 64, 48}, Case{1000, 10, 96, 1}, Case{200, 400, 48, 96}}) {
        const auto url = FaceImageIO::jpegDataURL(grey(c.width, c.height), 96, 0.7);
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->starts_with("data:image/jpeg;base64,"));
        const auto bytes = FaceImageIO::dataURLBytes(*url);
        ASSERT_TRUE(bytes);
        const cv::Mat decoded = cv::imdecode(std::vector<uchar>(bytes->begin(), bytes->end()), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(decoded.cols, c.expectedWidth);
        EXPECT_EQ(decoded.rows, c.expectedHeight);
        EXPECT_EQ(decoded.channels(), 3);
    }
    EXPECT_FALSE(FaceImageIO::jpegDataURL(FaceImage{}, 96, 0.7));
    // Refused in turn for another image type, a blank inside the base64 and a missing prefix.
    for (const char* url : {"data:image/png;base64,AAAA", "data:image/jpeg;base64,AA A=", "jpeg"})
        EXPECT_FALSE(FaceImageIO::dataURLBytes(url)) << url;
}

} // namespace
} // namespace orvel::faces
