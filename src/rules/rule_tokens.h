#pragma once
// Destination templates: the six tokens, their expansion for one item, the
// checks shown while the user types, and the ready-made rules.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/review_item.h"
#include "rules/rule.h"

namespace orvel::rules {

namespace RuleTokens {

struct Token {
    std::string token; // braces included, e.g. "{year}"
    std::string help;
};

// In the order the editor lists them.
const std::vector<Token>& all();

// The expanded folder path relative to the vault, or nothing when the template
// cannot give a safe relative path for this item. timeZone names the calendar's
// zone that reads the year and month (empty: the system's).
std::optional<std::string> expand(std::string_view templateText, const core::ReviewItem& item,
                                  const std::string& profileName, const std::string& timeZone);

// Problem texts in the order found; empty means acceptable.
std::vector<std::string> validate(std::string_view templateText);

// One token value made safe to stand in a path component.
std::string component(std::string_view value);

} // namespace RuleTokens

struct RuleTemplate {
    std::string name;
    std::string summary;
    Rule rule; // id made when the list was built

    // A copy of the rule with a fresh id: every use gives a distinct rule.
    Rule instantiate() const;
};

namespace RuleTemplates {
// The five ready-made rules, built once.
const std::vector<RuleTemplate>& all();
} // namespace RuleTemplates

} // namespace orvel::rules
