#include "platform/json_fields.h"

namespace orvel::platform {

namespace {

// Walks the text without building it, stopping at the first level too deep.
class DepthCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        valid = false;
        return false;
    }

    bool valid = true;

private:
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        valid = false;
        return false;
    }
    bool leave() {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

} // namespace

int64_t forgivingCount(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    double value = std::trunc(it->get<double>());
    if (!(value > 0)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}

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

std::optional<nlohmann::json> parseStoreJson(std::string_view bytes) {
    DepthCheck check;
    if (!nlohmann::json::sax_parse(bytes, &check) || !check.valid) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace orvel::platform
