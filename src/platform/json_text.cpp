#include "platform/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/json_fields.h"
#include "platform/text.h"

namespace orvel::platform {

namespace {

// Also bounds the writer's recursion: nothing deeper than a reader accepts is written.
void checkEncodable(const nlohmann::json& value, int depth) {
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        throw JsonEncodeError("The value could not be encoded: a number is not finite.");
    if (value.is_structured()) {
        if (depth >= kMaxJsonDepth) throw JsonEncodeError("The value could not be encoded: it is nested too deeply.");
        for (const auto& element : value) checkEncodable(element, depth + 1);
    }
}

void appendScalar(std::string& out, const nlohmann::json& value, bool escapeSlashes) {
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        JsonText::appendString(out, value.get_ref<const std::string&>(), escapeSlashes);
        return;
    case nlohmann::json::value_t::number_float: JsonText::appendNumber(out, value.get<double>()); return;
    case nlohmann::json::value_t::number_integer: JsonText::appendInteger(out, value.get<int64_t>()); return;
    case nlohmann::json::value_t::boolean: JsonText::appendBool(out, value.get<bool>()); return;
    case nlohmann::json::value_t::null: JsonText::appendNull(out); return;
    default: // unsigned numbers and binary values: rare, so the library writes them
        out += value.dump();
        return;
    }
}

// Pretty text starts each member on a line of its own, two spaces a level.
void breakLine(std::string& out, const JsonStyle& style, int level) {
    if (!style.pretty) return;
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
}

// An object at `depth` from its members between `begin` and `end`, in that
// order: `key(it)` names a member, `value(it)` appends its value.
template <class It, class Key, class Value>
void appendMembers(std::string& out, const JsonStyle& style, int depth, It begin, It end, Key key, Value value) {
    if (begin == end) {
        out += "{}";
        return;
    }
    out += '{';
    for (It it = begin; it != end; ++it) {
        if (it != begin) out += ',';
        breakLine(out, style, depth + 1);
        JsonText::appendString(out, key(it), style.escapeSlashes);
        out += style.pretty ? " : " : ":";
        value(it);
    }
    breakLine(out, style, depth);
    out += '}';
}

void appendJson(std::string& out, const nlohmann::json& value, const JsonStyle& style, int depth) {
    auto newline = [&](int level) { breakLine(out, style, level); };
    if (value.is_object()) {
        // nlohmann objects iterate in key order
        appendMembers(
            out, style, depth, value.begin(), value.end(), [](auto it) -> const std::string& { return it.key(); },
            [&](auto it) { appendJson(out, it.value(), style, depth + 1); });
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            appendJson(out, element, style, depth + 1);
        }
        newline(depth);
        out += ']';
    } else {
        appendScalar(out, value, style.escapeSlashes);
    }
}

} // namespace

namespace JsonText {

namespace {

// Printable ASCII a string carries as is: one look-up per byte for the common case.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[static_cast<size_t>(byte)] = byte != '"' && byte != '\\' && byte != '/';
    return plain;
}();

// The library's escapes: the short forms, other controls as \u00xx. Writes
// the escape of a byte that needs one at `at` and returns its end.
char* writeEscape(char* at, unsigned char byte) {
    static constexpr char hex[] = "0123456789abcdef";
    *at++ = '\\';
    switch (byte) {
    case '"': *at++ = '"'; break;
    case '\\': *at++ = '\\'; break;
    case '/': *at++ = '/'; break;
    case '\b': *at++ = 'b'; break;
    case '\t': *at++ = 't'; break;
    case '\n': *at++ = 'n'; break;
    case '\f': *at++ = 'f'; break;
    case '\r': *at++ = 'r'; break;
    default:
        *at++ = 'u';
        *at++ = '0';
        *at++ = '0';
        *at++ = hex[byte >> 4];
        *at++ = hex[byte & 15];
    }
    return at;
}

} // namespace

void appendString(std::string& out, std::string_view text, bool escapeSlashes) {
    // Non-ASCII bytes go as they are, once the whole text is known to be UTF-8.
    bool ascii = true;
    auto plainByte = [&](unsigned char byte) {
        if (kPlainBytes[byte] || (byte == '/' && !escapeSlashes)) return true;
        if (byte < 0x80) return false;
        ascii = false;
        return true;
    };
    // A short text is escaped into a buffer on the stack and appended once.
    constexpr size_t kShort = 160;
    if (text.size() <= kShort) {
        char buffer[kShort * 6 + 2];
        char* at = buffer;
        *at++ = '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (plainByte(byte))
                *at++ = c;
            else
                at = writeEscape(at, byte);
        }
        *at++ = '"';
        if (!ascii && !Text::isValidUtf8(text))
            throw JsonEncodeError("The value could not be encoded: a text is not valid UTF-8.");
        out.append(buffer, static_cast<size_t>(at - buffer));
        return;
    }
    out += '"';
    size_t plain = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (plainByte(byte)) continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        char escape[6];
        out.append(escape, static_cast<size_t>(writeEscape(escape, byte) - escape));
    }
    if (!ascii && !Text::isValidUtf8(text))
        throw JsonEncodeError("The value could not be encoded: a text is not valid UTF-8.");
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) throw JsonEncodeError("The value could not be encoded: a number is not finite.");
    // The library's own shortest form, so numbers read back exactly and look as before.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(end - buffer));
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void appendBool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void appendNull(std::string& out) {
    out += "null";
}

void appendValue(std::string& out, const nlohmann::json& value, JsonStyle style, int depth) {
    checkEncodable(value, depth);
    appendJson(out, value, style, depth);
}

Member textMember(std::string& out, std::string_view key, const std::string& value, bool escapeSlashes) {
    return {key, [&out, &value, escapeSlashes] { appendString(out, value, escapeSlashes); }};
}

Member integerMember(std::string& out, std::string_view key, int64_t value) {
    return {key, [&out, value] { appendInteger(out, value); }};
}

void appendObject(std::string& out, std::vector<Member> members, JsonStyle style, int depth, MemberOrder order) {
    if (depth >= kMaxJsonDepth) throw JsonEncodeError("The value could not be encoded: it is nested too deeply.");
    if (order == MemberOrder::byKey)
        std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const Member& member : members) keys.push_back(member.key);
    if (order == MemberOrder::asGiven) std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        throw JsonEncodeError("The value could not be encoded: two members have one name.");
    appendMembers(
        out, style, depth, members.cbegin(), members.cend(), [](auto it) { return it->key; },
        [](auto it) { it->write(); });
}

} // namespace JsonText

} // namespace orvel::platform
