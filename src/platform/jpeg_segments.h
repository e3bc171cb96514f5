#pragma once
// The header segments of a JPEG, walked by their lengths up to the image
// data, without decoding anything. One walker for every reader that looks into
// a JPEG's headers (its frame size, whether it has an APP1 block at all).
#include <cstdint>

namespace orvel::platform {

struct JpegSegment {
    uint8_t marker = 0; // the byte after 0xFF
    int64_t at = 0;     // offset of the marker's 0xFF
    int length = 0;     // the length field, counting itself; 0 for a marker that has none (RSTn, TEM, SOI)
};

enum class JpegWalkEnd {
    stopped,   // the visitor asked to stop
    imageData, // start of scan or end of image reached
    broken,    // a byte that is no marker, a length under 2, a failed read, the end of the bytes or too many segments
};

// Walks from just after the SOI marker (the caller checks the first two
// bytes). `readAt(offset, into, count)` fills `into` or returns false;
// `visit(segment)` returns false to stop. Fill bytes (0xFF 0xFF) are skipped.
template <class ReadAt, class Visit>
JpegWalkEnd walkJpegSegments(ReadAt&& readAt, int64_t size, Visit&& visit, int maxSegments = 4096) {
    int64_t at = 2;
    for (int segments = 0; segments < maxSegments && at + 4 <= size; ++segments) {
        uint8_t marker[2];
        if (!readAt(at, marker, 2) || marker[0] != 0xFF) return JpegWalkEnd::broken;
        if (marker[1] == 0xFF) {
            ++at;
            continue;
        }
        const uint8_t m = marker[1];
        if (m == 0xD9 || m == 0xDA) return JpegWalkEnd::imageData;
        JpegSegment segment{m, at, 0};
        if (m != 0x01 && !(m >= 0xD0 && m <= 0xD8)) {
            uint8_t length[2];
            if (!readAt(at + 2, length, 2)) return JpegWalkEnd::broken;
            segment.length = length[0] << 8 | length[1];
            if (segment.length < 2) return JpegWalkEnd::broken;
        }
        if (!visit(segment)) return JpegWalkEnd::stopped;
        at += 2 + segment.length;
    }
    return JpegWalkEnd::broken;
}

} // namespace orvel::platform
