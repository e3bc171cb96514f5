#include "rules/rule.h"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/json_fields.h"
#include "platform/store_io.h"
#include "platform/text.h"
#include "rules/rule_tokens.h"
#include "rules/safe_regex.h"

namespace orvel::rules {

using nlohmann::json;

namespace {

constexpr std::array<platform::EnumName<ConditionType>, 11> kConditionNames{{
    {ConditionType::nameContains, "nameContains"},
    {ConditionType::nameStartsWith, "nameStartsWith"},
    {ConditionType::nameEndsWith, "nameEndsWith"},
    {ConditionType::nameRegex, "nameRegex"},
    {ConditionType::extensionIn, "extensionIn"},
    {ConditionType::kind, "kind"},
    {ConditionType::sizeGreaterThan, "sizeGreaterThan"},
    {ConditionType::sizeLessThan, "sizeLessThan"},
    {ConditionType::modifiedOlderThanDays, "modifiedOlderThanDays"},
    {ConditionType::modifiedNewerThanDays, "modifiedNewerThanDays"},
    {ConditionType::sourceFolder, "sourceFolder"},
}};

constexpr std::array<platform::EnumName<RuleMatchMode>, 2> kMatchModeNames{{
    {RuleMatchMode::all, "all"},
    {RuleMatchMode::any, "any"},
}};

// Validation trims blanks and tabs only: a name of line breaks is still a name.
std::string trimBlanks(std::string_view text) {
    return platform::Text::trimmed(text, /*newlines=*/false);
}

[[noreturn]] void fail(const std::string& what) {
    throw RulesDecodeError("Unreadable rules file: " + what);
}

const json& member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) fail(std::string("missing \"") + name + "\"");
    return *found;
}

const std::string& stringValue(const json& value, const char* what) {
    if (!value.is_string()) fail(std::string(what) + " is not a string");
    return value.get_ref<const std::string&>();
}

// A JSON number that is a whole signed 64-bit value (7 or 7.0, never 7.5).
int64_t integerValue(const json& value, const char* what) {
    if (auto number = platform::wholeNumber<int64_t>(value)) return *number;
    if (value.is_number_unsigned()) fail(std::string(what) + " is out of range");
    fail(std::string(what) + " is not an integer");
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts a UUID in either case and gives its canonical upper-case form.
std::optional<std::string> canonicalUUID(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
        } else if (!isHex(out[i])) {
            return std::nullopt;
        } else if (out[i] >= 'a' && out[i] <= 'f') {
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    }
    return out;
}

} // namespace

std::span<const platform::EnumName<RuleMatchMode>> enumNames(RuleMatchMode) {
    return kMatchModeNames;
}

std::span<const platform::EnumName<ConditionType>> enumNames(ConditionType) {
    return kConditionNames;
}

std::vector<std::string> RuleCondition::normalizedExtensions(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) {
        std::string ext = platform::Text::lowercased(trimBlanks(entry));
        if (ext.empty() || ext == ".") continue;
        if (ext.front() != '.') ext.insert(ext.begin(), '.');
        out.push_back(std::move(ext));
    }
    return out;
}

std::vector<std::string> Rule::validate() const {
    std::vector<std::string> problems;
    if (trimBlanks(name).empty()) problems.emplace_back("Give the rule a name.");
    if (conditions.empty())
        problems.emplace_back("Add at least one condition, otherwise the rule would match everything.");
    for (const auto& condition : conditions) {
        switch (condition.type()) {
        case ConditionType::nameContains:
        case ConditionType::nameStartsWith:
        case ConditionType::nameEndsWith:
        case ConditionType::sourceFolder:
            if (trimBlanks(condition.text()).empty()) problems.emplace_back("A condition has an empty value.");
            break;
        case ConditionType::nameRegex:
            if (auto problem = SafeRegex::validate(condition.text())) problems.push_back(std::move(*problem));
            break;
        case ConditionType::extensionIn:
            if (RuleCondition::normalizedExtensions(condition.extensions()).empty())
                problems.emplace_back("Add at least one file extension.");
            break;
        case ConditionType::sizeGreaterThan:
        case ConditionType::sizeLessThan:
            if (condition.number() < 0) problems.emplace_back("Size cannot be negative.");
            break;
        case ConditionType::modifiedOlderThanDays:
        case ConditionType::modifiedNewerThanDays:
            if (condition.number() < 0) problems.emplace_back("Days cannot be negative.");
            break;
        case ConditionType::kind: break;
        }
    }
    for (auto& problem : RuleTokens::validate(action.destination)) problems.push_back(std::move(problem));
    return problems;
}

core::ReviewItem Rule::exampleItem() {
    core::ReviewItem item;
    item.path = "/Users/example/Downloads/Invoice 2024.pdf";
    item.name = "Invoice 2024.pdf";
    item.kind = core::CatalogKind::document;
    item.sizeBytes = 1000;
    item.modifiedAt = std::chrono::system_clock::now();
    item.isDirectory = false;
    item.previewOnly = false;
    return item;
}

json toJson(const RuleCondition& condition) {
    json value;
    switch (condition.type()) {
    case ConditionType::extensionIn: value = condition.extensions(); break;
    case ConditionType::kind: value = std::string(platform::rawValue(condition.fileKind())); break;
    case ConditionType::sizeGreaterThan:
    case ConditionType::sizeLessThan:
    case ConditionType::modifiedOlderThanDays:
    case ConditionType::modifiedNewerThanDays: value = condition.number(); break;
    default: value = condition.text(); break;
    }
    return json{{std::string(platform::rawValue(condition.type())), json{{"_0", std::move(value)}}}};
}

json toJson(const Rule& rule) {
    json conditions = json::array();
    for (const auto& condition : rule.conditions) conditions.push_back(toJson(condition));
    return json{{"id", rule.id},
                {"name", rule.name},
                {"enabled", rule.enabled},
                {"conditions", std::move(conditions)},
                {"match", std::string(platform::rawValue(rule.match))},
                {"action", json{{"destination", rule.action.destination}}}};
}

json toJson(const RulesFile& file) {
    json rules = json::array();
    for (const auto& rule : file.rules) rules.push_back(toJson(rule));
    return json{{"version", file.version}, {"rules", std::move(rules)}};
}

RuleCondition conditionFromJson(const json& object) {
    if (!object.is_object()) fail("a condition is not an object");
    std::optional<ConditionType> type;
    const json* payload = nullptr;
    for (const auto& [key, value] : object.items()) {
        const auto recognised = platform::fromRaw<ConditionType>(key);
        if (!recognised) continue; // unknown members are ignored
        if (type) fail("a condition names two cases");
        type = recognised;
        payload = &value;
    }
    if (!type) fail("a condition names no known case");
    if (!payload->is_object()) fail("a condition value is not an object");
    const json& value = member(*payload, "_0");
    switch (*type) {
    case ConditionType::extensionIn: {
        if (!value.is_array()) fail("extensionIn is not a list");
        std::vector<std::string> list;
        for (const auto& entry : value) list.push_back(stringValue(entry, "an extension"));
        return RuleCondition::extensionIn(std::move(list));
    }
    case ConditionType::kind: {
        const auto kind = platform::fromRaw<core::CatalogKind>(stringValue(value, "kind"));
        if (!kind) fail("unknown kind");
        return RuleCondition::kind(*kind);
    }
    case ConditionType::sizeGreaterThan: return RuleCondition::sizeGreaterThan(integerValue(value, "a size"));
    case ConditionType::sizeLessThan: return RuleCondition::sizeLessThan(integerValue(value, "a size"));
    case ConditionType::modifiedOlderThanDays:
        return RuleCondition::modifiedOlderThanDays(integerValue(value, "a day count"));
    case ConditionType::modifiedNewerThanDays:
        return RuleCondition::modifiedNewerThanDays(integerValue(value, "a day count"));
    case ConditionType::nameContains: return RuleCondition::nameContains(stringValue(value, "a condition text"));
    case ConditionType::nameStartsWith: return RuleCondition::nameStartsWith(stringValue(value, "a condition text"));
    case ConditionType::nameEndsWith: return RuleCondition::nameEndsWith(stringValue(value, "a condition text"));
    case ConditionType::nameRegex: return RuleCondition::nameRegex(stringValue(value, "a condition text"));
    case ConditionType::sourceFolder: return RuleCondition::sourceFolder(stringValue(value, "a condition text"));
    }
    fail("unknown condition");
}

Rule ruleFromJson(const json& object) {
    if (!object.is_object()) fail("a rule is not an object");
    Rule rule;
    const auto id = canonicalUUID(stringValue(member(object, "id"), "id"));
    if (!id) fail("id is not a UUID");
    rule.id = *id;
    rule.name = stringValue(member(object, "name"), "name");
    const json& enabled = member(object, "enabled");
    if (!enabled.is_boolean()) fail("enabled is not true or false");
    rule.enabled = enabled.get<bool>();
    const json& conditions = member(object, "conditions");
    if (!conditions.is_array()) fail("conditions is not a list");
    for (const auto& condition : conditions) rule.conditions.push_back(conditionFromJson(condition));
    const auto match = platform::fromRaw<RuleMatchMode>(stringValue(member(object, "match"), "match"));
    if (!match) fail("match is neither all nor any");
    rule.match = *match;
    const json& action = member(object, "action");
    if (!action.is_object()) fail("action is not an object");
    rule.action.destination = stringValue(member(action, "destination"), "destination");
    return rule;
}

RulesFile rulesFileFromJson(const json& object) {
    if (!object.is_object()) fail("the root is not an object");
    RulesFile file;
    file.version = integerValue(member(object, "version"), "version");
    const json& rules = member(object, "rules");
    if (!rules.is_array()) fail("rules is not a list");
    file.rules.clear();
    for (const auto& rule : rules) file.rules.push_back(ruleFromJson(rule));
    return file;
}

std::string encodeRulesFile(const RulesFile& file) {
    return platform::writeJson(toJson(file), platform::JsonStyle{.pretty = true, .escapeSlashes = true});
}

RulesFile decodeRulesFile(std::string_view bytes) {
    auto parsed = platform::parseStoreJson(bytes);
    if (!parsed) fail("not JSON");
    return rulesFileFromJson(*parsed);
}

} // namespace orvel::rules
