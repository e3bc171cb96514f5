/*
 * Parses JSON text into a value under a nesting limit and reads typed fields out of such values.
 * parseStoreJson sends the parser's events through a builder that counts open arrays and objects
 * and ends the parse at the first one too deep. The field readers look a key up and test its type
 * before converting, so a mismatch comes back as a return value and not as the library's type
 * exception. Strict readers write their out parameter only when they return true, so a caller's
 * earlier value survives a refusal.
 */
#include "platform/json_fields.h"

namespace orvel::platform {

namespace {

// Builds the value as the library's own parser does, but stops at the first
// level too deep: nothing deeper than the limit is ever built, so neither the
// value nor its destruction recurses further, and the text is read once.
class DepthLimitedBuilder {
public:
    using json = nlohmann::json;
    // Keeps a reference to the result, which must outlive the builder. The false turns off the
    // library builder's own exceptions.
    explicit DepthLimitedBuilder(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) { return dom_.number_float(value, text); }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    // The depth test comes first, so && keeps a refused container from ever reaching dom_.
    bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
    // A repeated key addresses the same member again, so the last value wins.
    bool key(json::string_t& value) { return dom_.key(value); }
    bool end_object() { return leave() && dom_.end_object(); }
    bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
    bool end_array() { return leave() && dom_.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        valid = false;
        return false;
    }

    bool valid = true;

private:
    // Counts before comparing: with a limit of 256, the 256th open container passes and the 257th
    // fails. Returning false makes sax_parse stop, so the count needs no undoing after a refusal.
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        valid = false;
        return false;
    }
    bool leave() {
        --depth_;
        return true;
    }
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
};

} // namespace

// 2.9 gives 2, while 0.5 and -3 give 0. A value that is not an object has no members to find, so
// it counts as a missing key.
int64_t forgivingCount(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    double value = std::trunc(it->get<double>());
    // Written as a negated test so that NaN, which fails every comparison, also ends here.
    if (!(value > 0)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest int64, so >= catches the
    // first value the cast below could not hold.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}

// The pointer refers into the object, so it is good only while the object lives and the member
// stays in place.
const nlohmann::json* presentField(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

bool requireText(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool requireBool(const nlohmann::json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool requireNumber(const nlohmann::json& object, const char* key, double& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return false;
    out = it->get<double>();
    return true;
}

namespace {

// The array's elements when every one passes `is`; out is left alone otherwise.
template <class T, class Is>
bool requireList(const nlohmann::json& value, std::vector<T>& out, Is is) {
    if (!value.is_array()) return false;
    // Collected apart from out, so that a bad element late in the array leaves out untouched. An
    // empty array succeeds and empties out.
    std::vector<T> items;
    items.reserve(value.size());
    for (const nlohmann::json& item : value) {
        if (!is(item)) return false;
        items.push_back(item.get<T>());
    }
    out = std::move(items);
    return true;
}

} // namespace

bool requireTexts(const nlohmann::json& value, std::vector<std::string>& out) {
    return requireList(value, out, [](const nlohmann::json& item) { return item.is_string(); });
}

bool requireTexts(const nlohmann::json& object, const char* key, std::vector<std::string>& out) {
    auto it = object.find(key);
    return it != object.end() && requireTexts(*it, out);
}

bool requireNumbers(const nlohmann::json& object, const char* key, std::vector<double>& out) {
    auto it = object.find(key);
    return it != object.end() && requireList(*it, out, [](const nlohmann::json& item) { return item.is_number(); });
}

bool requireDate(const nlohmann::json& object, const char* key, TimePoint& out, IsoFraction fraction) {
    std::string text;
    if (!requireText(object, key, text)) return false;
    const auto parsed = parseIso(text, fraction);
    if (!parsed) return false;
    out = *parsed;
    return true;
}

// A missing or null field clears out and succeeds, whereas a wrong type returns false and leaves
// out as it was.
bool requireOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const nlohmann::json* value = presentField(object, key);
    if (!value) {
        out.reset();
        return true;
    }
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentField(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentField(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentField(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// An empty text stays an empty string; only an absent one becomes null.
nlohmann::json textOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::optional<nlohmann::json> parseStoreJson(std::string_view bytes) {
    nlohmann::json value;
    DepthLimitedBuilder builder(value);
    // sax_parse also refuses anything but whitespace after the first value. Whatever was built
    // before a failure is dropped with the local value.
    if (!nlohmann::json::sax_parse(bytes, &builder) || !builder.valid) return std::nullopt;
    return value;
}

} // namespace orvel::platform
