/*
 * Quotes text so that a shell reads it back as exactly one word.
 */
#include "platform/shell_word.h"

#include <algorithm>

namespace orvel::platform {

std::string shellWord(std::string_view text) {
    auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '+' || c == '-';
    };
    // Empty text fails this test and becomes '', since unquoted it would vanish as a word.
    if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace orvel::platform
