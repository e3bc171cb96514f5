/*
 * Checks the byte format in which image requests and answers travel, by encoding, stripping the
 * length prefix and decoding again. An answer is decoded together with the request it belongs to,
 * because its validity depends on what was asked: the kind of payload and the size bound.
 * Malformed input has to give an empty result on both sides.
 */
#include "platform/imaging/image_request.h"

#include <gtest/gtest.h>

namespace orvel::platform::imaging {
namespace {

// Checks that the four-byte prefix counts the bytes after it, then returns those bytes, which is
// what the decoders take.
std::string body(const std::string& frame) {
    EXPECT_GE(frame.size(), 4u);
    EXPECT_EQ(frameLength(reinterpret_cast<const unsigned char*>(frame.data())), frame.size() - 4);
    return frame.substr(4);
}

const ImageRequest kDecode{RequestKind::decode, "/photos/a.jpg", 128};
const ImageRequest kMetadata{RequestKind::metadata, "/photos/a.jpg", 0};

TEST(ImageFraming, RequestsAndAnswersRoundTrip) {
    EXPECT_EQ(decodeRequest(body(encodeRequest(kDecode))), kDecode);
    EXPECT_EQ(decodeRequest(body(encodeRequest(kMetadata))), kMetadata);

    // The three dates are a text, an absent value and an empty text; the last two must stay
    // distinct after the round trip.
    const ImageAnswer meta{AnswerStatus::ok, ImageMetadata{4032, 3024, "2021:07:04 18:30:00", std::nullopt, ""},
                           std::nullopt};
    EXPECT_EQ(decodeAnswer(body(encodeAnswer(meta)), kMetadata), meta);
    const ImageAnswer picture{AnswerStatus::ok, std::nullopt, Pixels{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}};
    EXPECT_EQ(decodeAnswer(body(encodeAnswer(picture)), kDecode), picture);
    for (auto status : {AnswerStatus::none, AnswerStatus::unreadable}) {
        const ImageAnswer refused{status, std::nullopt, std::nullopt};
        EXPECT_EQ(decodeAnswer(body(encodeAnswer(refused)), kDecode), refused);
    }
}

TEST(ImageFraming, MalformedFramesAreRefused) {
    // Encodes any size with any number of bytes, so that mismatches can be built. A true 2 × 2
    // picture needs 2 * 2 * 4 = 16.
    auto pixelsAnswer = [](uint32_t w, uint32_t h, size_t bytes) {
        return body(encodeAnswer({AnswerStatus::ok, std::nullopt, Pixels{w, h, std::vector<uint8_t>(bytes)}}));
    };
    const std::string ok = pixelsAnswer(2, 2, 16);
    struct Case {
        const char* what;
        std::string answer;
        ImageRequest request;
    };
    // The rows judged against kDecode have its bound of 128, which the 129 × 1 picture exceeds
    // although its byte count is right.
    const Case answers[] = {
        {"empty", "", kDecode},
        {"status only the pool gives", std::string(1, char(AnswerStatus::crashed)), kDecode},
        {"cut short", ok.substr(0, ok.size() - 1), kDecode},
        {"pixel bytes do not match the size", pixelsAnswer(2, 2, 15), kDecode},
        {"zero width", pixelsAnswer(0, 2, 0), kDecode},
        {"larger than asked", pixelsAnswer(129, 1, 129 * 4), kDecode},
        {"pixels for a metadata request", ok, kMetadata},
        {"ok without its field", std::string(1, char(AnswerStatus::ok)), kDecode},
        {"ok metadata without its field", std::string(1, char(AnswerStatus::ok)), kMetadata},
    };
    for (const auto& c : answers) EXPECT_FALSE(decodeAnswer(c.answer, c.request)) << c.what;

    // A field of a later version is passed over.
    std::string later = ok;
    // The explicit length of 6 is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    later += std::string("\x63\x01\x00\x00\x00x", 6);
    EXPECT_TRUE(decodeAnswer(later, kDecode));

    // A decode bound must lie in 1 to kMaxDecodePixel. A path must not be empty or hold a zero
    // byte, since a system call would stop there and open "/a" instead.
    const std::string requests[] = {
        "",
        body(encodeRequest({RequestKind::decode, "/a", 0})),
        body(encodeRequest({RequestKind::decode, "/a", kMaxDecodePixel + 1})),
        body(encodeRequest({RequestKind::metadata, "", 0})),
        body(encodeRequest({RequestKind::metadata, std::string("/a\0b", 4), 0})),
        std::string("\x09\0\0\0\0/a", 7), // no such kind
    };
    for (const auto& r : requests) EXPECT_FALSE(decodeRequest(r)) << r.size();
}

} // namespace
} // namespace orvel::platform::imaging
