#include "platform/plist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/property_list.h"
#include "platform/text.h"

namespace orvel::platform {

const PlistNode* PlistNode::find(const std::string& key) const {
    const auto* dict = get<PlistDict>();
    if (!dict) return nullptr;
    auto found = dict->find(key);
    return found == dict->end() ? nullptr : found->second.get();
}

namespace {

[[noreturn]] void fail(const char* sentence, int check) {
    throw PlistError(std::string(sentence) + " [" + std::to_string(check) + "]");
}
[[noreturn]] void malformed(int check) {
    fail("Binary property list is malformed.", check);
}

PlistPtr make(auto value) {
    auto result = std::make_shared<PlistNode>();
    result->value = std::move(value);
    return result;
}

void appendUtf8(std::string& out, uint32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Big-endian UTF-16; an unpaired surrogate becomes U+FFFD.
std::string decodeUtf16BE(const unsigned char* p, uint64_t units) {
    std::string out;
    out.reserve(units);
    for (uint64_t i = 0; i < units; ++i) {
        uint32_t unit = (uint32_t(p[2 * i]) << 8) | p[2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            uint32_t next = (uint32_t(p[2 * i + 2]) << 8) | p[2 * i + 3];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    return out;
}

double readReal(const unsigned char* p, uint64_t size) {
    uint64_t bits = 0;
    for (uint64_t i = 0; i < size; ++i) bits = (bits << 8) | p[i];
    if (size == 4) {
        float value;
        uint32_t narrow = static_cast<uint32_t>(bits);
        std::memcpy(&value, &narrow, 4);
        return value;
    }
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

} // namespace

bool BinaryPlistParser::within(uint64_t position, uint64_t length) const {
    return position <= bytes_.size() && length <= bytes_.size() - position;
}

int64_t BinaryPlistParser::be(uint64_t position, uint64_t width) const {
    if (width > 8 || !within(position, width)) malformed(41);
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[position + i]);
    if (width == 8 && (value >> 63)) malformed(44);
    return static_cast<int64_t>(value);
}

std::pair<uint64_t, uint64_t> BinaryPlistParser::lengthAndStart(uint64_t position, int nibble) const {
    if (nibble != 15) return {uint64_t(nibble), position + 1};
    if (!within(position + 1, 1)) malformed(66);
    auto marker = static_cast<unsigned char>(bytes_[position + 1]);
    if ((marker >> 4) != 1) malformed(66);
    uint64_t width = uint64_t(1) << (marker & 0x0F);
    auto length = static_cast<uint64_t>(be(position + 2, width));
    return {length, position + 2 + width};
}

uint64_t BinaryPlistParser::reference(uint64_t position, uint64_t objectCount) const {
    // One-byte references are nearly all there are (lists of up to 256 objects).
    if (referenceWidth_ == 1 && position < bytes_.size()) {
        const auto ref = static_cast<uint64_t>(static_cast<unsigned char>(bytes_[position]));
        if (ref >= objectCount) malformed(135);
        return ref;
    }
    auto ref = static_cast<uint64_t>(be(position, referenceWidth_));
    if (ref >= objectCount) malformed(135);
    return ref;
}

void BinaryPlistParser::reset(std::string_view bytes) {
    bytes_ = bytes;
    offsets_.clear();
    cache_.clear();
    referenceWidth_ = top_ = 0;
    visits_ = 0;
    build_ = true;
}

PlistPtr BinaryPlistParser::run() {
    start();
    return object(top_, 0).value;
}

void BinaryPlistParser::validate() {
    build_ = false;
    start();
    object(top_, 0);
}

void BinaryPlistParser::start() {
    if (bytes_.size() < 40 || bytes_.substr(0, 8) != "bplist00") fail("Not a binary property list.", 49);
    const uint64_t trailer = bytes_.size() - 32;
    const uint64_t offsetWidth = static_cast<unsigned char>(bytes_[trailer + 6]);
    referenceWidth_ = static_cast<unsigned char>(bytes_[trailer + 7]);
    const auto count = static_cast<uint64_t>(be(trailer + 8, 8));
    const auto top = static_cast<uint64_t>(be(trailer + 16, 8));
    const auto table = static_cast<uint64_t>(be(trailer + 24, 8));
    // Each bound is checked before it is used in a sum, so nothing wraps.
    if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth_ < 1 || referenceWidth_ > 8 || count < 1 ||
        count > uint64_t(kPlistMaxObjects) || top >= count || table < 8 || table > trailer ||
        count * offsetWidth > trailer - table)
        malformed(55);
    offsets_.reserve(count);
    const auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    for (uint64_t i = 0; i < count; ++i) {
        // In range: checked above. Widths of one and two bytes are the common ones.
        const uint64_t position = table + i * offsetWidth;
        const auto entry = offsetWidth == 1   ? uint64_t(base[position])
                           : offsetWidth == 2 ? uint64_t(base[position]) << 8 | base[position + 1]
                                              : static_cast<uint64_t>(be(position, offsetWidth));
        if (entry < 8 || entry >= trailer) malformed(58);
        offsets_.push_back(entry);
    }
    cache_.resize(count);
    top_ = top;
}

const BinaryPlistParser::Decoded& BinaryPlistParser::object(uint64_t index, int depth) {
    if (depth > kPlistMaxDepth) fail("Binary property list nests too deeply.", 72);
    if (++visits_ > kPlistMaxVisits) fail("Binary property list references too many objects.", 74);
    if (const Decoded& cached = cache_[index]; cached.done) {
        // A shared object is decoded once, but it still counts as if decoded
        // again here: its deepest descendant and every decoding below it.
        if (depth + cached.height > kPlistMaxDepth) fail("Binary property list nests too deeply.", 72);
        visits_ += cached.visits - 1;
        if (visits_ > kPlistMaxVisits) fail("Binary property list references too many objects.", 74);
        return cached;
    }
    const int64_t before = visits_ - 1;
    Decoded decoded = decode(index, depth);
    decoded.visits = visits_ - before;
    decoded.done = true;
    cache_[index] = std::move(decoded);
    return cache_[index];
}

BinaryPlistParser::Decoded BinaryPlistParser::decode(uint64_t index, int depth) {
    const uint64_t at = offsets_[index];
    const auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    const unsigned char marker = base[at];
    const int high = marker >> 4;
    const int nibble = marker & 0x0F;
    Decoded result;
    switch (high) {
    case 0x0:
        if (nibble != 0 && nibble != 8 && nibble != 9) malformed(80);
        if (build_) result.value = nibble == 0 ? make(PlistNull{}) : make(nibble == 9);
        break;
    case 0x1: {
        if (nibble > 3) malformed(83);
        const uint64_t size = uint64_t(1) << nibble;
        if (!within(at + 1, size)) malformed(84);
        uint64_t value = 0;
        for (uint64_t i = 0; i < size; ++i) value = (value << 8) | base[at + 1 + i];
        // 1-, 2- and 4-byte integers are unsigned; 8 bytes are two's complement.
        if (build_) result.value = make(static_cast<int64_t>(value));
        break;
    }
    case 0x2:
    case 0x3: {
        const uint64_t size = nibble == 2 ? 4 : nibble == 3 ? 8 : 0;
        if (size == 0 || !within(at + 1, size)) malformed(91);
        if (!build_) break;
        double value = readReal(base + at + 1, size);
        if (high == 0x2) {
            result.value = make(value);
        } else {
            result.value = make(PlistDate{std::isfinite(value) ? value : 0.0});
        }
        break;
    }
    case 0x4: {
        auto [length, start] = lengthAndStart(at, nibble);
        if (!within(start, length)) malformed(99);
        if (build_) result.value = make(PlistData(base + start, base + start + length));
        break;
    }
    case 0x5: {
        auto [length, start] = lengthAndStart(at, nibble);
        if (!within(start, length)) malformed(103);
        result.isString = true;
        if (build_) result.value = make(Text::sanitizeUtf8(bytes_.substr(start, length)));
        break;
    }
    case 0x6: {
        auto [units, start] = lengthAndStart(at, nibble);
        if (units > bytes_.size() || !within(start, 2 * units)) malformed(107);
        result.isString = true;
        if (build_) result.value = make(decodeUtf16BE(base + start, units));
        break;
    }
    case 0x8: {
        const int64_t uid = be(at + 1, uint64_t(nibble) + 1);
        if (build_) result.value = make(PlistUid{uid});
        break;
    }
    case 0xA:
    case 0xC: {
        auto [count, start] = lengthAndStart(at, nibble);
        if (count > offsets_.size() || !within(start, count * referenceWidth_)) malformed(114);
        PlistArray items;
        if (build_) items.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            const Decoded& child = object(reference(start + i * referenceWidth_, offsets_.size()), depth + 1);
            result.height = std::max(result.height, child.height + 1);
            if (build_) items.push_back(child.value);
        }
        if (build_) result.value = make(std::move(items));
        break;
    }
    case 0xD: {
        auto [count, start] = lengthAndStart(at, nibble);
        if (count > offsets_.size() || !within(start, 2 * count * referenceWidth_)) malformed(120);
        PlistDict dict;
        for (uint64_t i = 0; i < count; ++i) {
            const Decoded& key = object(reference(start + i * referenceWidth_, offsets_.size()), depth + 1);
            const Decoded& value = object(reference(start + (count + i) * referenceWidth_, offsets_.size()), depth + 1);
            if (!key.isString) malformed(125);
            result.height = std::max({result.height, key.height + 1, value.height + 1});
            if (build_) dict.insert_or_assign(*key.value->get<std::string>(), value.value);
        }
        if (build_) result.value = make(std::move(dict));
        break;
    }
    default: malformed(129);
    }
    return result;
}

int BinaryPlistParser::kindOf(uint64_t object) const {
    return static_cast<unsigned char>(bytes_[offsets_[object]]) >> 4;
}

std::optional<int64_t> BinaryPlistParser::integerAt(uint64_t object) const {
    if (kindOf(object) != 0x1) return std::nullopt;
    const uint64_t at = offsets_[object];
    const uint64_t size = uint64_t(1) << (static_cast<unsigned char>(bytes_[at]) & 0x0F);
    uint64_t value = 0;
    for (uint64_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at + 1 + i]);
    return static_cast<int64_t>(value);
}

std::optional<double> BinaryPlistParser::realAt(uint64_t object) const {
    if (kindOf(object) != 0x2) return std::nullopt;
    const uint64_t at = offsets_[object];
    const uint64_t size = (static_cast<unsigned char>(bytes_[at]) & 0x0F) == 2 ? 4 : 8;
    return readReal(reinterpret_cast<const unsigned char*>(bytes_.data()) + at + 1, size);
}

std::optional<PlistDate> BinaryPlistParser::dateAt(uint64_t object) const {
    if (kindOf(object) != 0x3) return std::nullopt;
    const uint64_t at = offsets_[object];
    const uint64_t size = (static_cast<unsigned char>(bytes_[at]) & 0x0F) == 2 ? 4 : 8;
    const double value = readReal(reinterpret_cast<const unsigned char*>(bytes_.data()) + at + 1, size);
    return PlistDate{std::isfinite(value) ? value : 0.0};
}

std::optional<std::string_view> BinaryPlistParser::dataAt(uint64_t object) const {
    if (kindOf(object) != 0x4) return std::nullopt;
    const uint64_t at = offsets_[object];
    auto [length, start] = lengthAndStart(at, static_cast<unsigned char>(bytes_[at]) & 0x0F);
    return bytes_.substr(start, length);
}

std::optional<std::string> BinaryPlistParser::stringAt(uint64_t object) const {
    const int kind = kindOf(object);
    if (kind != 0x5 && kind != 0x6) return std::nullopt;
    const uint64_t at = offsets_[object];
    auto [length, start] = lengthAndStart(at, static_cast<unsigned char>(bytes_[at]) & 0x0F);
    if (kind == 0x5) return Text::sanitizeUtf8(bytes_.substr(start, length));
    return decodeUtf16BE(reinterpret_cast<const unsigned char*>(bytes_.data()) + start, length);
}

std::optional<int64_t> BinaryPlistParser::uidAt(uint64_t object) const {
    if (kindOf(object) != 0x8) return std::nullopt;
    const uint64_t at = offsets_[object];
    return be(at + 1, uint64_t(static_cast<unsigned char>(bytes_[at]) & 0x0F) + 1);
}

uint64_t BinaryPlistParser::arrayCount(uint64_t object) const {
    const int kind = kindOf(object);
    if (kind != 0xA && kind != 0xC) return 0;
    const uint64_t at = offsets_[object];
    return lengthAndStart(at, static_cast<unsigned char>(bytes_[at]) & 0x0F).first;
}

uint64_t BinaryPlistParser::arrayElement(uint64_t object, uint64_t index) const {
    const uint64_t at = offsets_[object];
    const uint64_t start = lengthAndStart(at, static_cast<unsigned char>(bytes_[at]) & 0x0F).second;
    return reference(start + index * referenceWidth_, offsets_.size());
}

uint64_t BinaryPlistParser::dictCount(uint64_t object) const {
    if (kindOf(object) != 0xD) return 0;
    const uint64_t at = offsets_[object];
    return lengthAndStart(at, static_cast<unsigned char>(bytes_[at]) & 0x0F).first;
}

std::optional<uint64_t> BinaryPlistParser::dictValue(uint64_t object, std::string_view key) const {
    std::optional<uint64_t> value;
    dictValues(object, std::span(&key, 1), std::span(&value, 1));
    return value;
}

void BinaryPlistParser::dictValues(uint64_t object, std::span<const std::string_view> keys,
                                   std::span<std::optional<uint64_t>> values) const {
    if (kindOf(object) != 0xD) return;
    const uint64_t at = offsets_[object];
    auto [count, start] = lengthAndStart(at, static_cast<unsigned char>(bytes_[at]) & 0x0F);
    std::optional<std::string> decoded;
    for (uint64_t i = 0; i < count; ++i) { // a later entry under a key replaces an earlier one
        const uint64_t name = reference(start + i * referenceWidth_, offsets_.size());
        const uint64_t nameAt = offsets_[name];
        auto [length, text] = lengthAndStart(nameAt, static_cast<unsigned char>(bytes_[nameAt]) & 0x0F);
        // An ASCII-marked key equals a valid UTF-8 key exactly when its bytes do (repairing it could
        // only bring in U+FFFD); a UTF-16 one is decoded first.
        const bool ascii = kindOf(name) == 0x5;
        if (!ascii) decoded = stringAt(name);
        const std::string_view found = ascii ? bytes_.substr(text, length) : std::string_view(*decoded);
        for (size_t k = 0; k < keys.size(); ++k)
            // Length and first byte first: most pairs differ there, and a full compare is a call.
            if (found.size() == keys[k].size() && (found.empty() || found[0] == keys[k][0]) && found == keys[k])
                values[k] = reference(start + (count + i) * referenceWidth_, offsets_.size());
    }
}

namespace {

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() >= at && text.substr(at, prefix.size()) == prefix;
}

// A character reference to U+0000 ("&#0;", "&#x00;"), which libplist would
// decode into a zero byte.
bool referencesNul(std::string_view xml) {
    for (size_t at = xml.find("&#"); at != std::string_view::npos; at = xml.find("&#", at + 2)) {
        size_t digits = at + 2;
        if (digits < xml.size() && (xml[digits] == 'x' || xml[digits] == 'X')) ++digits;
        size_t end = digits;
        while (end < xml.size() && xml[end] == '0') ++end;
        if (end > digits && end < xml.size() && xml[end] == ';') return true;
    }
    return false;
}

} // namespace

void checkXmlPlist(std::string_view xml) {
    if (xml.find('\0') != std::string_view::npos || referencesNul(xml))
        throw PlistError("Property list holds a NUL character.");
    int depth = 0;
    int64_t elements = 0;
    size_t at = 0;
    auto skipPast = [&](std::string_view end) {
        size_t found = xml.find(end, at);
        at = found == std::string_view::npos ? xml.size() : found + end.size();
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        if (startsWith(xml, at, "<!--")) {
            skipPast("-->");
            continue;
        }
        if (startsWith(xml, at, "<![CDATA[")) {
            skipPast("]]>");
            continue;
        }
        if (startsWith(xml, at, "<?")) {
            skipPast("?>");
            continue;
        }
        if (startsWith(xml, at, "<!")) {
            skipPast(">");
            continue;
        }
        const bool closing = startsWith(xml, at, "</");
        size_t nameStart = at + (closing ? 2 : 1);
        size_t end = xml.find('>', nameStart);
        if (end == std::string_view::npos) break;
        if (!closing && ++elements > kPlistMaxXmlElements) throw PlistError("Property list has too many elements.");
        size_t nameEnd = nameStart;
        while (nameEnd < end && xml[nameEnd] != ' ' && xml[nameEnd] != '/' && xml[nameEnd] != '\t' &&
               xml[nameEnd] != '\n' && xml[nameEnd] != '\r')
            ++nameEnd;
        std::string_view name = xml.substr(nameStart, nameEnd - nameStart);
        if (name == "array" || name == "dict") {
            const bool selfClosing = !closing && xml[end - 1] == '/';
            if (closing)
                --depth;
            else if (!selfClosing && ++depth > kPlistMaxDepth)
                throw PlistError("Property list nests too deeply.");
        }
        at = end + 1;
    }
}

namespace {

// libplist's tree (through the platform's one wrapper) as shared nodes.
PlistPtr fromValue(const PlistValue& value) {
    return std::visit(
        [](const auto& v) -> PlistPtr {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return make(PlistNull{});
            } else if constexpr (std::is_same_v<T, std::string>) {
                return make(Text::sanitizeUtf8(v));
            } else if constexpr (std::is_same_v<T, PlistValue::Date>) {
                const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(v.time_since_epoch()).count();
                return make(PlistDate{double(micros) / 1e6 - kPlistEpochOffset});
            } else if constexpr (std::is_same_v<T, PlistValue::Array>) {
                PlistArray items;
                items.reserve(v.size());
                for (const auto& item : v) items.push_back(fromValue(item));
                return make(std::move(items));
            } else if constexpr (std::is_same_v<T, PlistValue::Dictionary>) {
                PlistDict dict;
                for (const auto& [key, item] : v) dict.insert_or_assign(Text::sanitizeUtf8(key), fromValue(item));
                return make(std::move(dict));
            } else {
                return make(v);
            }
        },
        value.value);
}

} // namespace

PlistPtr parseXmlPlist(std::string_view bytes) {
    checkXmlPlist(bytes);
    auto value = detail::parseCheckedXml(bytes);
    if (!value) throw PlistError("Property list is not valid XML.");
    return fromValue(*value);
}

PlistPtr parsePlist(std::string_view bytes) {
    if (bytes.substr(0, 6) == "bplist") return BinaryPlistParser(bytes).run();
    size_t start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (start < bytes.size() && std::strchr(" \t\r\n", bytes[start])) ++start;
    if (start < bytes.size() && bytes[start] == '<') return parseXmlPlist(bytes);
    throw PlistError("Property list is in a format that is not read.");
}

} // namespace orvel::platform
