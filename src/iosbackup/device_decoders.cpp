/*
 * Turns raw device values into dates and text, and gives nothing when they cannot be read. The
 * date functions move seconds counted from 2001 to 1970 and split them into calendar fields with
 * integer arithmetic. TypedStream::text finds a string class name in an archive and reads the
 * length-prefixed string behind it. NoteBody::text unpacks gzip data and descends through three
 * nested protocol buffer fields; both text functions clean the result with sanitizeUtf8.
 */
#include "iosbackup/device_decoders.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace orvel::iosbackup {

namespace AppleDates {

std::optional<platform::TimePoint> fromApple(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds == 0) return std::nullopt;
    const double unix = *seconds + epochOffset;
    // The upper bound is the start of 2100, itself excluded. An input of 86400 becomes 978393600,
    // which is 2001-01-02.
    if (!(unix > 0 && unix < 4'102'444'800.0)) return std::nullopt;
    return platform::TimePoint(
        std::chrono::duration_cast<platform::TimePoint::duration>(std::chrono::duration<double>(unix)));
}

std::optional<platform::TimePoint> message(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value == 0) return std::nullopt;
    double seconds = *value;
    // 1e11 seconds is over 3000 years, so anything larger is taken as nanoseconds: 7e17 becomes
    // 7e8 seconds, in 2023.
    if (std::fabs(seconds) > 1e11) seconds /= 1e9;
    return fromApple(seconds);
}

CivilDate utcFields(int64_t unixSeconds) {
    int64_t days = unixSeconds / 86400;
    int64_t rest = unixSeconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step back: -1 gives day 0 and
    // rest -1, corrected to day -1 and 86399, or 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a proleptic Gregorian date (the civil-from-days rule).
    const int64_t z = days + 719468;
    // An era is 400 years, or 146097 days. Taking off 146096 first makes the division round down
    // for negative days.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years here start in March, which puts the leap day last; mp 0 is March and 11 is February.
    // Day 0 of 1970 has doy 306 and mp 10, giving day 1 of month 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the year that began the March before, so they get one
    // more: 369 + 1600 + 1 is 1970.
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

std::optional<CivilDate> birthday(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds == 0) return std::nullopt;
    // Rounding down keeps half a second before midnight on the earlier day; the cast alone would
    // move -0.5 to 0. The range test that follows also keeps the cast within int64_t.
    const double unix = std::floor(*seconds + epochOffset);
    // Years 1 to 9999 lie well inside ±3e11 seconds.
    if (!(unix > -7e10 && unix < 3e11)) return std::nullopt;
    CivilDate date = utcFields(int64_t(unix));
    if (date.year < 1 || date.year > 9999) return std::nullopt;
    return date;
}

std::string isoDay(const CivilDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
    return text;
}

} // namespace AppleDates

namespace TypedStream {

std::optional<size_t> find(ByteView pattern, ByteView bytes, size_t from) {
    // The pattern is known to fit before the subtraction, which would wrap otherwise.
    if (pattern.empty() || pattern.size() > bytes.size() || from > bytes.size() - pattern.size()) return std::nullopt;
    const size_t at = bytes.find(pattern, from);
    if (at == ByteView::npos) return std::nullopt;
    return at;
}

std::optional<std::string> text(ByteView b) {
    if (b.size() < 16) return std::nullopt;
    if (!find("streamtyped", b, 0)) return std::nullopt;
    std::optional<size_t> end;
    // Neither name contains the other, so both are searched and the one that ends first wins.
    for (ByteView name : {ByteView("NSString"), ByteView("NSMutableString")})
        if (auto at = find(name, b, 0)) {
            const size_t candidate = *at + name.size();
            if (!end || candidate < *end) end = candidate;
        }
    if (!end) return std::nullopt;
    const auto plus = find("+", b, *end);
    // The plus sign introduces the string's bytes; one further than 8 bytes from the class name is
    // taken to belong to something else.
    if (!plus || *plus - *end > 8) return std::nullopt;
    const size_t p = *plus;
    if (p + 1 >= b.size()) return std::nullopt;
    const auto byte = [&](size_t i) { return uint64_t(static_cast<uint8_t>(b[i])); };
    const uint8_t marker = static_cast<uint8_t>(b[p + 1]);
    uint64_t length = 0;
    size_t start = 0;
    // Lengths below 0x80 sit in the marker itself. 0x81 is followed by two little-endian bytes and
    // 0x82 by four: 81 2C 01 means 300 bytes, starting at p + 4.
    if (marker == 0x81) {
        if (p + 4 > b.size()) return std::nullopt;
        length = byte(p + 2) | byte(p + 3) << 8;
        start = p + 4;
    } else if (marker == 0x82) {
        if (p + 6 > b.size()) return std::nullopt;
        length = byte(p + 2) | byte(p + 3) << 8 | byte(p + 4) << 16 | byte(p + 5) << 24;
        start = p + 6;
        if (length > 0x400000) return std::nullopt;
    } else if (marker & 0x80) {
        return std::nullopt;
    } else {
        length = marker;
        start = p + 2;
    }
    // Comparing with what is left, after start is known to be in range, avoids a sum that could
    // overflow.
    if (start > b.size() || length > b.size() - start) return std::nullopt;
    return platform::Text::sanitizeUtf8(b.substr(start, size_t(length)));
}

} // namespace TypedStream

namespace NoteBody {

std::optional<std::string> inflate(ByteView deflated) {
    z_stream stream{};
    // Negative window bits mean raw deflate data without a header, which is what gunzip passes on.
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = uInt(deflated.size());
    std::string out;
    std::vector<char> chunk(65536);
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        // Z_FINISH with a full output chunk reports Z_BUF_ERROR although more is to come, so that
        // code ends the loop only when nothing was produced.
        const int rc = ::inflate(&stream, Z_FINISH);
        const size_t produced = chunk.size() - stream.avail_out;
        out.append(chunk.data(), produced);
        // Tested after every chunk, so memory stops growing at most one chunk past the limit.
        if (out.size() > maxInflated) return std::nullopt;
        if (rc == Z_STREAM_END) return out;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
        if (produced == 0 && stream.avail_in == 0) return std::nullopt; // truncated
        if (produced == 0 && rc == Z_BUF_ERROR) return std::nullopt;    // no way forward
    }
}

std::optional<std::string> gunzip(ByteView b) {
    // A ten-byte header, an eight-byte trailer and at least one byte of data.
    if (b.size() < 19) return std::nullopt;
    const auto u = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
    if (u(0) != 0x1F || u(1) != 0x8B || u(2) != 8) return std::nullopt;
    const uint8_t flags = u(3);
    size_t start = 10;
    if (flags & 0x04) start = 12 + (size_t(u(10)) | size_t(u(11)) << 8);
    // The file name comes before the comment, and each ends in a zero byte. If that is missing,
    // start lands past the end and the check below refuses the data.
    for (uint8_t flag : {uint8_t(0x08), uint8_t(0x10)})
        if (flags & flag) {
            const size_t zero = start < b.size() ? b.find('\0', start) : ByteView::npos;
            start = zero == ByteView::npos ? b.size() : zero;
            start += 1;
        }
    if (flags & 0x02) start += 2;
    if (start >= b.size() - 8) return std::nullopt;
    // The last eight bytes, checksum and size, are cut off without being compared.
    return inflate(b.substr(start, b.size() - 8 - start));
}

namespace {

// Seven bits per byte, lowest first, with the high bit meaning more follow: AC 02 is 44 + 256 =
// 300. i moves past the bytes read, even on failure.
std::optional<uint64_t> varint(ByteView b, size_t& i) {
    uint64_t value = 0;
    for (int n = 0; n < 10; ++n) {
        if (i >= b.size()) return std::nullopt;
        const uint8_t byte = static_cast<uint8_t>(b[i++]);
        if (n < 10 && 7 * n < 64) value |= uint64_t(byte & 0x7F) << (7 * n);
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> child(ByteView b, uint64_t field) {
    size_t i = 0;
    while (i < b.size()) {
        const auto key = varint(b, i);
        // The key is the field number times 8 plus the wire type, so one below 8 would be field 0,
        // which is invalid. 0x12 is field 2, type 2.
        if (!key || *key < 8) return std::nullopt;
        switch (*key & 7) {
        case 0:
            if (!varint(b, i)) return std::nullopt;
            break;
        case 1:
            if (b.size() - i < 8) return std::nullopt;
            i += 8;
            break;
        case 2: {
            const auto length = varint(b, i);
            if (!length || b.size() - i < *length) return std::nullopt;
            // Returns the first match; a field with this number but another wire type is skipped
            // like the rest.
            if ((*key >> 3) == field) return std::string(b.substr(i, size_t(*length)));
            i += size_t(*length);
            break;
        }
        case 5:
            if (b.size() - i < 4) return std::nullopt;
            i += 4;
            break;
        default: return std::nullopt;
        }
        if (i >= b.size()) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> text(ByteView data) {
    auto body = gunzip(data);
    if (!body) return std::nullopt;
    auto document = child(*body, 2);
    if (!document) return std::nullopt;
    auto note = child(*document, 3);
    if (!note) return std::nullopt;
    auto text = child(*note, 2);
    if (!text) return std::nullopt;
    return platform::Text::sanitizeUtf8(*text);
}

} // namespace NoteBody

} // namespace orvel::iosbackup
