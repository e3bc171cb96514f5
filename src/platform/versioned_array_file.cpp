/*
 * Reads and writes a JSON array that is either bare or held under a key in a versioned object.
 * Reading first parses the whole text; if that fails and there is a key, the array is cut apart
 * and the elements that parse alone are kept. A file that yields no usable array is set aside.
 * Writing takes either JSON values or texts encoded beforehand, which are joined without parsing
 * them again. A frequent writer can keep those texts and reuse them while the file's signature
 * still matches its last write.
 */
#include "platform/versioned_array_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/json_fields.h"

namespace orvel::platform {

// layout_ is declared before envelope_ and so is initialized first; the envelope's settings are
// read from it after the move. Swapping the two members would read an unset layout.
VersionedArrayFile::VersionedArrayFile(std::string path, VersionedArrayLayout layout)
    : layout_(std::move(layout)), envelope_(std::move(path), {.key = layout_.arrayKey,
                                                              .version = layout_.version,
                                                              .style = layout_.style,
                                                              .maxBytes = layout_.maxBytes,
                                                              .asideNaming = layout_.asideNaming}) {}

namespace {

// The elements of a parsed envelope, or none when it is not one.
std::optional<std::vector<nlohmann::json>> envelopeElements(nlohmann::json root, const VersionedArrayLayout& layout) {
    // A bare array has nowhere to hold a version, so versionRequired and maxVersion have no effect
    // on it.
    if (layout.arrayKey.empty()) {
        if (!root.is_array()) return std::nullopt;
        return std::move(root.get_ref<nlohmann::json::array_t&>());
    }
    if (!root.is_object()) return std::nullopt;
    auto elements = root.find(layout.arrayKey);
    if (elements == root.end() || !elements->is_array()) return std::nullopt;
    if (layout.versionRequired) {
        auto version = root.find("version");
        if (version == root.end() || !wholeNumber<int64_t>(*version).has_value()) return std::nullopt;
    }
    // With a maxVersion of 3, version 3 passes and 4 is refused. A version that is absent or not
    // whole gets past this check, because versionRequired alone decides whether that is
    // acceptable.
    if (layout.maxVersion) {
        auto version = root.find("version");
        if (version != root.end())
            if (auto number = wholeNumber<int64_t>(*version); number && *number > *layout.maxVersion)
                return std::nullopt;
    }
    return std::move(elements->get_ref<nlohmann::json::array_t&>());
}

// A file whose whole text does not parse may still have a sound envelope with a
// few damaged elements (a lone surrogate escape, say). Cut the array's elements
// apart by their brackets, read the envelope with an empty array in their place,
// and keep the elements that parse on their own.
std::optional<std::vector<nlohmann::json>> elementsOneByOne(std::string_view text, const VersionedArrayLayout& layout) {
    // Counts open brackets of both kinds: 1 is directly inside the envelope object, 2 directly
    // inside the wanted array.
    int depth = 0;
    size_t arrayStart = std::string_view::npos, arrayEnd = std::string_view::npos, elementStart = 0;
    std::vector<std::string_view> slices;
    for (size_t i = 0; i < text.size() && arrayEnd == std::string_view::npos; ++i) {
        char c = text[i];
        if (c == '"') {
            size_t start = i + 1;
            // Strings are stepped over whole, so brackets and commas in them do not count. A
            // backslash also skips the next character, which keeps \" from ending the string.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            if (i >= text.size()) return std::nullopt;
            // Only a string at the envelope's own level can be the key; the same name inside a
            // nested object is passed over.
            if (depth != 1 || arrayStart != std::string_view::npos) continue;
            if (text.substr(start, i - start) != layout.arrayKey) continue;
            size_t at = text.find_first_not_of(" \t\r\n", i + 1);
            // Without a colon after it the string is a value, as in {"name": "entries"}, and the
            // search goes on.
            if (at == std::string_view::npos || text[at] != ':') continue;
            at = text.find_first_not_of(" \t\r\n", at + 1);
            if (at == std::string_view::npos || text[at] != '[') continue;
            arrayStart = at;
            elementStart = at + 1;
            depth = 2;
            // Resumes just after the opening bracket, which the depth of 2 set above already
            // counts.
            i = at;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth) return std::nullopt;
        } else if (c == '}' || c == ']') {
            if (--depth < 0) return std::nullopt;
            // Back at the envelope's level, the array has closed. Its last element has no comma
            // after it, so it is cut here.
            if (depth == 1 && arrayStart != std::string_view::npos) {
                slices.push_back(text.substr(elementStart, i - elementStart));
                arrayEnd = i;
            }
        } else if (c == ',' && depth == 2 && arrayStart != std::string_view::npos) {
            // Commas deeper down belong to an element: [1,{"a":[2,3]},4] gives three slices, since
            // the comma between 2 and 3 is at depth 4.
            slices.push_back(text.substr(elementStart, i - elementStart));
            elementStart = i + 1;
        }
    }
    if (arrayEnd == std::string_view::npos) return std::nullopt;
    // The envelope is checked without its elements: {"version":1,"entries":[…]} becomes
    // {"version":1,"entries":[]}, which must still meet the layout's key and version rules.
    std::string envelope(text.substr(0, arrayStart));
    envelope += "[]";
    envelope += text.substr(arrayEnd + 1);
    auto root = parseStoreJson(envelope);
    if (!root || !envelopeElements(std::move(*root), layout)) return std::nullopt;

    std::vector<nlohmann::json> elements;
    for (auto slice : slices) {
        if (slice.find_first_not_of(" \t\r\n") == std::string_view::npos) continue; // "[]" or "[ ]"
        if (auto element = parseStoreJson(slice)) elements.push_back(std::move(*element));
    }
    return elements;
}

} // namespace

std::vector<nlohmann::json> VersionedArrayFile::read() const {
    auto bytes = envelope_.readBytes();
    if (!bytes) return {};

    std::optional<std::vector<nlohmann::json>> elements;
    // Text that parses but has the wrong shape is not cut apart; it goes straight to being set
    // aside.
    if (auto root = parseStoreJson(*bytes))
        elements = envelopeElements(std::move(*root), layout_);
    else if (!layout_.arrayKey.empty())
        elements = elementsOneByOne(*bytes, layout_);
    bytes.reset();
    if (elements) return std::move(*elements);
    setAside();
    return {};
}

void VersionedArrayFile::setAside() const {
    envelope_.setAside();
}

void VersionedArrayFile::write(const std::vector<nlohmann::json>& elements, std::optional<size_t> cap) const {
    nlohmann::json array = nlohmann::json::array();
    // The newest elements are at the end, so the surplus comes off the front: ten elements with a
    // cap of 3 skip seven. A cap of 0 skips them all.
    const size_t skip = cap && elements.size() > *cap ? elements.size() - *cap : 0;
    for (size_t i = skip; i < elements.size(); ++i) array.push_back(elements[i]);
    if (layout_.arrayKey.empty())
        envelope_.writeText(writeJson(array, layout_.style));
    else
        envelope_.write(array);
}

// The envelope's array sits two levels down: {"<key>": [ element, … ]}. A
// newline occurs only between tokens (strings hold "\n"), so indenting after
// each one gives the element's lines as they stand in place.
std::string VersionedArrayFile::encode(const nlohmann::json& element) const {
    std::string text = writeJson(element, layout_.style);
    if (!layout_.style.pretty) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // The first line gets no indent here, because writeEncoded puts the four spaces before each
    // element itself.
    for (char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

// Laid out as writeJson lays out the whole envelope: keys in byte order,
// pretty members on their own lines, two spaces a level.
void VersionedArrayFile::writeEncoded(const std::vector<std::string>& encoded, std::optional<size_t> cap) const {
    const bool pretty = layout_.style.pretty;
    const size_t skip = cap && encoded.size() > *cap ? encoded.size() - *cap : 0;
    // Only an estimate for the reservation. Each element's 8 covers the comma, newline and four
    // spaces; guessing low costs a reallocation, not correctness.
    size_t size = 128 + layout_.arrayKey.size();
    for (size_t i = skip; i < encoded.size(); ++i) size += encoded[i].size() + 8;
    // Built in one string: the elements can add up to megabytes.
    std::string out;
    out.reserve(size);
    auto appendArray = [&] {
        // Also reached with a cap of 0; the brackets then stay on one line even in pretty style.
        if (skip == encoded.size()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = skip; i < encoded.size(); ++i) {
            if (i > skip) out += ',';
            if (pretty) out += "\n    ";
            out += encoded[i];
        }
        out += pretty ? "\n  ]" : "]";
    };
    if (layout_.arrayKey.empty()) {
        appendArray();
        envelope_.writeText(out);
        return;
    }
    JsonText::appendObject(out, {{layout_.arrayKey, appendArray}, versionMember(out, layout_.version)}, layout_.style,
                           0);
    envelope_.writeText(out);
}

bool WrittenElements::current(const VersionedArrayFile& file) const {
    // Before the first write, or after a failed one, written_ is empty and the answer is false
    // whatever the file holds.
    return written_ && StoreSignature::of(file.path()) == written_;
}

void WrittenElements::clear() {
    written_.reset();
    ids.clear();
    texts.clear();
}

std::optional<size_t> WrittenElements::find(const std::string& id) const {
    // A linear search that gives the first match. The index holds until clear() or a write() that
    // drops elements from the front.
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) return std::nullopt;
    return static_cast<size_t>(at - ids.begin());
}

void WrittenElements::add(std::string id, std::string text) {
    // The two vectors run in step, ids[i] naming texts[i]. A repeated id is not checked for here;
    // put() does that.
    ids.push_back(std::move(id));
    texts.push_back(std::move(text));
}

void WrittenElements::put(const std::string& id, std::string text) {
    if (const auto at = find(id))
        texts[*at] = std::move(text);
    else
        add(id, std::move(text));
}

void WrittenElements::write(const VersionedArrayFile& file, size_t cap) {
    written_.reset();
    if (texts.size() > cap) {
        // Both vectors lose the same number from the front, so they stay paired: five texts with a
        // cap of 3 drop two.
        const auto drop = static_cast<std::ptrdiff_t>(texts.size() - cap);
        ids.erase(ids.begin(), ids.begin() + drop);
        texts.erase(texts.begin(), texts.begin() + drop);
    }
    file.writeEncoded(texts);
    // Taken after the write, so that it describes the new file and not the one it replaced.
    written_ = StoreSignature::of(file.path());
}

} // namespace orvel::platform
