/*
 * Checks rules for problems a person can correct and converts them to and from the JSON of the
 * rules file. Encoding turns each condition into an object with its type's name as the key and
 * puts the rules beside a version number; decoding walks the same structure back. Reading faults
 * end in a RulesDecodeError, so one bad rule rejects the whole file. Decoding looks at structure
 * only: a rule with a blank name or a negative size still loads, and validate() is the step that
 * reports it.
 */
#include "rules/rule.h"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/json_fields.h"
#include "platform/store_envelope.h"
#include "platform/store_io.h"
#include "platform/text.h"
#include "rules/rule_tokens.h"
#include "rules/safe_regex.h"

namespace orvel::rules {

using nlohmann::json;

namespace {

// These texts are the keys of stored conditions, so changing one makes files that use it
// unreadable. A new type needs a row here, a larger array size, and a case in validate(), toJson
// and conditionFromJson.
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

// Does not return, which lets callers use a value right after the check that would have failed.
[[noreturn]] void fail(const std::string& what) {
    throw RulesDecodeError("Unreadable rules file: " + what);
}

// Gives the shared field reader this file's exception: a missing id reads "Unreadable rules file:
// missing "id"". Faults without a case of their own are reported as not an integer.
[[noreturn]] void failField(const char* what, platform::FieldFault fault) {
    switch (fault) {
    case platform::FieldFault::missing: fail(std::string("missing \"") + what + "\"");
    case platform::FieldFault::notText: fail(std::string(what) + " is not a string");
    case platform::FieldFault::notBool: fail(std::string(what) + " is not true or false");
    case platform::FieldFault::notList: fail(std::string(what) + " is not a list");
    case platform::FieldFault::notObject: fail(std::string(what) + " is not an object");
    case platform::FieldFault::outOfRange: fail(std::string(what) + " is out of range");
    default: fail(std::string(what) + " is not an integer");
    }
}

// Sizes and day counts follow the whole-number rule: 7 or 7.0, never 7.5.
const platform::FieldReader kFields{failField};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts a UUID in either case and gives its canonical upper-case form.
std::optional<std::string> canonicalUUID(const std::string& text) {
    // 32 hex digits and four dashes, in groups of 8, 4, 4, 4 and 12. The dashes therefore stand at
    // 8, 13, 18 and 23, and no version digit is checked.
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
        } else if (!isHex(out[i])) {
            return std::nullopt;
        } else if (out[i] >= 'a' && out[i] <= 'f') {
            // One spelling for each id, so that ids differing only in case compare equal once
            // read.
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    }
    return out;
}

} // namespace

// The argument only selects the overload by its type. The span points at a constant table and
// stays valid for the whole program.
std::span<const platform::EnumName<RuleMatchMode>> enumNames(RuleMatchMode) {
    return kMatchModeNames;
}

std::span<const platform::EnumName<ConditionType>> enumNames(ConditionType) {
    return kConditionNames;
}

std::vector<std::string> RuleCondition::normalizedExtensions(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) {
        // " PDF " becomes ".pdf" and "tar.gz" becomes ".tar.gz". Blank entries and a lone dot are
        // dropped; order and duplicates are kept.
        std::string ext = platform::Text::lowercased(trimBlanks(entry));
        if (ext.empty() || ext == ".") continue;
        if (ext.front() != '.') ext.insert(ext.begin(), '.');
        out.push_back(std::move(ext));
    }
    return out;
}

// Gathers all problems instead of stopping at the first, so they can be shown together. An empty
// list means the rule passed; two blank conditions give the same message twice.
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
            // An empty text is part of every name, so such a condition would narrow nothing down.
            if (trimBlanks(condition.text()).empty()) problems.emplace_back("A condition has an empty value.");
            break;
        case ConditionType::nameRegex:
            // The pattern is passed on untrimmed, since blanks can be a meaningful part of it.
            if (auto problem = SafeRegex::validate(condition.text())) problems.push_back(std::move(*problem));
            break;
        case ConditionType::extensionIn:
            // Judged after normalizing: a list of " " and "." has two entries but no usable
            // extension.
            if (RuleCondition::normalizedExtensions(condition.extensions()).empty())
                problems.emplace_back("Add at least one file extension.");
            break;
        case ConditionType::sizeGreaterThan:
        case ConditionType::sizeLessThan:
            // Zero is allowed, here and for days.
            if (condition.number() < 0) problems.emplace_back("Size cannot be negative.");
            break;
        case ConditionType::modifiedOlderThanDays:
        case ConditionType::modifiedNewerThanDays:
            if (condition.number() < 0) problems.emplace_back("Days cannot be negative.");
            break;
        case ConditionType::kind: break;
        }
    }
    // The destination is checked whatever the conditions gave, and its messages come last.
    for (auto& problem : RuleTokens::validate(action.destination)) problems.push_back(std::move(problem));
    return problems;
}

core::ReviewItem Rule::exampleItem() {
    core::ReviewItem item;
    item.path = "/Users/example/Downloads/Invoice 2024.pdf";
    item.name = "Invoice 2024.pdf";
    item.kind = core::CatalogKind::document;
    item.sizeBytes = 1000;
    // The only field that changes between calls; the others are fixed, so results that depend on
    // them can be repeated.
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
    // The remaining types all carry text. A new type with another kind of value needs its own case
    // above, or it would be read through text().
    default: value = condition.text(); break;
    }
    // A size condition of 1000 becomes {"sizeGreaterThan": {"_0": 1000}}. Each inner pair starts
    // with a string, which makes nlohmann build objects here and not arrays.
    return json{{std::string(platform::rawValue(condition.type())), json{{"_0", std::move(value)}}}};
}

json toJson(const Rule& rule) {
    // Starts as an array so that a rule without conditions is written as [] and not as null; the
    // reader requires a list.
    json conditions = json::array();
    for (const auto& condition : rule.conditions) conditions.push_back(toJson(condition));
    return json{{"id", rule.id},
                {"name", rule.name},
                {"enabled", rule.enabled},
                {"conditions", std::move(conditions)},
                {"match", std::string(platform::rawValue(rule.match))},
                {"action", json{{"destination", rule.action.destination}}}};
}

RuleCondition conditionFromJson(const json& object) {
    if (!object.is_object()) fail("a condition is not an object");
    std::optional<ConditionType> type;
    // Points into the caller's object, so nothing is copied and it is valid only while that object
    // lives.
    const json* payload = nullptr;
    for (const auto& [key, value] : object.items()) {
        const auto recognised = platform::fromRaw<ConditionType>(key);
        if (!recognised) continue; // unknown members are ignored
        // Two known names in one object would leave the type ambiguous, so this fails instead of
        // taking whichever comes first. An unknown member beside a known one does no harm.
        if (type) fail("a condition names two cases");
        type = recognised;
        payload = &value;
    }
    if (!type) fail("a condition names no known case");
    if (!payload->is_object()) fail("a condition value is not an object");
    const json& value = kFields.member(*payload, "_0");
    switch (*type) {
    case ConditionType::extensionIn: {
        if (!value.is_array()) fail("extensionIn is not a list");
        std::vector<std::string> list;
        // Entries are kept as written; normalizedExtensions() is applied where they are used, as
        // in validate().
        for (const auto& entry : value) list.push_back(kFields.asText(entry, "an extension"));
        return RuleCondition::extensionIn(std::move(list));
    }
    case ConditionType::kind: {
        const auto kind = platform::fromRaw<core::CatalogKind>(kFields.asText(value, "kind"));
        if (!kind) fail("unknown kind");
        return RuleCondition::kind(*kind);
    }
    case ConditionType::sizeGreaterThan:
        // Sizes and day counts are read as 64-bit whole numbers; whether they are negative is left
        // to validate().
        return RuleCondition::sizeGreaterThan(kFields.asWhole<int64_t>(value, "a size"));
    case ConditionType::sizeLessThan: return RuleCondition::sizeLessThan(kFields.asWhole<int64_t>(value, "a size"));
    case ConditionType::modifiedOlderThanDays:
        return RuleCondition::modifiedOlderThanDays(kFields.asWhole<int64_t>(value, "a day count"));
    case ConditionType::modifiedNewerThanDays:
        return RuleCondition::modifiedNewerThanDays(kFields.asWhole<int64_t>(value, "a day count"));
    case ConditionType::nameContains: return RuleCondition::nameContains(kFields.asText(value, "a condition text"));
    case ConditionType::nameStartsWith: return RuleCondition::nameStartsWith(kFields.asText(value, "a condition text"));
    case ConditionType::nameEndsWith: return RuleCondition::nameEndsWith(kFields.asText(value, "a condition text"));
    case ConditionType::nameRegex: return RuleCondition::nameRegex(kFields.asText(value, "a condition text"));
    case ConditionType::sourceFolder: return RuleCondition::sourceFolder(kFields.asText(value, "a condition text"));
    }
    // Each case above returns or throws, so only a type without a case gets here.
    fail("unknown condition");
}

// Every field read here is required, and the first one that is missing or has the wrong type ends
// the read.
Rule ruleFromJson(const json& object) {
    if (!object.is_object()) fail("a rule is not an object");
    Rule rule;
    const auto id = canonicalUUID(kFields.text(object, "id"));
    if (!id) fail("id is not a UUID");
    rule.id = *id;
    rule.name = kFields.text(object, "name");
    rule.enabled = kFields.boolean(object, "enabled");
    // The order of the conditions in the file is kept.
    for (const auto& condition : kFields.asList(kFields.member(object, "conditions"), "conditions"))
        rule.conditions.push_back(conditionFromJson(condition));
    const auto match = platform::fromRaw<RuleMatchMode>(kFields.text(object, "match"));
    if (!match) fail("match is neither all nor any");
    rule.match = *match;
    const json& action = kFields.asObject(kFields.member(object, "action"), "action");
    rule.action.destination = kFields.text(action, "destination");
    return rule;
}

std::string encodeRulesFile(const RulesFile& file) {
    json rules = json::array();
    for (const auto& rule : file.rules) rules.push_back(toJson(rule));
    // The version is written as the file object holds it, next to the "rules" member that
    // decodeRulesFile looks for.
    return platform::encodeVersioned({file.version, json{{"rules", std::move(rules)}}},
                                     platform::JsonStyle{.pretty = true, .escapeSlashes = true});
}

RulesFile decodeRulesFile(std::string_view bytes) {
    platform::VersionFault fault{};
    auto object = platform::decodeVersioned(bytes, &fault);
    if (!object) {
        // Each fault throws, which is why the object can be used without a check below. A new
        // VersionFault value needs a case here, or an empty result would be dereferenced.
        switch (fault) {
        case platform::VersionFault::notJson: fail("not JSON");
        case platform::VersionFault::notObject: fail("the root is not an object");
        case platform::VersionFault::noVersion:
        case platform::VersionFault::notNumber: fail("no version number");
        case platform::VersionFault::notWhole: fail("the version is not an integer");
        }
    }
    RulesFile file;
    // Kept as read, so encoding the result again writes the same number.
    file.version = object->version;
    // Makes sure the result holds just the rules read below, whatever a new RulesFile starts with.
    file.rules.clear();
    for (const auto& rule : kFields.asList(kFields.member(object->members, "rules"), "rules"))
        file.rules.push_back(ruleFromJson(rule));
    return file;
}

} // namespace orvel::rules
