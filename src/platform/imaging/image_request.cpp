/*
 * Builds the length-prefixed frames for requests and answers, and parses frame bodies back, giving
 * nothing when a check fails. The encoders gather a body in memory and put its length in front
 * last. The decoders take the body alone, so a reader fetches four bytes, passes them to
 * frameLength and reads that many more before decoding. decodeAnswer also needs the request that
 * was sent, because its kind and limits decide which fields and sizes are acceptable.
 */
#include "platform/imaging/image_request.h"

#include <array>
#include <cstring>

namespace orvel::platform::imaging {

namespace {

// decodeRequest accepts only the kind bytes listed here, so a new kind is refused until it has a
// row.
constexpr std::array<EnumName<RequestKind>, 7> kKindNames{{
    {RequestKind::metadata, "metadata"},
    {RequestKind::decode, "decode"},
    {RequestKind::pdfText, "pdfText"},
    {RequestKind::recognizeText, "recognizeText"},
    {RequestKind::rawPreview, "rawPreview"},
    {RequestKind::videoFrame, "videoFrame"},
    {RequestKind::appIcon, "appIcon"},
}};

// These numbers travel in answers, so changing or reusing one makes the two ends misread each
// other. The enum is unscoped so that a tag compares directly with the raw byte in decodeAnswer.
enum Tag : uint8_t {
    width = 1,
    height = 2,
    dateTimeOriginal = 3,
    dateTimeDigitized = 4,
    dateTime = 5,
    pixels = 6,
    text = 7,
};

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The unsigned copy makes the shifts plain bit moves, which i64Of reverses: -1 travels as eight
// 0xFF bytes.
void putI64(std::string& out, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Adds a five-byte header and then the contents. The length is narrowed to 32 bits, so the
// contents must stay below 4 GiB.
void putField(std::string& out, Tag tag, std::string_view bytes) {
    out.push_back(static_cast<char>(tag));
    putU32(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
}

void putFieldI64(std::string& out, Tag tag, int64_t value) {
    std::string bytes;
    putI64(bytes, value);
    putField(out, tag, bytes);
}

// The length leaves out its own four bytes: a 10-byte body becomes a 14-byte frame starting 0A 00
// 00 00.
std::string framed(const std::string& body) {
    std::string out;
    out.reserve(body.size() + 4);
    putU32(out, static_cast<uint32_t>(body.size()));
    out += body;
    return out;
}

// Reads little-endian values off the front of a byte range; fails once short.
class Reader {
public:
    // Keeps a view, not a copy, so the bytes must outlive the reader and whatever take() and
    // rest() return.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool empty() const { return bytes_.empty(); }
    std::optional<uint8_t> u8() {
        if (bytes_.empty()) return std::nullopt;
        const auto value = static_cast<uint8_t>(bytes_[0]);
        bytes_.remove_prefix(1);
        return value;
    }
    std::optional<uint32_t> u32() {
        // A short read consumes nothing and gives no partial value.
        if (bytes_.size() < 4) return std::nullopt;
        uint32_t value = 0;
        // Without the step through uint8_t, a byte above 0x7F could be sign-extended and overwrite
        // the higher bits.
        for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<uint8_t>(bytes_[size_t(i)])) << (8 * i);
        bytes_.remove_prefix(4);
        return value;
    }
    // A count of zero succeeds with an empty view, so only nullopt means the range was too short.
    std::optional<std::string_view> take(size_t count) {
        if (bytes_.size() < count) return std::nullopt;
        auto out = bytes_.substr(0, count);
        bytes_.remove_prefix(count);
        return out;
    }
    std::string_view rest() {
        auto out = bytes_;
        bytes_ = {};
        return out;
    }

private:
    std::string_view bytes_;
};

std::optional<int64_t> i64Of(std::string_view bytes) {
    if (bytes.size() != 8) return std::nullopt;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(static_cast<uint8_t>(bytes[size_t(i)])) << (8 * i);
    return static_cast<int64_t>(value);
}

std::optional<Pixels> pixelsOf(std::string_view bytes, uint32_t maxPixel) {
    Reader in(bytes);
    const auto w = in.u32();
    const auto h = in.u32();
    // Bounding both sides first keeps the product below within what the request allowed.
    if (!w || !h || *w < 1 || *h < 1 || *w > maxPixel || *h > maxPixel) return std::nullopt;
    const auto data = in.rest();
    // Exact equality refuses missing and surplus bytes alike: a 2 × 3 picture needs 24 bytes after
    // its two sizes.
    if (data.size() != size_t(*w) * size_t(*h) * 4) return std::nullopt;
    Pixels out{*w, *h, std::vector<uint8_t>(data.size())};
    std::memcpy(out.rgba.data(), data.data(), data.size());
    return out;
}

} // namespace

bool isTextRequest(RequestKind kind) {
    return kind == RequestKind::pdfText || kind == RequestKind::recognizeText;
}

bool isPictureRequest(RequestKind kind) {
    return kind == RequestKind::decode || kind == RequestKind::rawPreview || kind == RequestKind::videoFrame ||
           kind == RequestKind::appIcon;
}

std::span<const EnumName<RequestKind>> enumNames(RequestKind) {
    return kKindNames;
}

// Returns whatever the prefix says, up to 4 GiB less one byte; holding it to kMaxRequestBytes or
// kMaxAnswerBytes is the caller's part.
uint32_t frameLength(const unsigned char prefix[4]) {
    return uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 | uint32_t(prefix[3]) << 24;
}

std::string encodeRequest(const ImageRequest& request) {
    std::string body;
    body.push_back(static_cast<char>(request.kind));
    putU32(body, request.maxPixel);
    // decodeRequest reads these two under the same condition and in the same order; a mismatch
    // would turn limit bytes into path bytes.
    if (isTextRequest(request.kind)) {
        putU32(body, request.maxPages);
        putU32(body, request.maxBytes);
    }
    // The path carries no length of its own, so it must come last. A decode of "/a.jpg" has a body
    // of 1 + 4 + 6 = 11 bytes.
    body += request.path;
    return framed(body);
}

std::string encodeAnswer(const ImageAnswer& answer) {
    std::string body;
    body.push_back(static_cast<char>(answer.status));
    if (answer.metadata) {
        const auto& m = *answer.metadata;
        putFieldI64(body, Tag::width, m.width);
        putFieldI64(body, Tag::height, m.height);
        if (m.dateTimeOriginal) putField(body, Tag::dateTimeOriginal, *m.dateTimeOriginal);
        if (m.dateTimeDigitized) putField(body, Tag::dateTimeDigitized, *m.dateTimeDigitized);
        if (m.dateTime) putField(body, Tag::dateTime, *m.dateTime);
    }
    if (answer.pixels) {
        const auto& p = *answer.pixels;
        std::string block;
        block.reserve(8 + p.rgba.size());
        putU32(block, p.width);
        putU32(block, p.height);
        block.append(reinterpret_cast<const char*>(p.rgba.data()), p.rgba.size());
        putField(body, Tag::pixels, block);
    }
    if (answer.text) putField(body, Tag::text, *answer.text);
    return framed(body);
}

std::optional<ImageRequest> decodeRequest(std::string_view body) {
    Reader in(body);
    const auto kind = in.u8();
    const auto maxPixel = in.u32();
    if (!kind || !maxPixel) return std::nullopt;
    ImageRequest request;
    bool known = false;
    for (const auto& entry : kKindNames) {
        // The raw byte is matched before it becomes a RequestKind, so request.kind holds only
        // listed values.
        if (static_cast<uint8_t>(entry.value) != *kind) continue;
        request.kind = entry.value;
        known = true;
    }
    if (!known) return std::nullopt;
    request.maxPixel = *maxPixel;
    // Other kinds carry maxPixel too, but unchecked, so a metadata request may leave it at 0.
    if (isPictureRequest(request.kind) && (request.maxPixel < 1 || request.maxPixel > kMaxDecodePixel))
        return std::nullopt;
    if (isTextRequest(request.kind)) {
        const auto maxPages = in.u32();
        const auto maxBytes = in.u32();
        // maxPages has no range here: pdfText caps it at the document's page count, and 0 yields
        // an empty text.
        if (!maxPages || !maxBytes || *maxBytes < 1 || *maxBytes > kMaxTextBytes) return std::nullopt;
        request.maxPages = *maxPages;
        request.maxBytes = *maxBytes;
    }
    request.path = std::string(in.rest());
    // A NUL byte would end the path early in calls that take C strings, naming a different file.
    if (request.path.empty() || request.path.find('\0') != std::string::npos) return std::nullopt;
    return request;
}

std::optional<ImageAnswer> decodeAnswer(std::string_view body, const ImageRequest& request) {
    Reader in(body);
    const auto status = in.u8();
    // The higher statuses (crashed, timedOut, cancelled) are the parent's own findings, so a
    // helper that sends one is refused.
    if (!status || *status > static_cast<uint8_t>(AnswerStatus::unreadable)) return std::nullopt;
    ImageAnswer answer;
    answer.status = static_cast<AnswerStatus>(*status);
    ImageMetadata metadata;
    bool sawWidth = false, sawHeight = false;
    while (!in.empty()) {
        const auto tag = in.u8();
        const auto length = in.u32();
        if (!tag || !length) return std::nullopt;
        // The claimed length is compared with the bytes left before anything is copied, so a huge
        // value fails without an allocation.
        const auto bytes = in.take(*length);
        if (!bytes) return std::nullopt;
        switch (*tag) {
        case Tag::width:
        case Tag::height: {
            const auto value = i64Of(*bytes);
            // A repeated field is not an error; the last one wins.
            if (!value || *value < 1) return std::nullopt;
            (*tag == Tag::width ? metadata.width : metadata.height) = *value;
            (*tag == Tag::width ? sawWidth : sawHeight) = true;
            break;
        }
        case Tag::dateTimeOriginal: metadata.dateTimeOriginal = std::string(*bytes); break;
        case Tag::dateTimeDigitized: metadata.dateTimeDigitized = std::string(*bytes); break;
        case Tag::dateTime: metadata.dateTime = std::string(*bytes); break;
        case Tag::pixels: {
            if (!isPictureRequest(request.kind)) return std::nullopt;
            auto pixels = pixelsOf(*bytes, request.maxPixel);
            if (!pixels) return std::nullopt;
            answer.pixels = std::move(*pixels);
            break;
        }
        case Tag::text:
            // The size is held to this request's own maxBytes, not just to the general
            // kMaxTextBytes.
            if (!isTextRequest(request.kind) || bytes->size() > request.maxBytes) return std::nullopt;
            answer.text = std::string(*bytes);
            break;
        default: break; // a field of a later version
        }
    }
    // One side without the other is malformed. With neither, metadata stays empty and date fields
    // that did arrive are dropped.
    if (sawWidth != sawHeight) return std::nullopt;
    if (sawWidth) answer.metadata = std::move(metadata);
    if (answer.ok()) {
        if (request.kind == RequestKind::metadata && !answer.metadata) return std::nullopt;
        if (isPictureRequest(request.kind) && !answer.pixels) return std::nullopt;
        if (isTextRequest(request.kind) && !answer.text) return std::nullopt;
    } else {
        // Fields of a failed answer are discarded, though a malformed one among them has already
        // refused the whole answer above.
        answer.metadata.reset();
        answer.pixels.reset();
        answer.text.reset();
    }
    return answer;
}

} // namespace orvel::platform::imaging
