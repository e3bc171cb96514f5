/*
 * Sends picture files built in memory through handleRequest in this process and checks the status
 * and payload that come back. The fixture writes the bytes into a temporary home and wraps the
 * path in a metadata or decode request; the raw and video test builds its own requests. Gradients
 * and a brightness probe show whether a picture came out upright, which its size alone cannot
 * tell. The statuses keep apart a file that opens but yields no picture (none) and one that cannot
 * or may not be opened (unreadable).
 */
#include "platform/imaging/image_decoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"
#include "support_images/test_images.h"

namespace orvel::platform::imaging {
namespace {

namespace img = test::images;

class ImageDecoderTest : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = home_.path(name);
        test::writeFile(path, bytes);
        return path;
    }
    static ImageAnswer metadata(const std::string& path) { return handleRequest({RequestKind::metadata, path, 0}); }
    static ImageAnswer decode(const std::string& path, uint32_t maxPixel) {
        return handleRequest({RequestKind::decode, path, maxPixel});
    }
    // Grey level of the decoded picture at a fraction of its size.
    static int greyAt(const Pixels& p, double fx, double fy) {
        // Scaling by the size minus one keeps fraction 1 on the last column or row: in a 128 × 64
        // picture, (1, 0.5) gives x = 127 and y = 31. Both sizes must be at least 1, or the
        // unsigned subtraction wraps.
        const auto x = uint32_t(fx * (p.width - 1)), y = uint32_t(fy * (p.height - 1));
        // Rows follow one another without padding, four bytes a pixel, so (127, 31) at width 128
        // starts at (31 * 128 + 127) * 4 = 16380.
        const uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
        return (px[0] + px[1] + px[2]) / 3;
    }

    test::TempHome home_;
};

TEST_F(ImageDecoderTest, MetadataGivesTheStoredSizeAndTheExifTexts) {
    // Stored landscape, tagged to be shown turned a quarter (Orientation 6).
    const auto tagged = put("turned.jpg", img::withExif(img::jpeg(300, 200, img::horizontalGradient(300)),
                                                        {{"Exif.Photo.DateTimeOriginal", "2021:07:04 18:30:00"},
                                                         {"Exif.Photo.DateTimeDigitized", "0000:00:00 00:00:00"},
                                                         {"Exif.Image.DateTime", "2022:01:02 03:04:05"}},
                                                        6));
    auto answer = metadata(tagged);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.metadata->width, 300);
    EXPECT_EQ(answer.metadata->height, 200);
    EXPECT_EQ(answer.metadata->dateTimeOriginal, "2021:07:04 18:30:00");
    // The all-zero date comes back as stored, not turned into an absent value.
    EXPECT_EQ(answer.metadata->dateTimeDigitized, "0000:00:00 00:00:00");
    EXPECT_EQ(answer.metadata->dateTime, "2022:01:02 03:04:05");

    struct Case {
        const char* name;
        std::string bytes;
        int64_t width, height;
    };
    const Case plain[] = {
        {"plain.jpg", img::jpeg(40, 30, img::flat(90)), 40, 30},
        {"plain.png", img::png(41, 31, img::flat(90)), 41, 31},
        {"plain.gif", img::gif(42, 32, img::flat(90)), 42, 32},
        {"turned.heic", img::heic(64, 32, img::flat(90), 6), 64, 32}, // the coded size, before the turn
    };
    for (const auto& c : plain) {
        answer = metadata(put(c.name, c.bytes));
        ASSERT_TRUE(answer.ok()) << c.name;
        EXPECT_EQ(answer.metadata->width, c.width) << c.name;
        EXPECT_EQ(answer.metadata->height, c.height) << c.name;
        // An absent date must be an empty optional; an optional holding an empty text would fail
        // here.
        EXPECT_FALSE(answer.metadata->dateTimeOriginal) << c.name;
    }
}

TEST_F(ImageDecoderTest, WhatIsNotAnImageOrCannotBeOpenedGivesNoAnswer) {
    // The name ends in .jpg but the content is text, so the extension alone must not decide.
    const auto text = put("notes.jpg", "shopping list\n");
    EXPECT_EQ(metadata(text).status, AnswerStatus::none);
    EXPECT_EQ(decode(text, 64).status, AnswerStatus::none);
    const auto photo = put("photo.jpg", img::jpeg(16, 16, img::flat(10)));

    const auto link = home_.path("link.jpg");
    ASSERT_EQ(::symlink(photo.c_str(), link.c_str()), 0);
    const auto fifo = home_.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link points at a valid picture, so it is refused for being a link. The FIFO has no
    // writer, so a plain blocking open would hang here. The last entry is a directory.
    for (const auto& path : {link, fifo, home_.path("missing.jpg"), home_.home()}) {
        EXPECT_EQ(metadata(path).status, AnswerStatus::unreadable) << path;
        EXPECT_EQ(decode(path, 64).status, AnswerStatus::unreadable) << path;
    }
}

TEST_F(ImageDecoderTest, DecodeIsUprightAndFitsTheBound) {
    // The stored gradient runs white → black left to right; shown turned a
    // quarter clockwise, white is at the top.
    const std::string stored = img::jpeg(1000, 500, img::horizontalGradient(1000));
    // The longer edge is brought to the bound and the other keeps the ratio: 1000 × 500 at 128
    // gives 128 × 64.
    auto answer = decode(put("wide.jpg", stored), 128);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.pixels->width, 128u);
    EXPECT_EQ(answer.pixels->height, 64u);
    EXPECT_GT(greyAt(*answer.pixels, 0, 0.5), 200);
    EXPECT_LT(greyAt(*answer.pixels, 1, 0.5), 55);

    const struct {
        const char* name;
        std::string bytes;
    } turned[] = {
        {"turned.jpg", img::withExif(stored, {}, 6)},
        // libheif turns it by the container; turned once more it would be upside down.
        {"turned.heic", img::heic(200, 100, img::horizontalGradient(200), 6)},
    };
    for (const auto& t : turned) {
        answer = decode(put(t.name, t.bytes), 128);
        ASSERT_TRUE(answer.ok()) << t.name;
        // A quarter turn swaps the edges, so the 2:1 picture becomes 64 × 128. A turn the wrong
        // way would give the same size and be caught only by the brightness checks below.
        EXPECT_EQ(answer.pixels->width, 64u) << t.name;
        EXPECT_EQ(answer.pixels->height, 128u) << t.name;
        EXPECT_GT(greyAt(*answer.pixels, 0.5, 0), 200) << t.name;
        EXPECT_LT(greyAt(*answer.pixels, 0.5, 1), 55) << t.name;
    }

    // A small picture is not enlarged.
    answer = decode(put("small.png", img::png(20, 10, img::flat(128))), 128);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.pixels->width, 20u);
    EXPECT_EQ(answer.pixels->height, 10u);
}

// A raw file's embedded preview and a video's first frame: upright, fitted,
// and nothing for what is neither.
TEST_F(ImageDecoderTest, RawPreviewAndVideoFrameAreUprightAndFitted) {
    const std::string preview = img::jpeg(1000, 500, img::horizontalGradient(1000));
    struct Case {
        const char* name;
        RequestKind kind;
        std::string bytes;
        uint32_t width, height;
        bool whiteAtTop; // else white at the left
    };
    // The raw rows expect the embedded JPEG, not the raw picture: 1000 × 500 fitted to 128 × 64,
    // or 64 × 128 once turned. The clip's 320 × 160 frames fit to 128 × 64 as well.
    const Case cases[] = {
        {"camera.nef", RequestKind::rawPreview, img::rawWithPreview(64, 32, preview), 128, 64, false},
        {"turned.nef", RequestKind::rawPreview, img::rawWithPreview(64, 32, preview, 6), 64, 128, true},
        {"clip.avi", RequestKind::videoFrame, img::video(320, 160, 3, img::horizontalGradient(320)), 128, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = handleRequest({c.kind, put(c.name, c.bytes), 128});
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer.pixels->width, c.width);
        EXPECT_EQ(answer.pixels->height, c.height);
        // The first frame, not a later black one.
        EXPECT_GT(c.whiteAtTop ? greyAt(*answer.pixels, 0.5, 0) : greyAt(*answer.pixels, 0, 0.5), 190);
        // The dark end is checked too, since an all-white picture would pass the check above.
        EXPECT_LT(c.whiteAtTop ? greyAt(*answer.pixels, 0.5, 1) : greyAt(*answer.pixels, 1, 0.5), 65);
    }
    const std::string text = put("notes.txt", "not a picture");
    for (const RequestKind kind : {RequestKind::rawPreview, RequestKind::videoFrame})
        for (const auto& path : {text, put("empty.mov", "")})
            EXPECT_EQ(handleRequest({kind, path, 128}).status, AnswerStatus::none);
}

TEST_F(ImageDecoderTest, TransparencyIsKept) {
    // Columns 0 to 4 are fully transparent and 5 to 9 opaque, so one row holds both alpha values.
    const auto holed = [](int x, int) { return x < 5 ? img::Rgba{0, 0, 0, 0} : img::Rgba{200, 200, 200, 255}; };
    for (const char* name : {"holed.gif", "holed.png"}) {
        const std::string bytes = std::string(name).ends_with(".gif") ? img::gif(10, 4, holed) : img::png(10, 4, holed);
        const auto answer = decode(put(name, bytes), 64);
        ASSERT_TRUE(answer.ok()) << name;
        // The 10 × 4 picture is under the bound and stays unscaled, so pixel 9 is the end of the
        // first row. The fourth byte of a pixel is its alpha.
        EXPECT_EQ(answer.pixels->rgba[3], 0) << name;                     // (0, 0)
        EXPECT_EQ(answer.pixels->rgba[(size_t(9)) * 4 + 3], 255) << name; // (9, 0)
        EXPECT_NEAR(answer.pixels->rgba[(size_t(9)) * 4], 200, 2) << name;
    }
}

TEST_F(ImageDecoderTest, PicturesOverOneHundredMegapixelsAreNotDecoded) {
    // A small JPEG whose frame header claims 12,000 × 9,000.
    std::string bytes = img::jpeg(16, 16, img::flat(50));
    // FF C0 opens a baseline JPEG's frame header. A two-byte length and one precision byte follow
    // the marker, so the height sits at offset 5 and the width at 7, high byte first: 9000 is
    // 0x2328, 12000 is 0x2EE0.
    const auto sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bytes[sof + 5] = char(9000 >> 8);
    bytes[sof + 6] = char(9000 & 0xFF);
    bytes[sof + 7] = char(12000 >> 8);
    bytes[sof + 8] = char(12000 & 0xFF);
    const auto path = put("huge.jpg", bytes);
    // The claimed size alone must stop the decode; metadata still answers with it, because reading
    // the header needs no pixel buffer.
    EXPECT_EQ(decode(path, 128).status, AnswerStatus::none);
    const auto answer = metadata(path);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.metadata->width * answer.metadata->height, 108'000'000);
}

} // namespace
} // namespace orvel::platform::imaging
