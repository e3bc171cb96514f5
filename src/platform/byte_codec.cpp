/*
 * Turns bytes into hex or Base64 text and back. The decoders fill a local vector and give it up at
 * the first character or length that does not fit, so no partial result reaches the caller. Both
 * Base64 directions draw on the same 64-character strings, the decoder through a reverse table, so
 * they cannot disagree about an alphabet.
 */
#include "platform/byte_codec.h"

#include <array>

namespace orvel::platform {

namespace {

// Callers must test for -1 before they shift the value into a byte.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* alphabetChars(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                           : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Maps a byte to its six-bit value, or to -1 outside the alphabet, which includes "=". The cast to
// uint8_t keeps a char above 127 from becoming a negative index.
std::array<int8_t, 256> decodeTable(Base64Alphabet alphabet) {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    const char* chars = alphabetChars(alphabet);
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(chars[i])] = static_cast<int8_t>(i);
    return table;
}

} // namespace

std::optional<std::vector<uint8_t>> decodeHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

std::string encodeHex(const uint8_t* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text, Base64Alphabet alphabet,
                                                 Base64Padding padding) {
    // Each table is built once, on the first call; C++ makes that initialisation safe between
    // threads.
    static const std::array<int8_t, 256> standardTable = decodeTable(Base64Alphabet::standard);
    static const std::array<int8_t, 256> urlTable = decodeTable(Base64Alphabet::url);
    const auto& table = alphabet == Base64Alphabet::url ? urlTable : standardTable;

    size_t dataLength = text.size();
    if (padding == Base64Padding::required) {
        if (text.size() % 4 != 0) return std::nullopt;
        // At most two "=" come off the end. A third stays in the data, where the table refuses it.
        size_t pads = 0;
        while (pads < 2 && pads < dataLength && text[dataLength - 1 - pads] == '=') ++pads;
        dataLength -= pads;
    }
    // One leftover character carries only six bits, never a whole byte.
    if (dataLength % 4 == 1) return std::nullopt;

    std::vector<uint8_t> out;
    out.reserve(dataLength / 4 * 3 + 2);
    uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < dataLength; ++i) {
        const int8_t value = table[static_cast<uint8_t>(text[i])];
        if (value < 0) return std::nullopt;
        // "TWE=" runs so: T and W (19, 22) make 1238 in 12 bits, which yields 1238 >> 4 = 77 and
        // keeps 6. E (4) then makes 388 in 10 bits, which yields 388 >> 2 = 97 and leaves two
        // unused bits.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
            // Drops the bits already written, so the accumulator never grows past ten bits.
            accumulator &= (1u << bits) - 1;
        }
    }
    if (padding == Base64Padding::required && text.size() - dataLength != (4 - dataLength % 4) % 4) return std::nullopt;
    return out;
}

std::string encodeBase64(const uint8_t* bytes, size_t size, Base64Alphabet alphabet, Base64Padding padding) {
    const char* chars = alphabetChars(alphabet);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out.push_back(chars[group >> 18]);
        out.push_back(chars[(group >> 12) & 63]);
        out.push_back(chars[(group >> 6) & 63]);
        out.push_back(chars[group & 63]);
    }
    const size_t rest = size - i;
    if (rest > 0) {
        // Absent bytes count as zero bits. The single byte 0x4D gives the values 19 and 16, so
        // "TQ" and then "==" when padding is required.
        const uint32_t group = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out.push_back(chars[group >> 18]);
        out.push_back(chars[(group >> 12) & 63]);
        if (rest == 2) out.push_back(chars[(group >> 6) & 63]);
        if (padding == Base64Padding::required) out.append(rest == 1 ? "==" : "=");
    }
    return out;
}

} // namespace orvel::platform
