#pragma once
// What Orvel asks of an image helper and what comes back, and how both travel
// over the helper's socket. The helper reads files nobody vetted with decoders
// that may crash; the parent trusts nothing in an answer it has not checked
// here (lengths, sizes, pixel counts).
//
// A frame is a little-endian u32 length followed by that many bytes.
//   request: u8 kind, u32 maxPixel, [text kinds: u32 maxPages, u32 maxBytes,]
//            path bytes (the rest)
//   answer:  u8 status, then fields: u8 tag, u32 length, bytes
// Unknown answer tags are skipped, so a field added later does not break an
// older reader.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::platform::imaging {

// What a request asks for. Adding one: docs/platform.md, "Image helpers".
enum class RequestKind : uint8_t {
    // Stored size (before any orientation) and the Exif date texts; no pixels.
    metadata = 1,
    // The picture upright, its longer side at most maxPixel.
    decode = 2,
    // The text layer of a PDF: at most maxPages pages, at most maxBytes bytes.
    pdfText = 3,
    // Text recognised in a picture, at most maxBytes bytes.
    recognizeText = 4,
    // A raw camera file's largest embedded preview upright, fitted as decode.
    rawPreview = 5,
    // A video's first frame upright, fitted as decode.
    videoFrame = 6,
    // An app's icon file: a Mac icon container's best picture for maxPixel,
    // or any picture decode reads; fitted as decode.
    appIcon = 7,
};
std::span<const EnumName<RequestKind>> enumNames(RequestKind);

struct ImageRequest {
    RequestKind kind = RequestKind::metadata;
    std::string path;
    uint32_t maxPixel = 0; // decode only
    uint32_t maxPages = 0; // pdfText only
    uint32_t maxBytes = 0; // the text kinds: the answer's budget
    bool operator==(const ImageRequest&) const = default;
};

enum class AnswerStatus : uint8_t {
    ok = 0,
    // The file was read but holds nothing this request can use (not an
    // image, damaged, too large to decode).
    none = 1,
    // The file could not be opened: missing, not a regular file, a link.
    unreadable = 2,
    // The helper died or broke the framing while on this file.
    crashed = 3,
    // The helper did not answer within the deadline and was ended.
    timedOut = 4,
    // The caller cancelled while the helper worked; it was ended. Never sent by a helper.
    cancelled = 5,
};

// Straight (not premultiplied) RGBA, 8 bits a channel, rows packed.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const Pixels&) const = default;
};

struct ImageMetadata {
    int64_t width = 0;
    int64_t height = 0;
    // Exif.Photo.DateTimeOriginal, Exif.Photo.DateTimeDigitized and
    // Exif.Image.DateTime, each when present as text.
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> dateTimeDigitized;
    std::optional<std::string> dateTime;
    bool operator==(const ImageMetadata&) const = default;
};

struct ImageAnswer {
    // Positional like an aggregate, so answers written before `text` existed still read.
    ImageAnswer(AnswerStatus status = AnswerStatus::none, std::optional<ImageMetadata> metadata = std::nullopt,
                std::optional<Pixels> pixels = std::nullopt, std::optional<std::string> text = std::nullopt)
        : status(status), metadata(std::move(metadata)), pixels(std::move(pixels)), text(std::move(text)) {}

    AnswerStatus status = AnswerStatus::none;
    std::optional<ImageMetadata> metadata; // metadata requests
    std::optional<Pixels> pixels;          // decode requests
    std::optional<std::string> text;       // the text kinds, at most maxBytes bytes
    bool ok() const { return status == AnswerStatus::ok; }
    bool operator==(const ImageAnswer&) const = default;
};

// The largest maxPixel a decode may ask for, and so the largest answer.
inline constexpr uint32_t kMaxDecodePixel = 4096;
inline constexpr uint32_t kMaxRequestBytes = 64 * 1024;
// The largest text a text request may ask for.
inline constexpr uint32_t kMaxTextBytes = 64 * 1024 * 1024;

bool isTextRequest(RequestKind kind);
// The kinds that answer pixels within maxPixel: decode, rawPreview, videoFrame, appIcon.
bool isPictureRequest(RequestKind kind);
inline constexpr uint32_t kMaxAnswerBytes = kMaxDecodePixel * kMaxDecodePixel * 4 + 64 * 1024;

// Whole frames, length prefix included.
std::string encodeRequest(const ImageRequest& request);
std::string encodeAnswer(const ImageAnswer& answer);

// Frame bodies (after the length prefix). None for anything malformed: an
// unknown kind, an empty path or one with a NUL byte, a maxPixel outside
// 1…kMaxDecodePixel for a decode, a field cut short, a status the helper
// cannot send, or an ok answer without the field its request asks for. A
// decode answer's pixels must be width × height × 4 bytes with both sides
// between 1 and the request's maxPixel; metadata sizes must be positive.
std::optional<ImageRequest> decodeRequest(std::string_view body);
std::optional<ImageAnswer> decodeAnswer(std::string_view body, const ImageRequest& request);

// The length in a frame's 4-byte prefix.
uint32_t frameLength(const unsigned char prefix[4]);

} // namespace orvel::platform::imaging
