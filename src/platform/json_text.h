#pragma once
// JSON text appended piece by piece, byte for byte as writeJson (store_io.h)
// lays it out, for a writer of a large record that streams it instead of
// building a value first. Each throws JsonEncodeError where writeJson would.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/store_io.h"

namespace orvel::platform::JsonText {

void appendString(std::string& out, std::string_view text, bool escapeSlashes);
void appendNumber(std::string& out, double value);
void appendInteger(std::string& out, int64_t value);
void appendBool(std::string& out, bool value);
void appendNull(std::string& out);
// Any value, found `depth` levels below the top of the text (nesting is
// limited from the top, as writeJson limits it).
void appendValue(std::string& out, const nlohmann::json& value, JsonStyle style, int depth);

// One member of an object a writer streams: its key, and what appends its
// value (laid out for where the value stands, one level below the object).
struct Member {
    std::string_view key;
    std::function<void()> write;
};

// A member whose value is a text (referred to, so it must outlive the
// appendObject call) or a whole number.
Member textMember(std::string& out, std::string_view key, const std::string& value, bool escapeSlashes);
Member integerMember(std::string& out, std::string_view key, int64_t value);

// byKey: byte order of the keys, as writeJson writes every object. asGiven:
// the order of the list, for a format that fixes its own.
enum class MemberOrder { byKey, asGiven };

// Appends {members…} as writeJson lays out an object standing `depth` levels
// below the top of the text. Throws JsonEncodeError for two members of one
// name, for a key that is not UTF-8 and for an object nested too deeply.
void appendObject(std::string& out, std::vector<Member> members, JsonStyle style, int depth,
                  MemberOrder order = MemberOrder::byKey);

} // namespace orvel::platform::JsonText
