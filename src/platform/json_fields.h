#pragma once
// Reading fields of a stored JSON object. Strict readers (require*) answer
// false when the field is missing or of the wrong type, so the caller can call
// the whole record undecodable. Forgiving readers (optional*) answer nothing
// for a field that is missing, null or of the wrong type, so the caller keeps
// its default.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvel::platform {

// A JSON number that is a whole value Int can hold: 7 and 7.0 yes; 7.5, a
// number beyond Int's range, infinity and anything not a number no.
template <std::signed_integral Int>
std::optional<Int> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) return std::nullopt;
        return static_cast<Int>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // Both bounds are powers of two and exact as doubles; max + 1 is excluded.
        const double low = static_cast<double>(std::numeric_limits<Int>::min());
        if (!std::isfinite(v) || std::trunc(v) != v || v < low || v >= -low) return std::nullopt;
        return static_cast<Int>(v);
    }
    return std::nullopt;
}

// A count read forgivingly: any number truncated toward zero, negatives and
// anything not a number 0, numbers beyond int64 the largest int64.
int64_t forgivingCount(const nlohmann::json& object, const char* key);

// The member, or null when it is missing or null.
const nlohmann::json* presentField(const nlohmann::json& object, const char* key);

bool requireText(const nlohmann::json& object, const char* key, std::string& out);
bool requireBool(const nlohmann::json& object, const char* key, bool& out);
template <std::signed_integral Int>
bool requireWhole(const nlohmann::json& object, const char* key, Int& out) {
    auto found = object.find(key);
    if (found == object.end()) return false;
    auto value = wholeNumber<Int>(*found);
    if (!value) return false;
    out = *value;
    return true;
}
// Missing or null is none; any other type than text is false.
bool requireOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out);

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
template <std::signed_integral Int>
std::optional<Int> optionalWhole(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentField(object, key);
    return value ? wholeNumber<Int>(*value) : std::nullopt;
}

// Deepest nesting of arrays and objects a store reader accepts and the writer writes.
inline constexpr int kMaxJsonDepth = 256;

// Parses a store file's bytes. None for text that is not JSON or nests deeper
// than kMaxJsonDepth; the depth is checked before anything is built.
std::optional<nlohmann::json> parseStoreJson(std::string_view bytes);

} // namespace orvel::platform
