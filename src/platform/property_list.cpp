/*
 * Turns property-list bytes or a file into a PlistValue tree that owns its contents, or nullopt
 * when the input is refused. Bytes beginning with "bplist" go through BinaryPlistParser and are
 * copied out by Unshare; all others must pass checkXmlPlist before libplist builds a tree for
 * convert to copy. Both copies are all or nothing: one refused descendant discards the whole
 * result. The routes share no state, and the size limit applies before either starts.
 */
#include "platform/property_list.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "platform/outside_file.h"
#include "platform/plist.h"

namespace orvel::platform {

namespace {

// Seconds from 1970 to 2001, where property-list dates count from.
constexpr int64_t kPlistEpoch = 978'307'200;
// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 256;

// For buffers libplist hands over, which come from malloc and so must not meet delete.
struct Freed {
    void operator()(char* text) const { std::free(text); }
};

// Copies a borrowed libplist node, which the caller still frees. The root is depth 0, so a node at
// depth 256 is converted and one at 257 makes every level above return nullopt.
std::optional<PlistValue> convert(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    PlistValue out;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        out.value = flag != 0;
        break;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Values above INT64_MAX come out negative: 18446744073709551615 reads as -1.
        out.value = static_cast<int64_t>(number);
        break;
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        out.value = number;
        break;
    }
    case PLIST_STRING: {
        // By pointer and length: the copying getter asserts on a zero byte inside.
        uint64_t length = 0;
        // This pointer belongs to the node, hence the copy and no free, unlike the data buffer
        // below.
        const char* text = plist_get_string_ptr(node, &length);
        out.value = text ? std::string(text, size_t(length)) : std::string();
        break;
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        std::unique_ptr<char, Freed> bytes(raw);
        const auto* first = reinterpret_cast<const uint8_t*>(bytes.get());
        out.value = bytes ? PlistValue::Data(first, first + length) : PlistValue::Data{};
        break;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // libplist counts from 2001, the result from 1970: 0 seconds becomes 978307200.
        out.value =
            PlistValue::Date(std::chrono::seconds(int64_t(seconds) + kPlistEpoch) + std::chrono::microseconds(micros));
        break;
    }
    case PLIST_ARRAY: {
        PlistValue::Array items;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = convert(plist_array_get_item(node, i), depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        out.value = std::move(items);
        break;
    }
    case PLIST_DICT: {
        PlistValue::Dictionary members;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        // The call below gets the iterator by value and cannot clear it, so the loop ends through
        // the null child after the last entry, or through a failed member.
        while (iter) {
            char* rawKey = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &child);
            // Each round receives its own copy of the key, released at the end of that round.
            std::unique_ptr<char, Freed> key(rawKey);
            if (!child) break;
            auto member = convert(child, depth + 1);
            if (!member) {
                std::free(iter);
                return std::nullopt;
            }
            members.emplace(key ? key.get() : "", std::move(*member));
        }
        std::free(iter);
        out.value = std::move(members);
        break;
    }
    // The result is still engaged, so such a node keeps its place in an array or its key in a
    // dictionary instead of failing the list.
    default: break; // keys, UIDs and unknown nodes read as no value
    }
    return out;
}

// A binary list from the bounded parser as plain values. Its objects are
// shared there; copied out here they could multiply, so the copy has a budget.
struct Unshare {
    // One count runs through the whole recursion, so an object referenced 1000 times is charged
    // 1000 times, as its copies would be.
    int64_t budget = 4 * kPropertyListReadLimit; // bytes of text and data, plus one per value
    std::optional<PlistValue> operator()(const PlistNode& node) {
        if (--budget < 0) return std::nullopt;
        PlistValue out;
        switch (node.kind()) {
        case PlistNode::Kind::boolean: out.value = *node.get<bool>(); break;
        case PlistNode::Kind::integer: out.value = *node.get<int64_t>(); break;
        case PlistNode::Kind::real: out.value = *node.get<double>(); break;
        case PlistNode::Kind::date:
            out.value = PlistValue::Date(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(node.get<PlistDate>()->secondsSince2001 + kPlistEpochOffset)));
            break;
        case PlistNode::Kind::data:
            // Charged before copying, so an oversized buffer is never allocated: with 10 left, 10
            // bytes pass and 11 are refused.
            if ((budget -= int64_t(node.get<PlistData>()->size())) < 0) return std::nullopt;
            out.value = *node.get<PlistData>();
            break;
        case PlistNode::Kind::string:
            if ((budget -= int64_t(node.get<std::string>()->size())) < 0) return std::nullopt;
            out.value = *node.get<std::string>();
            break;
        case PlistNode::Kind::array: {
            PlistValue::Array items;
            for (const auto& item : *node.get<PlistArray>()) {
                auto converted = (*this)(*item);
                if (!converted) return std::nullopt;
                items.push_back(std::move(*converted));
            }
            out.value = std::move(items);
            break;
        }
        case PlistNode::Kind::dict: {
            PlistValue::Dictionary members;
            for (const auto& [key, item] : *node.get<PlistDict>()) {
                auto converted = (*this)(*item);
                if (!converted) return std::nullopt;
                members.emplace(key, std::move(*converted));
            }
            out.value = std::move(members);
            break;
        }
        case PlistNode::Kind::uid:
        case PlistNode::Kind::null: break; // UIDs read as no value, as from libplist
        }
        return out;
    }
};

} // namespace

// The pointer leads into this value and lasts only as long as the entry does. Null means either no
// dictionary or no such key.
const PlistValue* PlistValue::find(const std::string& key) const {
    const auto* members = dictionary();
    if (!members) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

std::optional<PlistValue> parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(kPropertyListReadLimit)) return std::nullopt;
    // libplist never parses outside binary: the bounded parser does.
    if (bytes.substr(0, 6) == "bplist") {
        // Only a refusal becomes nullopt; other exceptions, such as std::bad_alloc, reach the
        // caller. A refused binary list is not retried as XML.
        try {
            PlistPtr root = BinaryPlistParser(bytes).run();
            return Unshare{}(*root);
        } catch (const PlistError&) {
            return std::nullopt;
        }
    }
    try {
        checkXmlPlist(bytes);
    } catch (const PlistError&) {
        return std::nullopt;
    }
    return detail::parseCheckedXml(bytes);
}

// Does not scan the text itself: callers must have run checkXmlPlist first. The size test is
// repeated for callers that do not come through parsePropertyList.
std::optional<PlistValue> detail::parseCheckedXml(std::string_view xml) {
    if (xml.empty() || xml.size() > static_cast<size_t>(kPropertyListReadLimit)) return std::nullopt;
    plist_t root = nullptr;
    // Failure is judged by root, which stays null when nothing was parsed.
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return std::nullopt;
    auto value = convert(root, 0);
    // Possible here because convert copied all text and data out of the tree.
    plist_free(root);
    return value;
}

// An unreadable file and a malformed list both give nullopt, so callers cannot tell them apart.
std::optional<PlistValue> readPropertyList(const std::string& path) {
    auto read = readOutsideFile(path, kPropertyListReadLimit);
    if (!read.ok()) return std::nullopt;
    return parsePropertyList(read.bytes);
}

} // namespace orvel::platform
