#pragma once
// Property lists (XML or binary) read into plain values, over libplist.
// Files are outside files: read non-blocking, regular files only, at most
// 32 MiB. Integers are two's-complement 64-bit; dates are moments.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvel::platform {

struct PlistValue {
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    using Data = std::vector<uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dictionary> value;

    // The member of a dictionary, or nothing (also when this is no dictionary).
    const PlistValue* find(const std::string& key) const;
    const std::string* string() const { return std::get_if<std::string>(&value); }
    const int64_t* integer() const { return std::get_if<int64_t>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const Date* date() const { return std::get_if<Date>(&value); }
    const Array* array() const { return std::get_if<Array>(&value); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }
};

inline constexpr int64_t kPropertyListReadLimit = 32LL * 1024 * 1024;

// Nothing when the bytes are no property list. XML passes plist.h's
// checkXmlPlist first.
std::optional<PlistValue> parsePropertyList(std::string_view bytes);
// Nothing when the file is missing, unreadable, not a regular file, over the
// limit, or no property list.
std::optional<PlistValue> readPropertyList(const std::string& path);

namespace detail {
// XML that checkXmlPlist has passed, through libplist.
std::optional<PlistValue> parseCheckedXml(std::string_view xml);
} // namespace detail

} // namespace orvel::platform
