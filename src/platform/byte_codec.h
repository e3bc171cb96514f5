#pragma once
// Strict hex and Base64 for bytes that come from outside: a text either decodes
// whole or not at all, so a damaged field is never half read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// Pairs of hex digits (either case); an odd length or any other character
// refuses the whole text. The empty text is no bytes.
std::optional<std::vector<uint8_t>> decodeHex(std::string_view text);
// Two lower-case digits per byte.
std::string encodeHex(const uint8_t* bytes, size_t size);
inline std::string encodeHex(const std::vector<uint8_t>& bytes) {
    return encodeHex(bytes.data(), bytes.size());
}

enum class Base64Alphabet {
    standard, // RFC 4648 section 4: "+" and "/"
    url,      // RFC 4648 section 5: "-" and "_"
};
enum class Base64Padding {
    required, // length a multiple of four, "=" filling the last group
    none,     // no "=" at all (URL tokens, some embeddings)
};

// Refuses line breaks, spaces and every character outside the alphabet, "="
// anywhere but at the end, and a length no group fits. Unused low bits of the
// last group are ignored, as common decoders do.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text,
                                                 Base64Alphabet alphabet = Base64Alphabet::standard,
                                                 Base64Padding padding = Base64Padding::required);
std::string encodeBase64(const uint8_t* bytes, size_t size, Base64Alphabet alphabet = Base64Alphabet::standard,
                         Base64Padding padding = Base64Padding::required);
inline std::string encodeBase64(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::standard,
                                Base64Padding padding = Base64Padding::required) {
    return encodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), alphabet, padding);
}

} // namespace orvel::platform
