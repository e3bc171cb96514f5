/*
 * Turns a rule's conditions into the sentence shown in its row. Each condition becomes one
 * lower-case phrase without a full stop, and summary strings the phrases together in their stored
 * order. Nothing is kept between calls, so the wording depends only on the rule passed in.
 */
#include "app/pages/rules/rule_text.h"

#include "core/catalog.h"
#include "design/orvel_text.h"
#include "platform/formatters.h"
#include "platform/text.h"

namespace orvel::app::RuleText {

using rules::ConditionType;

std::string describe(const rules::RuleCondition& condition) {
    // Sizes read in whole decimal megabytes, truncated, like the editor enters them.
    const auto megabytes = [&] { return platform::groupedInteger(condition.number() / 1'000'000) + " MB"; };
    switch (condition.type()) {
    case ConditionType::nameContains: return "the name contains \u201C" + condition.text() + "\u201D";
    case ConditionType::nameStartsWith: return "the name starts with \u201C" + condition.text() + "\u201D";
    case ConditionType::nameEndsWith: return "the name ends with \u201C" + condition.text() + "\u201D";
    case ConditionType::nameRegex: return "the name matches the pattern " + condition.text();
    case ConditionType::extensionIn: {
        const auto& list = condition.extensions();
        if (list.size() == 1) return "the extension is ." + list.front();
        std::string out = "the extension is one of ";
        // The dot is added here, so jpg and png read as "one of .jpg, .png"; an empty list would
        // leave the sentence open after "one of".
        for (size_t i = 0; i < list.size(); ++i) out += (i ? ", ." : ".") + list[i];
        return out;
    }
    case ConditionType::kind:
        return "it is a " + platform::Text::lowercased(core::Catalog::title(condition.fileKind()));
    // A limit of 2,999,999 reads as 2 MB, and one below 1,000,000 as 0 MB.
    case ConditionType::sizeGreaterThan: return "it is larger than " + megabytes();
    case ConditionType::sizeLessThan: return "it is smaller than " + megabytes();
    case ConditionType::modifiedOlderThanDays:
        return "it was last changed over " + design::OrvelText::count(condition.number(), "day") + " ago";
    case ConditionType::modifiedNewerThanDays:
        return "it was changed in the last " + design::OrvelText::count(condition.number(), "day");
    case ConditionType::sourceFolder: return "it comes from " + condition.text();
    }
    // Reached only by a type without a case above; summary would then show a joint with nothing
    // beside it.
    return {};
}

std::string summary(const rules::Rule& rule) {
    const std::string joint = rule.match == rules::RuleMatchMode::all ? " and " : " or ";
    std::string out;
    for (size_t i = 0; i < rule.conditions.size(); ++i) out += (i ? joint : "") + describe(rule.conditions[i]);
    return out;
}

} // namespace orvel::app::RuleText
