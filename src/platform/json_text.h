#pragma once
// JSON text appended piece by piece, byte for byte as writeJson (store_io.h)
// lays it out, for a writer of a large record that streams it instead of
// building a value first. Each throws JsonEncodeError where writeJson would.
#include <cstdint>
#include <string>
#include <string_view>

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

} // namespace orvel::platform::JsonText
