#pragma once
// Strict readers shared by the reclaim records: a missing or mistyped field
// throws RecordDecodeError naming the key.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.h"
#include "platform/iso_time.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim::recordjson {

using Json = nlohmann::json;

[[noreturn]] inline void fail(const std::string& key) {
    throw RecordDecodeError("The record's \"" + key + "\" is missing or has the wrong type.");
}

inline const Json& member(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) fail(key);
    return *it;
}

inline std::string text(const Json& record, const char* key) {
    const Json& value = member(record, key);
    if (!value.is_string()) fail(key);
    return value.get<std::string>();
}

inline int64_t whole(const Json& value, const char* key) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(value.get<uint64_t>());
    fail(key);
}

inline std::vector<std::string> texts(const Json& record, const char* key) {
    const Json& value = member(record, key);
    if (!value.is_array()) fail(key);
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) fail(key);
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Absent or null; anything present must have the type.
inline const Json* present(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return nullptr;
    return &*it;
}

inline std::optional<std::string> optionalText(const Json& record, const char* key) {
    const Json* value = present(record, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key);
    return value->get<std::string>();
}

// Whole seconds only: a fraction is not the stored form.
inline TimePoint date(const Json& value, const char* key) {
    if (!value.is_string()) fail(key);
    auto parsed = platform::parseIso(value.get<std::string>(), platform::IsoFraction::rejected);
    if (!parsed) fail(key);
    return *parsed;
}

template <class E>
E enumValue(const Json& value, const char* key) {
    if (!value.is_string()) fail(key);
    auto parsed = platform::fromRaw<E>(value.get<std::string>());
    if (!parsed) fail(key);
    return *parsed;
}

template <class E>
E enumMember(const Json& record, const char* key) {
    return enumValue<E>(member(record, key), key);
}

} // namespace orvel::reclaim::recordjson
