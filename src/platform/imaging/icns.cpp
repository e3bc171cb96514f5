/*
 * Picks one picture out of an icon container held in memory. The container is first cut into typed
 * elements, with each length checked against the bytes that are left; those with a known side and
 * packing become candidates, which are sorted by how well they suit the wanted size. The first
 * candidate that is a PNG or unpacks into RGBA is the answer. Until then everything is a view into
 * the caller's bytes, which must stay in place during the call.
 */
#include "platform/imaging/icns.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvel::platform::imaging {

namespace {

constexpr size_t kMaxElements = 4096;
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// The caller must have made sure that four bytes exist at `at`. The cast to uint8_t keeps bytes
// from 0x80 up from being sign-extended; 00 00 01 00 gives 256.
uint32_t be32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

enum class Packing { png, argb, rgb };

struct Element {
    std::string_view type;
    std::string_view data;
};

struct Candidate {
    uint32_t side;
    Packing packing;
    std::string_view data;
    std::string_view mask; // rgb only; empty: opaque
};

// The sides the element types name; the packing is read from the data.
uint32_t sideOf(std::string_view type) {
    static constexpr std::pair<std::string_view, uint32_t> sides[] = {
        {"icp4", 16},   {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
        {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}, {"ic04", 16},
        {"ic05", 32},   {"is32", 16}, {"il32", 32}, {"ih32", 48},  {"it32", 128},
    };
    for (const auto& [name, side] : sides)
        if (name == type) return side;
    // Zero marks a type that is no picture by itself, such as a mask, and readIcns skips it.
    return 0;
}

std::string_view maskTypeOf(std::string_view type) {
    if (type == "is32") return "s8mk";
    if (type == "il32") return "l8mk";
    if (type == "ih32") return "h8mk";
    if (type == "it32") return "t8mk";
    return {};
}

std::optional<std::vector<Element>> elementsOf(std::string_view bytes) {
    if (!isIcns(bytes)) return std::nullopt;
    const size_t declared = be32(bytes, 4);
    // The declared length counts the 8-byte header too. Bytes after it are cut off and play no
    // part.
    if (declared < 8 || declared > bytes.size()) return std::nullopt;
    bytes = bytes.substr(0, declared);
    std::vector<Element> elements;
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        if (elements.size() == kMaxElements) return std::nullopt;
        const size_t length = be32(bytes, at + 4);
        // An element's length includes its own 8-byte header. The lower bound moves `at` forward
        // each round, so the loop ends, and comparing with what is left avoids a sum that could
        // overflow.
        if (length < 8 || length > bytes.size() - at) return std::nullopt;
        elements.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length - 8)});
        at += length;
    }
    return elements;
}

// Apple's packing of one plane: a byte below 0x80 is followed by that many
// plus one literal bytes; one at or above repeats the next byte (n - 125) times.
bool unpackPlane(std::string_view in, size_t& at, uint8_t* out, size_t count) {
    // `at` is carried from plane to plane: it stops just behind this plane's records, where the
    // next call starts.
    size_t written = 0;
    while (written < count) {
        if (at >= in.size()) return false;
        const uint8_t n = uint8_t(in[at++]);
        if (n & 0x80) {
            // 0x80 gives a run of 3 and 0xFF the longest, 130.
            const size_t run = size_t(n) - 125;
            if (at >= in.size() || run > count - written) return false;
            const uint8_t value = uint8_t(in[at++]);
            // The planes are stored one after another but the output is interleaved, so each value
            // lands four bytes after the last one.
            for (size_t i = 0; i < run; ++i) out[4 * (written + i)] = value;
            written += run;
        } else {
            const size_t run = size_t(n) + 1;
            if (run > in.size() - at || run > count - written) return false;
            for (size_t i = 0; i < run; ++i) out[4 * (written + i)] = uint8_t(in[at + i]);
            at += run;
            written += run;
        }
    }
    return true;
}

// A packed record gives at most 130 pixels for two bytes (a run of 130 of one
// value), so fewer bytes than that cannot hold the planes.
bool canHoldPlanes(std::string_view data, size_t count, size_t planes) {
    // A 128-pixel side has 16384 pixels and needs 127 records a plane, so three planes need at
    // least 762 bytes.
    return data.size() / 2 / planes >= (count + 129) / 130;
}

std::optional<Pixels> unpack(const Candidate& candidate) {
    const size_t count = size_t(candidate.side) * candidate.side;
    // Refused before the picture's memory is taken: thousands of tiny elements
    // naming 1024-pixel planes would each cost 4 MiB otherwise.
    if (!canHoldPlanes(candidate.data, count, candidate.packing == Packing::argb ? 4 : 3)) return std::nullopt;
    // Alpha starts at 255, which leaves an RGB picture without a mask opaque.
    Pixels pixels{candidate.side, candidate.side, std::vector<uint8_t>(count * 4, 255)};
    uint8_t* rgba = pixels.rgba.data();
    std::string_view data = candidate.data;
    size_t at = 0;
    if (candidate.packing == Packing::argb) {
        at = 4; // "ARGB"
        // The alpha plane comes first in the data but goes to the fourth byte of each pixel.
        if (!unpackPlane(data, at, rgba + 3, count)) return std::nullopt;
        for (int channel = 0; channel < 3; ++channel)
            if (!unpackPlane(data, at, rgba + channel, count)) return std::nullopt;
        return pixels;
    }
    if (data.size() >= 4 && candidate.side == 128 && be32(data, 0) == 0) at = 4; // it32's leading zeros
    for (int channel = 0; channel < 3; ++channel)
        if (!unpackPlane(data, at, rgba + channel, count)) return std::nullopt;
    // A mask holds one byte for each pixel; one of another size is ignored and the picture stays
    // opaque.
    if (candidate.mask.size() == count)
        for (size_t i = 0; i < count; ++i) rgba[4 * i + 3] = uint8_t(candidate.mask[i]);
    return pixels;
}

} // namespace

bool isIcns(std::string_view bytes) {
    return bytes.size() >= 8 && bytes.substr(0, 4) == "icns";
}

std::optional<IcnsPicture> readIcns(std::string_view bytes, uint32_t maxPixel) {
    const auto elements = elementsOf(bytes);
    if (!elements) return std::nullopt;
    std::vector<Candidate> candidates;
    for (const auto& element : *elements) {
        const uint32_t side = sideOf(element.type);
        if (side == 0) continue;
        if (element.data.starts_with(kPngSignature)) {
            candidates.push_back({side, Packing::png, element.data, {}});
        } else if (element.data.starts_with("ARGB")) {
            candidates.push_back({side, Packing::argb, element.data, {}});
        } else if (const auto maskType = maskTypeOf(element.type); !maskType.empty()) {
            std::string_view mask;
            // The mask may stand before or after its picture, so the whole list is searched; with
            // duplicates the last one counts.
            for (const auto& other : *elements)
                if (other.type == maskType) mask = other.data;
            candidates.push_back({side, Packing::rgb, element.data, mask});
        }
        // JPEG 2000 and unknown packings are left out.
    }
    // The smallest at least maxPixel, then larger ones down; PNG first among equals.
    std::stable_sort(candidates.begin(), candidates.end(), [maxPixel](const Candidate& a, const Candidate& b) {
        // With maxPixel 100, sides 16, 32, 128 and 256 come out as 128, 256, 32, 16. Candidates
        // that tie on side and packing rank keep their order in the file.
        const bool bigA = a.side >= maxPixel, bigB = b.side >= maxPixel;
        if (bigA != bigB) return bigA;
        if (a.side != b.side) return bigA ? a.side < b.side : a.side > b.side;
        return a.packing == Packing::png && b.packing != Packing::png;
    });
    for (const auto& candidate : candidates) {
        // A PNG is handed over undecoded, so only a packed picture can give way to the next
        // candidate here.
        if (candidate.packing == Packing::png) return IcnsPicture{candidate.side, std::string(candidate.data), {}};
        if (auto pixels = unpack(candidate)) return IcnsPicture{candidate.side, {}, std::move(*pixels)};
    }
    return std::nullopt;
}

} // namespace orvel::platform::imaging
