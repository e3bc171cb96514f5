/*
 * Turns property-list bytes, binary or XML, into a tree of shared nodes, and can read single
 * objects of a binary list without building the tree. parsePlist() picks the route by the first
 * bytes. For binary input, open() checks the trailer, offsetOf() and shape() check an object's
 * place and extent, and both the parser and the view read values from those results. XML passes
 * checkXmlPlist() for NUL, element count and depth before libplist parses it, and fromValue() then
 * copies that tree. Malformed or over-limit input ends in a PlistError.
 */
#include "platform/plist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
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

// The argument's type picks the alternative the node holds, so callers cast first: a bool and an
// int64_t make different nodes.
PlistPtr make(auto value) {
    auto result = std::make_shared<PlistNode>();
    result->value = std::move(value);
    return result;
}

// Packs six bits into each continuation byte and the rest into the lead byte. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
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
        // D83D DE00 pairs up as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A next unit that is no
        // low surrogate is not consumed, so it is decoded by itself on the next round.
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

// `size` must be 4 or 8, which shape() ensures for the real and date kinds. The big-endian bytes
// are gathered in an integer first, so memcpy gives the right value on either byte order; 3F 80 00
// 00 gives 1.0.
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

namespace detail {

// Compares with what is left after `position` instead of adding, so a huge length cannot wrap
// round. With 100 bytes, position 90 and length 10 fit, length 11 does not.
bool BinaryPlistBytes::within(uint64_t position, uint64_t length) const {
    return position <= bytes_.size() && length <= bytes_.size() - position;
}

// Reads up to eight big-endian bytes as a non-negative number; a longer width, a range outside the
// input or a set top bit in eight bytes throws. Callers can therefore cast the result to uint64_t
// without changing its value.
int64_t BinaryPlistBytes::be(uint64_t position, uint64_t width) const {
    if (width > 8 || !within(position, width)) malformed(41);
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[position + i]);
    if (width == 8 && (value >> 63)) malformed(44);
    return static_cast<int64_t>(value);
}

// A nibble below 15 is the length itself. At 15 an integer object follows the marker and holds it:
// for 5F 10 14 the width is 1, the length 20, and the content starts at position + 3.
std::pair<uint64_t, uint64_t> BinaryPlistBytes::lengthAndStart(uint64_t position, int nibble) const {
    if (nibble != 15) return {uint64_t(nibble), position + 1};
    if (!within(position + 1, 1)) malformed(66);
    auto marker = static_cast<unsigned char>(bytes_[position + 1]);
    if ((marker >> 4) != 1) malformed(66);
    uint64_t width = uint64_t(1) << (marker & 0x0F);
    auto length = static_cast<uint64_t>(be(position + 2, width));
    return {length, position + 2 + width};
}

// The result is below count_, so it can index offsets_ and cache_ without another check.
[[gnu::always_inline]] inline uint64_t BinaryPlistBytes::reference(uint64_t position) const {
    // One-byte references are nearly all there are (lists of up to 256 objects).
    if (referenceWidth_ == 1 && position < bytes_.size()) {
        const auto ref = static_cast<uint64_t>(static_cast<unsigned char>(bytes_[position]));
        if (ref >= count_) malformed(135);
        return ref;
    }
    auto ref = static_cast<uint64_t>(be(position, referenceWidth_));
    if (ref >= count_) malformed(135);
    return ref;
}

// Has to run before the other readers, as it sets the widths, count and table position they use.
// 40 bytes are the 8-byte header plus the 32-byte trailer, so the trailer reads below stay inside
// the input.
void BinaryPlistBytes::open(std::string_view bytes) {
    bytes_ = bytes;
    if (bytes_.size() < 40 || bytes_.substr(0, 8) != "bplist00") fail("Not a binary property list.", 49);
    trailer_ = bytes_.size() - 32;
    offsetWidth_ = static_cast<unsigned char>(bytes_[trailer_ + 6]);
    referenceWidth_ = static_cast<unsigned char>(bytes_[trailer_ + 7]);
    count_ = static_cast<uint64_t>(be(trailer_ + 8, 8));
    top_ = static_cast<uint64_t>(be(trailer_ + 16, 8));
    table_ = static_cast<uint64_t>(be(trailer_ + 24, 8));
    // Each bound is checked before it is used in a sum, so nothing wraps.
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8 || count_ < 1 ||
        count_ > uint64_t(kPlistMaxObjects) || top_ >= count_ || table_ < 8 || table_ > trailer_ ||
        count_ * offsetWidth_ > trailer_ - table_)
        malformed(55);
}

// `index` must be below count_, because the reads for the narrow widths have no check of their
// own. The entry must lie between header and trailer, so that shape() can read a marker byte
// there.
[[gnu::always_inline]] inline uint64_t BinaryPlistBytes::offsetOf(uint64_t index) const {
    // In the table: checked by open(). Widths of one and two bytes are the common ones.
    const auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    const uint64_t position = table_ + index * offsetWidth_;
    const auto entry = offsetWidth_ == 1   ? uint64_t(base[position])
                       : offsetWidth_ == 2 ? uint64_t(base[position]) << 8 | base[position + 1]
                                           : static_cast<uint64_t>(be(position, offsetWidth_));
    if (entry < 8 || entry >= trailer_) malformed(58);
    return entry;
}

// Inlined into both readers: a Shape handed back through memory stalled every object read.
[[gnu::always_inline]] inline BinaryPlistBytes::Shape BinaryPlistBytes::shape(uint64_t at) const {
    const auto marker = static_cast<unsigned char>(bytes_[at]); // below the trailer: checked by offsetOf()
    Shape s{.kind = marker >> 4, .nibble = marker & 0x0F};
    // Most lengths fit the marker: only a longer one is read out of line.
    auto sized = [&] {
        if (s.nibble != 15) {
            s.length = uint64_t(s.nibble);
            s.start = at + 1;
        } else {
            std::tie(s.length, s.start) = lengthAndStart(at, s.nibble);
        }
    };
    // Cases with content settle where it starts and prove that it lies inside the input, so code
    // that uses a Shape can index those bytes without checking again.
    switch (s.kind) {
    case 0x0:
        if (s.nibble != 0 && s.nibble != 8 && s.nibble != 9) malformed(80);
        break;
    case 0x1:
        if (s.nibble > 3) malformed(83);
        s.length = uint64_t(1) << s.nibble;
        s.start = at + 1;
        if (!within(s.start, s.length)) malformed(84);
        break;
    case 0x2:
    case 0x3:
        s.length = s.nibble == 2 ? 4 : s.nibble == 3 ? 8 : 0;
        s.start = at + 1;
        if (s.length == 0 || !within(s.start, s.length)) malformed(91);
        break;
    case 0x4:
        sized();
        if (!within(s.start, s.length)) malformed(99);
        break;
    case 0x5:
        sized();
        if (!within(s.start, s.length)) malformed(103);
        break;
    case 0x6:
        sized();
        // The length is compared with the input size first, so doubling it for two-byte units
        // cannot wrap.
        if (s.length > bytes_.size() || !within(s.start, 2 * s.length)) malformed(107);
        break;
    case 0x8:
        s.length = uint64_t(s.nibble) + 1;
        s.start = at + 1;
        // Called for its checks alone: a width above 8 or an eight-byte value with the top bit set
        // throws here, before decode() or uidAt() reads it again.
        be(s.start, s.length);
        break;
    case 0xA:
    case 0xC:
        sized();
        // The bound by count_ keeps the product from wrapping; it also refuses a list with more
        // entries than there are objects.
        if (s.length > count_ || !within(s.start, s.length * referenceWidth_)) malformed(114);
        break;
    case 0xD:
        sized();
        if (s.length > count_ || !within(s.start, 2 * s.length * referenceWidth_)) malformed(120);
        break;
    default: malformed(129);
    }
    return s;
}

} // namespace detail

// Checks and stores the offset of each object up front, so decode() can use offsets_ directly.
// cache_ gets its full size here and must not grow later, because object() returns references into
// it.
PlistPtr BinaryPlistParser::run() {
    open(bytes_);
    offsets_.reserve(count_);
    for (uint64_t i = 0; i < count_; ++i) offsets_.push_back(offsetOf(i));
    cache_.resize(count_);
    return object(top_, 0).value;
}

// Decodes an object on first use and hands out the cached result after that. A container that
// contains itself is not yet done when it is met again, so the recursion goes down until the depth
// or visit cap throws.
const BinaryPlistParser::Decoded& BinaryPlistParser::object(uint64_t index, int depth) {
    if (depth > kPlistMaxDepth) fail("Binary property list nests too deeply.", 72);
    if (++visits_ > kPlistMaxVisits) fail("Binary property list references too many objects.", 74);
    if (const Decoded& cached = cache_[index]; cached.done) {
        // A shared object is decoded once, but it still counts as if decoded
        // again here: its deepest descendant and every decoding below it.
        if (depth + cached.height > kPlistMaxDepth) fail("Binary property list nests too deeply.", 72);
        // The increment above already counted this object, hence the - 1. An array of three plain
        // values has visits 4: one from the increment, three added here.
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
    const Shape s = shape(offsets_[index]);
    const auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    Decoded result;
    switch (s.kind) {
    case 0x0: result.value = s.nibble == 0 ? make(PlistNull{}) : make(s.nibble == 9); break;
    case 0x1: {
        uint64_t value = 0;
        for (uint64_t i = 0; i < s.length; ++i) value = (value << 8) | base[s.start + i];
        // 1-, 2- and 4-byte integers are unsigned; 8 bytes are two's complement.
        result.value = make(static_cast<int64_t>(value));
        break;
    }
    case 0x2: result.value = make(readReal(base + s.start, s.length)); break;
    case 0x3: {
        const double value = readReal(base + s.start, s.length);
        result.value = make(PlistDate{std::isfinite(value) ? value : 0.0});
        break;
    }
    case 0x4: result.value = make(PlistData(base + s.start, base + s.start + s.length)); break;
    case 0x5:
        result.isString = true;
        result.value = make(Text::sanitizeUtf8(bytes_.substr(s.start, s.length)));
        break;
    case 0x6:
        result.isString = true;
        result.value = make(decodeUtf16BE(base + s.start, s.length));
        break;
    case 0x8: result.value = make(PlistUid{be(s.start, s.length)}); break;
    case 0xA:
    case 0xC: {
        PlistArray items;
        items.reserve(s.length);
        for (uint64_t i = 0; i < s.length; ++i) {
            const Decoded& child = object(reference(s.start + i * referenceWidth_), depth + 1);
            // One more than the tallest child, which lets object() test a cached subtree against
            // the depth cap without walking it.
            result.height = std::max(result.height, child.height + 1);
            items.push_back(child.value);
        }
        result.value = make(std::move(items));
        break;
    }
    case 0xD: {
        PlistDict dict;
        for (uint64_t i = 0; i < s.length; ++i) {
            const Decoded& key = object(reference(s.start + i * referenceWidth_), depth + 1);
            // All key references come first, then all values: with three pairs and one-byte
            // references, key 0 is at start and its value at start + 3. `key` stays valid while
            // the value is decoded, as cache_ does not move.
            const Decoded& value = object(reference(s.start + (s.length + i) * referenceWidth_), depth + 1);
            if (!key.isString) malformed(125);
            result.height = std::max({result.height, key.height + 1, value.height + 1});
            dict.insert_or_assign(*key.value->get<std::string>(), value.value);
        }
        result.value = make(std::move(dict));
        break;
    }
    }
    return result;
}

// Keeps the shape of one object for repeated reads. last_ changes only after shape() has
// succeeded, so a throw leaves the previous pair intact. State is written from a const method, so
// threads that share a view need a lock.
void BinaryPlistView::load(uint64_t object) const {
    if (object >= count_) malformed(135);
    lastShape_ = shape(offsetOf(object));
    last_ = object;
}

// Fewer than eight bytes cannot give a negative number: one byte FF is 255, eight bytes FF are -1.
std::optional<int64_t> BinaryPlistView::integerAt(uint64_t object) const {
    const Shape& s = at(object);
    if (s.kind != 0x1) return std::nullopt;
    uint64_t value = 0;
    for (uint64_t i = 0; i < s.length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[s.start + i]);
    return static_cast<int64_t>(value);
}

std::optional<double> BinaryPlistView::realAt(uint64_t object) const {
    const Shape& s = at(object);
    if (s.kind != 0x2) return std::nullopt;
    return readReal(reinterpret_cast<const unsigned char*>(bytes_.data()) + s.start, s.length);
}

std::optional<PlistDate> BinaryPlistView::dateAt(uint64_t object) const {
    const Shape& s = at(object);
    if (s.kind != 0x3) return std::nullopt;
    const double value = readReal(reinterpret_cast<const unsigned char*>(bytes_.data()) + s.start, s.length);
    return PlistDate{std::isfinite(value) ? value : 0.0};
}

// The view points into the input bytes, so it is valid only as long as they are.
std::optional<std::string_view> BinaryPlistView::dataAt(uint64_t object) const {
    const Shape& s = at(object);
    if (s.kind != 0x4) return std::nullopt;
    return bytes_.substr(s.start, s.length);
}

std::optional<std::string> BinaryPlistView::stringAt(uint64_t object) const {
    const Shape& s = at(object);
    if (s.kind == 0x5) return Text::sanitizeUtf8(bytes_.substr(s.start, s.length));
    if (s.kind == 0x6) return decodeUtf16BE(reinterpret_cast<const unsigned char*>(bytes_.data()) + s.start, s.length);
    return std::nullopt;
}

std::optional<int64_t> BinaryPlistView::uidAt(uint64_t object) const {
    const Shape& s = at(object);
    if (s.kind != 0x8) return std::nullopt;
    return be(s.start, s.length);
}

// Gives 0 for an object that is not a list, so a loop over it does nothing, while arrayElement()
// throws for the same object.
uint64_t BinaryPlistView::arrayCount(uint64_t object) const {
    const Shape& s = at(object);
    return s.kind == 0xA || s.kind == 0xC ? s.length : 0;
}

uint64_t BinaryPlistView::arrayElement(uint64_t object, uint64_t index) const {
    const Shape& s = at(object);
    if ((s.kind != 0xA && s.kind != 0xC) || index >= s.length) malformed(135);
    return reference(s.start + index * referenceWidth_);
}

uint64_t BinaryPlistView::dictCount(uint64_t object) const {
    const Shape& s = at(object);
    return s.kind == 0xD ? s.length : 0;
}

std::optional<uint64_t> BinaryPlistView::dictValue(uint64_t object, std::string_view key) const {
    std::optional<uint64_t> value;
    dictValues(object, std::span(&key, 1), std::span(&value, 1));
    return value;
}

// Looks up several keys in one pass. `values` needs at least as many slots as `keys`; a slot whose
// key is not found, or any slot when the object is no dictionary, keeps what the caller put there.
void BinaryPlistView::dictValues(uint64_t object, std::span<const std::string_view> keys,
                                 std::span<std::optional<uint64_t>> values) const {
    // Copied, not referenced: load() keeps one shape, and looking at the keys below replaces it.
    const Shape dict = at(object);
    if (dict.kind != 0xD) return;
    std::string decoded;
    for (uint64_t i = 0; i < dict.length; ++i) { // a later entry under a key replaces an earlier one
        const Shape& name = at(reference(dict.start + i * referenceWidth_));
        // An ASCII-marked key equals a valid UTF-8 key exactly when its bytes do (repairing it could
        // only bring in U+FFFD); a UTF-16 one is decoded first.
        std::string_view found;
        if (name.kind == 0x5) {
            found = bytes_.substr(name.start, name.length);
        } else if (name.kind == 0x6) {
            decoded = decodeUtf16BE(reinterpret_cast<const unsigned char*>(bytes_.data()) + name.start, name.length);
            found = decoded;
        } else {
            malformed(125);
        }
        for (size_t k = 0; k < keys.size(); ++k)
            // Length and first byte first: most pairs differ there, and a full compare is a call.
            if (found.size() == keys[k].size() && (found.empty() || found[0] == keys[k][0]) && found == keys[k])
                values[k] = reference(dict.start + (dict.length + i) * referenceWidth_);
    }
}

namespace {

// A character reference to U+0000 ("&#0;", "&#x00;"), which libplist would
// decode into a zero byte.
bool referencesNul(std::string_view xml) {
    for (size_t at = xml.find("&#"); at != std::string_view::npos; at = xml.find("&#", at + 2)) {
        size_t digits = at + 2;
        if (digits < xml.size() && (xml[digits] == 'x' || xml[digits] == 'X')) ++digits;
        size_t end = digits;
        while (end < xml.size() && xml[end] == '0') ++end;
        // Only zeros may stand before the semicolon, and at least one: "&#000;" matches, "&#0010;"
        // stops at the 1 and does not.
        if (end > digits && end < xml.size() && xml[end] == ';') return true;
    }
    return false;
}

} // namespace

// Runs over the text without building anything, so the limits apply before libplist allocates a
// tree. Opening and self-closing tags count as elements; only array and dict count for depth.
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
        const std::string_view tag = xml.substr(at);
        // Comments and CDATA also begin with "<!", so they are tested first; the general case
        // would end at the first ">" inside them.
        if (tag.starts_with("<!--")) {
            skipPast("-->");
            continue;
        }
        if (tag.starts_with("<![CDATA[")) {
            skipPast("]]>");
            continue;
        }
        if (tag.starts_with("<?")) {
            skipPast("?>");
            continue;
        }
        if (tag.starts_with("<!")) {
            skipPast(">");
            continue;
        }
        const bool closing = tag.starts_with("</");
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
            // "<array/>" opens and closes in one tag, so it must not raise the depth: no closing
            // tag will lower it again.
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
    // The recursion is bounded because checkXmlPlist() limited the nesting of arrays and
    // dictionaries before this tree was built.
    return std::visit(
        [](const auto& v) -> PlistPtr {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return make(PlistNull{});
            } else if constexpr (std::is_same_v<T, std::string>) {
                return make(Text::sanitizeUtf8(v));
            } else if constexpr (std::is_same_v<T, PlistValue::Date>) {
                const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(v.time_since_epoch()).count();
                // Microseconds become seconds, 1500000 giving 1.5, and the offset then moves them
                // to the plist epoch.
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
    // A UTF-8 byte order mark and white space are passed over only to find the first "<";
    // parseXmlPlist() gets the text from its beginning.
    size_t start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (start < bytes.size() && std::strchr(" \t\r\n", bytes[start])) ++start;
    if (start < bytes.size() && bytes[start] == '<') return parseXmlPlist(bytes);
    throw PlistError("Property list is in a format that is not read.");
}

} // namespace orvel::platform
