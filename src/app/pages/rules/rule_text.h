#pragma once
// The plain-language wording of conditions and rules shown in the rule rows.
#include <string>

#include "rules/rule.h"

namespace orvel::app::RuleText {

std::string describe(const rules::RuleCondition& condition);
// The condition phrases joined with " and " (all) or " or " (any); empty without conditions.
std::string summary(const rules::Rule& rule);

} // namespace orvel::app::RuleText
