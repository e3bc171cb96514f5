/*
 * Checks how ImageTools recognises pictures by name, reads their metadata, scales them and
 * fingerprints them. Most tests encode a small picture in memory, write it to a temporary home and
 * read it back by path, so real decoding is exercised. The pictures are gradients and flat areas
 * whose fingerprint bits can be worked out by hand.
 */
#include "duplicates/image_tools.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

namespace orvel::duplicates {
namespace {

namespace img = test::images;

class ImageToolsTest : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        test::writeFile(home_.path(name), bytes);
        return home_.path(name);
    }
    test::TempHome home_;
};

TEST(ImageToolsNames, ImagesAreKnownByTheirExtension) {
    // Capital letters in the extension make no difference.
    for (const char* path : {"/a/IMG.JPG", "/a/b.heic", "/a/raw.dng", "/a/x.png", "/a/y.Tiff"})
        EXPECT_TRUE(ImageTools::isImagePath(path)) << path;
    // Only the last part of the path counts: the folder a.jpg does not make "file" a picture, and
    // a closing dot leaves an empty extension.
    for (const char* path : {"/a/notes.txt", "/a/README", "/a/dot.", "/a.jpg/file"})
        EXPECT_FALSE(ImageTools::isImagePath(path)) << path;
    EXPECT_TRUE(ImageTools::isRawPath("/a/raw.CR2"));
    EXPECT_FALSE(ImageTools::isRawPath("/a/x.jpg"));
}

TEST(ImageToolsNames, HammingDistance) {
    EXPECT_EQ(ImageTools::hamming(0xF0F0, 0xF0F0), 0);
    EXPECT_EQ(ImageTools::hamming(0, ~uint64_t(0)), 64);
    // In binary 10 is 1010 and 6 is 0110. They differ in 1100, which is two bits.
    EXPECT_EQ(ImageTools::hamming(10, 6), 2);
}

TEST_F(ImageToolsTest, MetadataReadsTheStoredSizeAndTheCaptureDate) {
    const std::string plain = img::jpeg(60, 40, img::flat(100));
    // The date and hasDate are separate because a tag can be present without being readable. The
    // rows with zeros or an empty text expect no date, yet hasCaptureDate is true. A plain
    // DateTime tag does not count as a capture date at all.
    struct Case {
        const char* name;
        std::map<std::string, std::string> tags;
        std::optional<TimePoint> date;
        bool hasDate;
    };
    // The tag text carries no time zone and is read as local time, so the expected value is built
    // from local time too.
    const TimePoint july = platform::fromLocal(2021, 7, 4, 18, 30, 0);
    const Case cases[] = {
        {"original.jpg", {{"Exif.Photo.DateTimeOriginal", "2021:07:04 18:30:00"}}, july, true},
        {"digitized.jpg", {{"Exif.Photo.DateTimeDigitized", "2021:07:04 18:30:00"}}, july, true},
        {"zeros.jpg", {{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}, std::nullopt, true},
        {"empty.jpg", {{"Exif.Photo.DateTimeOriginal", ""}}, std::nullopt, true},
        {"changed-only.jpg", {{"Exif.Image.DateTime", "2021:07:04 18:30:00"}}, std::nullopt, false},
        {"none.jpg", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto meta = ImageTools::metadata(put(c.name, c.tags.empty() ? plain : img::withExif(plain, c.tags)));
        ASSERT_TRUE(meta) << c.name;
        EXPECT_EQ(meta->width, 60) << c.name;
        EXPECT_EQ(meta->height, 40) << c.name;
        EXPECT_EQ(meta->captureDate, c.date) << c.name;
        EXPECT_EQ(meta->hasCaptureDate, c.hasDate) << c.name;
    }
    // Each text breaks one rule: a day that does not exist, dashes instead of colons, hour 24, and
    // missing seconds.
    for (const char* text : {"2021:02:30 10:00:00", "2021-07-04 18:30:00", "2021:07:04 24:00:00", "2021:07:04 18:30"})
        EXPECT_FALSE(ImageTools::parseExifDate(text)) << text;
}

TEST_F(ImageToolsTest, TextNamedLikeAPictureGivesNothing) {
    // The name passes as a picture and only the content does not. Each reader has to return
    // nothing instead of throwing.
    const auto path = put("letter.jpg", "Dear Sir,\n");
    EXPECT_FALSE(ImageTools::metadata(path));
    EXPECT_FALSE(ImageTools::thumbnail(path, 128));
    EXPECT_FALSE(ImageTools::dHash(path));
}

TEST_F(ImageToolsTest, AnOrientedPhotoKeepsItsStoredSizeButIsFingerprintedUpright) {
    // Stored on its side: 400 wide and 200 high, brightest at the left edge.
    const std::string stored = img::jpeg(400, 200, img::horizontalGradient(400));
    const auto upright = put("upright.jpg", img::jpeg(200, 400, [](int, int y) {
                                 const auto v = uint8_t(255 - (255 * y) / 399);
                                 return img::Rgba{v, v, v};
                             }));
    // Orientation 6 means a quarter turn clockwise for display. The bright left edge becomes the
    // top, which matches the upright picture above.
    const auto turned = put("turned.jpg", img::withExif(stored, {}, 6));
    const auto meta = ImageTools::metadata(turned);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->width, 400);
    EXPECT_EQ(meta->height, 200);
    const auto thumb = ImageTools::thumbnail(turned, 128);
    ASSERT_TRUE(thumb);
    // The longer side is scaled to 128 after turning: 200 x 400 becomes 64 x 128. Without the turn
    // it would be 128 x 64, as for the wide picture below.
    EXPECT_EQ(thumb->width, 64u);
    EXPECT_EQ(thumb->height, 128u);
    // Both files are JPEG, which is lossy, so up to two differing bits are accepted. An unturned
    // picture would still darken from left to right and be far off.
    EXPECT_LE(ImageTools::hamming(ImageTools::dHash(turned)->hash, ImageTools::dHash(upright)->hash), 2);

    const auto landscape = ImageTools::thumbnail(put("wide.jpg", stored), 128);
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->width, 128u);
    EXPECT_EQ(landscape->height, 64u);
}

TEST_F(ImageToolsTest, DifferenceHashOfGradientsFlatAndNearlyFlatPictures) {
    const auto whiteToBlack = ImageTools::dHash(put("a.png", img::png(90, 80, img::horizontalGradient(90))));
    ASSERT_TRUE(whiteToBlack);
    // A bit is set where brightness falls from left to right, so a picture that darkens all the
    // way across sets all 64.
    EXPECT_EQ(whiteToBlack->hash, ~uint64_t(0));
    EXPECT_FALSE(whiteToBlack->isFlat);
    const auto blackToWhite = ImageTools::dHash(put("b.png", img::png(90, 80, [](int x, int) {
                                                        const auto v = uint8_t((255 * x) / 89);
                                                        return img::Rgba{v, v, v};
                                                    })));
    // A hash of 0 does not mean a flat picture: this one brightens all the way across. Callers
    // need isFlat to tell the two apart.
    EXPECT_EQ(blackToWhite->hash, 0u);
    EXPECT_FALSE(blackToWhite->isFlat);
    // The column hash compares from top to bottom, and nothing changes in that direction here.
    EXPECT_EQ(whiteToBlack->columnHash, 0u);
    const auto topToBottom = ImageTools::dHash(put("c.png", img::png(80, 90, [](int, int y) {
                                                       const auto v = uint8_t(255 - (255 * y) / 89);
                                                       return img::Rgba{v, v, v};
                                                   })));
    EXPECT_EQ(topToBottom->hash, 0u);
    EXPECT_EQ(topToBottom->columnHash, ~uint64_t(0));
    // These two differ in all 64 bits of the hash and in all 64 of the column hash. The distance
    // is 64, not 128, so it stays on the scale of a single hash.
    EXPECT_EQ(ImageTools::distance(*whiteToBlack, *topToBottom), 64);

    const auto grey = ImageTools::dHash(put("grey.png", img::png(50, 50, img::flat(128))));
    EXPECT_EQ(grey->hash, 0u);
    EXPECT_TRUE(grey->isFlat);
    // The limit for flat lies between these two pictures: halves that differ by 5 levels are still
    // flat, halves that differ by 6 are not.
    EXPECT_TRUE(ImageTools::dHash(put("five.png", img::png(90, 80, img::halves(90, 100, 105))))->isFlat);
    EXPECT_FALSE(ImageTools::dHash(put("six.png", img::png(90, 80, img::halves(90, 100, 106))))->isFlat);

    // Transparent parts are drawn on white.
    const auto clear = ImageTools::dHash(put("clear.png", img::png(90, 80, [](int, int) {
                                                 return img::Rgba{0, 0, 0, 0};
                                             })));
    EXPECT_TRUE(clear->isFlat);
}

} // namespace
} // namespace orvel::duplicates
