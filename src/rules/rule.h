#pragma once
// A filing rule: where an inbox item belongs in the vault. Plain values; the
// JSON form here is the one format of "orvel-rules.json", exports and imports.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/catalog.h"
#include "core/review_item.h"
#include "platform/enum_text.h"
#include "platform/error.h"

namespace orvel::rules {

enum class RuleMatchMode { all, any };

std::span<const platform::EnumName<RuleMatchMode>> enumNames(RuleMatchMode);

struct RuleAction {
    std::string destination; // template relative to the vault, may hold tokens

    bool operator==(const RuleAction&) const = default;
};

// The eleven condition cases, in declaration order.
enum class ConditionType {
    nameContains,
    nameStartsWith,
    nameEndsWith,
    nameRegex,
    extensionIn,
    kind,
    sizeGreaterThan,
    sizeLessThan,
    modifiedOlderThanDays,
    modifiedNewerThanDays,
    sourceFolder,
};

std::span<const platform::EnumName<ConditionType>> enumNames(ConditionType);

// One condition: a case and exactly the one value that case carries (the
// other value fields stay at their defaults, so equality is case and value).
class RuleCondition {
public:
    static RuleCondition nameContains(std::string text) {
        return makeText(ConditionType::nameContains, std::move(text));
    }
    static RuleCondition nameStartsWith(std::string text) {
        return makeText(ConditionType::nameStartsWith, std::move(text));
    }
    static RuleCondition nameEndsWith(std::string text) {
        return makeText(ConditionType::nameEndsWith, std::move(text));
    }
    static RuleCondition nameRegex(std::string pattern) {
        return makeText(ConditionType::nameRegex, std::move(pattern));
    }
    static RuleCondition extensionIn(std::vector<std::string> list) {
        RuleCondition c(ConditionType::extensionIn);
        c.extensions_ = std::move(list);
        return c;
    }
    static RuleCondition kind(core::CatalogKind kind) {
        RuleCondition c(ConditionType::kind);
        c.fileKind_ = kind;
        return c;
    }
    static RuleCondition sizeGreaterThan(int64_t bytes) { return makeNumber(ConditionType::sizeGreaterThan, bytes); }
    static RuleCondition sizeLessThan(int64_t bytes) { return makeNumber(ConditionType::sizeLessThan, bytes); }
    static RuleCondition modifiedOlderThanDays(int64_t days) {
        return makeNumber(ConditionType::modifiedOlderThanDays, days);
    }
    static RuleCondition modifiedNewerThanDays(int64_t days) {
        return makeNumber(ConditionType::modifiedNewerThanDays, days);
    }
    static RuleCondition sourceFolder(std::string folder) {
        return makeText(ConditionType::sourceFolder, std::move(folder));
    }

    ConditionType type() const { return type_; }
    // The value of the text cases (names, pattern, source folder).
    const std::string& text() const { return textValue_; }
    const std::vector<std::string>& extensions() const { return extensions_; }
    core::CatalogKind fileKind() const { return fileKind_; }
    // Bytes for the size cases, days for the day cases.
    int64_t number() const { return numberValue_; }

    // The user's extension list as the engine compares it: trimmed, lower-cased,
    // empty entries and "." dropped, a leading "." added; order and duplicates kept.
    static std::vector<std::string> normalizedExtensions(const std::vector<std::string>& list);

    bool operator==(const RuleCondition&) const = default;

private:
    explicit RuleCondition(ConditionType type) : type_(type) {}
    static RuleCondition makeText(ConditionType type, std::string text) {
        RuleCondition c(type);
        c.textValue_ = std::move(text);
        return c;
    }
    static RuleCondition makeNumber(ConditionType type, int64_t number) {
        RuleCondition c(type);
        c.numberValue_ = number;
        return c;
    }

    ConditionType type_;
    std::string textValue_;
    std::vector<std::string> extensions_;
    core::CatalogKind fileKind_ = core::CatalogKind::other;
    int64_t numberValue_ = 0;
};

struct Rule {
    std::string id; // canonical upper-case UUID
    std::string name;
    bool enabled = true;
    std::vector<RuleCondition> conditions;
    RuleMatchMode match = RuleMatchMode::all;
    RuleAction action;

    // Problem texts in a fixed order; empty means valid.
    std::vector<std::string> validate() const;
    bool isValid() const { return validate().empty(); }

    // The sample item destination templates are tried on.
    static core::ReviewItem exampleItem();

    bool operator==(const Rule&) const = default;
};

struct RulesFile {
    static constexpr int64_t currentVersion = 1;

    int64_t version = currentVersion;
    std::vector<Rule> rules;

    bool operator==(const RulesFile&) const = default;
};

// Reading is strict: any malformed part makes the whole document unreadable.
class RulesDecodeError : public Error {
public:
    using Error::Error;
};

nlohmann::json toJson(const RuleCondition& condition);
nlohmann::json toJson(const Rule& rule);

RuleCondition conditionFromJson(const nlohmann::json& json); // throws RulesDecodeError
Rule ruleFromJson(const nlohmann::json& json);               // throws RulesDecodeError

// The written form: pretty, keys sorted, "/" escaped.
std::string encodeRulesFile(const RulesFile& file);
// Parses and decodes; throws RulesDecodeError on anything malformed.
RulesFile decodeRulesFile(std::string_view bytes);

} // namespace orvel::rules
