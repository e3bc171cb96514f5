#pragma once
// Reading fields of a stored JSON object. Strict readers (require*) answer
// false when the field is missing or of the wrong type, so the caller can call
// the whole record undecodable; FieldReader does the same by throwing the
// store's own error. Forgiving readers (optional*) answer nothing for a field
// that is missing, null or of the wrong type, so the caller keeps its default.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.h"
#include "platform/iso_time.h"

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

// The stricter rule, for a stored format that never writes a fraction point
// and refuses one: an integer as written, 7 yes, 7.0 no.
template <std::signed_integral Int>
std::optional<Int> integerNumber(const nlohmann::json& value) {
    if (value.is_number_float()) return std::nullopt;
    return wholeNumber<Int>(value);
}

// A count read forgivingly: any number truncated toward zero, negatives and
// anything not a number 0, numbers beyond int64 the largest int64.
int64_t forgivingCount(const nlohmann::json& object, const char* key);

// The member, or null when it is missing or null.
const nlohmann::json* presentField(const nlohmann::json& object, const char* key);

bool requireText(const nlohmann::json& object, const char* key, std::string& out);
bool requireBool(const nlohmann::json& object, const char* key, bool& out);
bool requireNumber(const nlohmann::json& object, const char* key, double& out);
// An array whose every element is text: the member `key`, or the value itself.
bool requireTexts(const nlohmann::json& object, const char* key, std::vector<std::string>& out);
bool requireTexts(const nlohmann::json& value, std::vector<std::string>& out);
// An array whose every element is a number.
bool requireNumbers(const nlohmann::json& object, const char* key, std::vector<double>& out);
// Text that parseIso reads.
bool requireDate(const nlohmann::json& object, const char* key, TimePoint& out,
                 IsoFraction fraction = IsoFraction::optional);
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
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key);
template <std::signed_integral Int>
std::optional<Int> optionalWhole(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentField(object, key);
    return value ? wholeNumber<Int>(*value) : std::nullopt;
}

// Why FieldReader refused a field.
enum class FieldFault {
    missing,    // no member of that name
    notText,    // not a string
    notBool,    // not true or false
    notNumber,  // not a number
    notWhole,   // a number that breaks the whole-number rule asked for
    outOfRange, // a whole number the type cannot hold
    notList,    // not an array, or an element of the wrong type
    notObject,  // not an object
    unknown,    // of the right type, but no value the field can take (a case name, a date)
};

// Strict readers that throw, for a record that is undecodable as a whole when
// one field is off. Each refusal calls fail(what, fault), which must throw the
// store's own error; `what` is the key, or the caller's name for a value read
// on its own (the as… forms). Members that are null count as present except
// in the optional… forms, where missing and null are both none.
template <class Fail>
class FieldReader {
public:
    explicit FieldReader(Fail fail) : fail_(std::move(fail)) {}

    const nlohmann::json& member(const nlohmann::json& object, const char* key) const {
        auto found = object.find(key);
        if (found == object.end()) refuse(key, FieldFault::missing);
        return *found;
    }

    std::string asText(const nlohmann::json& value, const char* what) const {
        if (!value.is_string()) refuse(what, FieldFault::notText);
        return value.get<std::string>();
    }
    bool asBool(const nlohmann::json& value, const char* what) const {
        if (!value.is_boolean()) refuse(what, FieldFault::notBool);
        return value.get<bool>();
    }
    double asNumber(const nlohmann::json& value, const char* what) const {
        if (!value.is_number()) refuse(what, FieldFault::notNumber);
        return value.get<double>();
    }
    // wholeNumber's rule.
    template <std::signed_integral Int>
    Int asWhole(const nlohmann::json& value, const char* what) const {
        if (auto number = wholeNumber<Int>(value)) return *number;
        refuse(what, numberFault(value, false));
    }
    // integerNumber's stricter rule.
    template <std::signed_integral Int>
    Int asInteger(const nlohmann::json& value, const char* what) const {
        if (auto number = integerNumber<Int>(value)) return *number;
        refuse(what, numberFault(value, true));
    }
    const nlohmann::json& asList(const nlohmann::json& value, const char* what) const {
        if (!value.is_array()) refuse(what, FieldFault::notList);
        return value;
    }
    const nlohmann::json& asObject(const nlohmann::json& value, const char* what) const {
        if (!value.is_object()) refuse(what, FieldFault::notObject);
        return value;
    }
    std::vector<std::string> asTexts(const nlohmann::json& value, const char* what) const {
        std::vector<std::string> out;
        for (const nlohmann::json& item : asList(value, what)) {
            if (!item.is_string()) refuse(what, FieldFault::notList);
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    template <class E>
    E asCase(const nlohmann::json& value, const char* what) const {
        auto parsed = fromRaw<E>(asText(value, what));
        if (!parsed) refuse(what, FieldFault::unknown);
        return *parsed;
    }
    TimePoint asDate(const nlohmann::json& value, const char* what, IsoFraction fraction) const {
        auto parsed = parseIso(asText(value, what), fraction);
        if (!parsed) refuse(what, FieldFault::unknown);
        return *parsed;
    }

    std::string text(const nlohmann::json& object, const char* key) const { return asText(member(object, key), key); }
    bool boolean(const nlohmann::json& object, const char* key) const { return asBool(member(object, key), key); }
    double number(const nlohmann::json& object, const char* key) const { return asNumber(member(object, key), key); }
    template <std::signed_integral Int>
    Int whole(const nlohmann::json& object, const char* key) const {
        return asWhole<Int>(member(object, key), key);
    }
    template <std::signed_integral Int>
    Int integer(const nlohmann::json& object, const char* key) const {
        return asInteger<Int>(member(object, key), key);
    }
    std::vector<std::string> texts(const nlohmann::json& object, const char* key) const {
        return asTexts(member(object, key), key);
    }
    template <class E>
    E oneOf(const nlohmann::json& object, const char* key) const {
        return asCase<E>(member(object, key), key);
    }
    TimePoint date(const nlohmann::json& object, const char* key, IsoFraction fraction) const {
        return asDate(member(object, key), key, fraction);
    }

    std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) const {
        return optional(object, key, [&](const nlohmann::json& value) { return asText(value, key); });
    }
    std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) const {
        return optional(object, key, [&](const nlohmann::json& value) { return asBool(value, key); });
    }
    template <std::signed_integral Int>
    std::optional<Int> optionalInteger(const nlohmann::json& object, const char* key) const {
        return optional(object, key, [&](const nlohmann::json& value) { return asInteger<Int>(value, key); });
    }
    template <class E>
    std::optional<E> optionalCase(const nlohmann::json& object, const char* key) const {
        return optional(object, key, [&](const nlohmann::json& value) { return asCase<E>(value, key); });
    }
    std::optional<TimePoint> optionalDate(const nlohmann::json& object, const char* key, IsoFraction fraction) const {
        return optional(object, key, [&](const nlohmann::json& value) { return asDate(value, key, fraction); });
    }

    // Hands the failure on, for a refusal the caller finds itself.
    [[noreturn]] void refuse(const char* what, FieldFault fault) const {
        fail_(what, fault);
        // A failure handler that returns is a fault of the caller's; stop rather than read on.
        std::abort();
    }

private:
    template <class Read>
    auto optional(const nlohmann::json& object, const char* key, Read read) const
        -> std::optional<decltype(read(object))> {
        const nlohmann::json* value = presentField(object, key);
        if (!value) return std::nullopt;
        return read(*value);
    }

    static FieldFault numberFault(const nlohmann::json& value, bool integerOnly) {
        if (!value.is_number()) return FieldFault::notNumber;
        if (value.is_number_unsigned() || value.is_number_integer()) return FieldFault::outOfRange;
        const double v = value.get<double>();
        if (integerOnly || !std::isfinite(v) || std::trunc(v) != v) return FieldFault::notWhole;
        return FieldFault::outOfRange;
    }

    Fail fail_;
};

// The text, or null when there is none: how a store writes an optional text.
nlohmann::json textOrNull(const std::optional<std::string>& text);

// Deepest nesting of arrays and objects a store reader accepts and the writer writes.
inline constexpr int kMaxJsonDepth = 256;

// Parses a store file's bytes. None for text that is not JSON or nests deeper
// than kMaxJsonDepth; the depth is checked before anything is built.
std::optional<nlohmann::json> parseStoreJson(std::string_view bytes);

} // namespace orvel::platform
