#include "platform/imaging/icns.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/imaging/image_decoder.h"
#include "support/forked.h"
#include "support/temp_home.h"
#include "support_images/test_icons.h"
#include "support_images/test_images.h"

namespace orvel::platform::imaging {
namespace {

namespace img = test::images;

std::string plane(uint32_t side, uint8_t value) {
    return std::string(size_t(side) * side, char(value));
}

// Red, green and blue planes packed one after the other, as is32 … it32 hold them.
std::string rgbElement(uint32_t side, uint8_t r, uint8_t g, uint8_t b) {
    std::string out = side == 128 ? std::string(4, '\0') : std::string();
    for (uint8_t value : {r, g, b}) out += img::packedPlane(plane(side, value));
    return out;
}

const uint8_t* pixel(const Pixels& pixels, uint32_t x, uint32_t y) {
    return &pixels.rgba[(size_t(y) * pixels.width + x) * 4];
}

TEST(Icns, PicksTheSmallestElementAtLeastAsLargeElseTheLargest) {
    const std::string png128 = img::png(128, 128, img::flat(10));
    const std::string png512 = img::png(512, 512, img::flat(20));
    const auto file = img::icns({{"ic09", png512}, {"is32", rgbElement(16, 1, 2, 3)}, {"ic07", png128}});
    struct Case {
        uint32_t maxPixel;
        uint32_t side;
    };
    for (const auto [maxPixel, side] : {Case{16, 16}, Case{17, 128}, Case{128, 128}, Case{300, 512}, Case{4096, 512}}) {
        const auto picture = readIcns(file, maxPixel);
        ASSERT_TRUE(picture) << maxPixel;
        EXPECT_EQ(picture->side, side) << maxPixel;
        EXPECT_EQ(picture->png.empty(), side == 16) << maxPixel;
    }
    EXPECT_EQ(readIcns(file, 128)->png, png128);
}

TEST(Icns, UnpacksRgbPlanesWithTheirMaskAndArgbPlanes) {
    const auto masked = readIcns(img::icns({{"il32", rgbElement(32, 200, 100, 50)}, {"l8mk", plane(32, 77)}}), 32);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->pixels.width, 32u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {31u, 31u}, {5u, 17u}}) {
        const uint8_t* p = pixel(masked->pixels, x, y);
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{200, 100, 50, 77}));
    }
    // Without its mask the picture is opaque; it32 starts with four zero bytes.
    const auto opaque = readIcns(img::icns({{"it32", rgbElement(128, 1, 2, 3)}}), 128);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(pixel(opaque->pixels, 127, 127)[3], 255);
    EXPECT_EQ(pixel(opaque->pixels, 127, 127)[2], 3);

    // Literal stretches and runs mixed in one plane.
    std::string varied;
    for (int i = 0; i < 256; ++i) varied.push_back(char(i % 7 == 0 ? 9 : i));
    std::string argb = "ARGB" + img::packedPlane(plane(16, 128)) + img::packedPlane(varied) +
                       img::packedPlane(plane(16, 5)) + img::packedPlane(plane(16, 6));
    const auto packed = readIcns(img::icns({{"ic04", argb}}), 16);
    ASSERT_TRUE(packed);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(pixel(packed->pixels, i % 16, i / 16)[0], uint8_t(varied[i])) << i;
    EXPECT_EQ(pixel(packed->pixels, 3, 3)[3], 128);
}

TEST(Icns, DamagedFilesAndElementsAreRefusedOrPassedOver) {
    const std::string good = rgbElement(16, 1, 2, 3);
    std::string overflowing; // eight runs of 130: more than the 1,024 values of a 32 × 32 plane
    for (int i = 0; i < 8; ++i) overflowing += "\xFF\x01";
    // The broken 32-pixel element gives way to the 16-pixel one.
    const auto fallback = readIcns(img::icns({{"il32", overflowing}, {"is32", good}}), 32);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->side, 16u);

    std::string pastEnd = img::icns({{"is32", good}});
    pastEnd[14] = pastEnd[15] = char(0x7F); // the element claims more bytes than the file has
    std::string cut = img::icns({{"is32", good}});
    cut.resize(cut.size() - 10); // the header's length no longer fits
    const std::string cases[] = {
        "",
        "icns",
        pastEnd,
        cut,
        img::icns({{"is32", good.substr(0, good.size() / 2)}}),
        img::icns({{"ic07", std::string("\x00\x00\x00\x0CjP  \r\n\x87\n", 12)}}), // JPEG 2000 is skipped
        img::icns({{"zzzz", good}}),
    };
    for (const auto& bytes : cases) EXPECT_FALSE(readIcns(bytes, 64)) << bytes.size();
}

// 4,095 "ARGB" elements of 1,024-pixel planes in 49 KB: no element can hold
// its planes, so none may take a picture's 4 MiB. Read in a child allowed
// 3 MiB more address space than it has: one such picture would not fit.
TEST(Icns, ElementsTooShortForTheirPlanesTakeNoPictureMemory) {
    std::vector<std::pair<std::string, std::string>> elements(4095, {"ic10", "ARGB"});
    elements.push_back({"is32", rgbElement(16, 4, 5, 6)});
    const std::string file = img::icns(elements);
    ASSERT_LT(file.size(), 50'000u);
    const int code = test::runForked(
        [] {
#if !defined(__SANITIZE_ADDRESS__)
            std::ifstream statm("/proc/self/statm");
            size_t pages = 0;
            statm >> pages;
            const rlim_t bytes = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (3u << 20);
            const struct rlimit limit = {bytes, bytes};
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
#else
            return true;
#endif
        },
        [&] {
            const auto picture = readIcns(file, 128);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->side, 16u) << "the one element that holds its planes";
        },
        "icns");
    EXPECT_EQ(code, 0);
}

TEST(Icns, TheAppIconRequestDecodesIconFilesAndPlainPictures) {
    test::TempHome home;
    const auto answer = [&](const std::string& name, const std::string& bytes, uint32_t maxPixel) {
        const std::string path = home.path(name);
        test::writeFile(path, bytes);
        return handleRequest({RequestKind::appIcon, path, maxPixel});
    };
    const auto fromPng = answer("App.icns", img::icns({{"ic08", img::png(256, 256, img::flat(60))}}), 64);
    ASSERT_TRUE(fromPng.ok());
    EXPECT_EQ(fromPng.pixels->width, 64u);
    EXPECT_NEAR(fromPng.pixels->rgba[0], 60, 2);

    const auto packed = answer("Old.icns", img::icns({{"is32", rgbElement(16, 9, 8, 7)}, {"s8mk", plane(16, 0)}}), 64);
    ASSERT_TRUE(packed.ok());
    EXPECT_EQ(packed.pixels->width, 16u) << "never enlarged";
    EXPECT_EQ(packed.pixels->rgba[3], 0);

    EXPECT_TRUE(answer("flatpak.png", img::png(48, 48, img::flat(30)), 128).ok());
    EXPECT_FALSE(answer("bad.icns", std::string("icns\0\0\0\x10garbage!", 16), 128).ok());
    // PNG elements whose headers claim more than the decoder takes: 65,536
    // squared, and the largest sizes a header holds, whose product no 64-bit
    // number holds.
    for (const auto* claim : {"\x00\x01\x00\x00\x00\x01\x00\x00", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}) {
        std::string huge = img::png(8, 8, img::flat(1));
        huge.replace(16, 8, std::string(claim, 8));
        EXPECT_FALSE(answer("huge.icns", img::icns({{"ic10", huge}}), 128).ok());
    }
}

} // namespace
} // namespace orvel::platform::imaging
