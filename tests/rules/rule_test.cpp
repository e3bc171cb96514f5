/*
 * Checks rule validation, extension clean-up and the JSON form of a rules file. Validation is
 * table driven and pins both the wording and the order of the problems. The JSON tests go in both
 * directions: encoding must give an exact layout, and decoding must accept what was encoded,
 * refuse malformed rules and ignore unknown members. Encoding and decoding do not validate, so
 * rules that could not pass validation still survive a round trip.
 */
#include "rules/rule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvel::rules {
namespace {

using C = RuleCondition;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Upper case is the form kept in memory; ruleJson holds the same id in lower case so that reading
// has something to convert.
const std::string kId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// The default destination is valid, so a case that leaves it out tests only the name and the
// conditions.
Rule makeRule(std::string name, std::vector<RuleCondition> conditions, std::string destination = "Docs/{year}") {
    return Rule{
        kId, std::move(name), true, std::move(conditions), RuleMatchMode::all, RuleAction{std::move(destination)}};
}

TEST(RuleValidate, ProblemsInOrder) {
    struct Case {
        const char* label;
        Rule rule;
        std::vector<std::string> problems;
    };
    // Problems come in the order name, conditions, destination, and each faulty condition adds its
    // own entry, so two empty texts give the same message twice. Spaces, tabs and no-break spaces
    // count as blank, but line breaks do not. Zero is an accepted size or number of days; only
    // negative values are refused.
    const std::vector<Case> cases = {
        {"valid", makeRule("Invoices", {C::nameContains("invoice")}), {}},
        {"name of two spaces", makeRule("  ", {C::nameContains("invoice")}), {"Give the rule a name."}},
        {"name of a tab and a no-break space",
         makeRule("\t\u00A0", {C::kind(core::CatalogKind::photo)}),
         {"Give the rule a name."}},
        {"name of line breaks is a name", makeRule("\n\n", {C::nameContains("x")}), {}},
        {"no conditions, empty destination",
         makeRule("R", {}, ""),
         {"Add at least one condition, otherwise the rule would match everything.", "Choose a destination."}},
        {"two empty texts",
         makeRule("R", {C::nameContains(""), C::sourceFolder(" \t")}),
         {"A condition has an empty value.", "A condition has an empty value."}},
        {"extensions of a dot and a space",
         makeRule("R", {C::extensionIn({".", " "})}),
         {"Add at least one file extension."}},
        {"padded extension", makeRule("R", {C::extensionIn({" .PDF "})}), {}},
        {"zero size and days", makeRule("R", {C::sizeGreaterThan(0), C::modifiedNewerThanDays(0)}), {}},
        {"negative size and days",
         makeRule("R", {C::sizeLessThan(-1), C::modifiedOlderThanDays(-1)}),
         {"Size cannot be negative.", "Days cannot be negative."}},
        {"nested repetition",
         makeRule("R", {C::nameRegex("(a+)+")}),
         {"Nested repetition like (a+)+ is not allowed; it can hang."}},
        {"condition problem before destination problem",
         makeRule("", {C::nameEndsWith("")}, "/abs"),
         {"Give the rule a name.", "A condition has an empty value.",
          "Destination must be a relative folder path without .. or empty parts."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule.validate(), c.problems) << c.label;
        // Ties the two methods together: a rule is valid exactly when its list of problems is
        // empty.
        EXPECT_EQ(c.rule.isValid(), c.problems.empty()) << c.label;
    }
}

TEST(RuleCondition, NormalizedExtensions) {
    // Each entry is trimmed, lowercased and given a leading dot, so " PDF" becomes ".pdf". Entries
    // with nothing left besides a dot are dropped.
    EXPECT_THAT(C::normalizedExtensions({" PDF", ".Jpg", "", "."}), ElementsAre(".pdf", ".jpg"));
    // Duplicates are kept, and inner dots stay: "tar.gz" gains only the leading dot.
    EXPECT_THAT(C::normalizedExtensions({"gz", "gz", "tar.gz"}), ElementsAre(".gz", ".gz", ".tar.gz"));
    EXPECT_TRUE(C::normalizedExtensions({"\t", " . "}).empty());
}

TEST(RulesFileJson, WrittenFormIsSortedPrettyWithEscapedSlashes) {
    // A single rule with a single condition keeps each searched member name unique in the text, so
    // the first hit is the right one. The closing quote in the search for "name" keeps it from
    // matching "nameContains".
    const RulesFile file{1, {makeRule("Invoices", {C::nameContains("invoice")}, "People/{profile}/Invoices")}};
    const std::string text = encodeRulesFile(file);
    // Members of every object sorted; slashes escaped.
    const auto action = text.find("\"action\""), conditions = text.find("\"conditions\""),
               enabled = text.find("\"enabled\""), id = text.find("\"id\""), match = text.find("\"match\""),
               name = text.find("\"name\""), rules = text.find("\"rules\""), version = text.find("\"version\"");
    // The chain follows nesting as well as sorting: "rules" opens before the members of its rule,
    // and "version" comes after the whole array, because it sorts last in the root object.
    EXPECT_LT(rules, action);
    EXPECT_LT(action, conditions);
    EXPECT_LT(conditions, enabled);
    EXPECT_LT(enabled, id);
    EXPECT_LT(id, match);
    EXPECT_LT(match, name);
    EXPECT_LT(name, version);
    // The raw string keeps the backslashes, so this looks for the escaped slash as it stands in
    // the file.
    EXPECT_THAT(text, HasSubstr(R"(People\/{profile}\/Invoices)"));
    EXPECT_THAT(text, HasSubstr("\n"));
    EXPECT_THAT(text, HasSubstr(R"("nameContains")"));
    // A condition is an object whose one key names its case, with the value stored under "_0"
    // inside it.
    EXPECT_THAT(text, HasSubstr(R"("_0")"));
}

TEST(RulesFileJson, EveryConditionRoundTrips) {
    // Values are picked to show they are stored untouched: " PDF" keeps its space and capitals,
    // and INT64_MAX must come back exactly, which a detour through a double would round up to
    // 9223372036854775808.
    Rule rule =
        makeRule("All of them",
                 {C::nameContains("invoice"), C::nameStartsWith("IMG_"), C::nameEndsWith(".pdf"),
                  C::nameRegex("^scan\\d+"), C::extensionIn({" PDF", ".jpg"}), C::kind(core::CatalogKind::model3d),
                  C::sizeGreaterThan(1), C::sizeLessThan(INT64_MAX), C::modifiedOlderThanDays(30),
                  C::modifiedNewerThanDays(0), C::sourceFolder("/home/ann/Downloads")},
                 "a/b");
    rule.match = RuleMatchMode::any;
    // This rule has no conditions and no destination, so it would fail validation, yet it must be
    // written and read back unchanged.
    Rule disabled = makeRule("Off", {}, "");
    disabled.id = "00000000-0000-4000-8000-000000000001";
    disabled.enabled = false;
    const RulesFile file{1, {rule, disabled}};
    EXPECT_EQ(decodeRulesFile(encodeRulesFile(file)), file);
    EXPECT_EQ(decodeRulesFile(encodeRulesFile(RulesFile{})), RulesFile{});
}

// The bytes earlier versions of this program wrote for a rules file.
TEST(RulesFileJson, AFileWrittenBeforeIsWrittenAndReadTheSameWay) {
    Rule rule = makeRule("Tax/\u00e9", {C::extensionIn({"pdf", "PDF"}), C::sizeGreaterThan(1024),
                                        C::kind(core::CatalogKind::photo), C::sourceFolder("/home/u/Inbox")});
    rule.match = RuleMatchMode::any;
    const RulesFile file{1, {rule}};
    // The layout is part of the expectation: two-space indentation, a space on both sides of each
    // colon and no newline after the last brace. The accented letter is written as itself rather
    // than as an escape, while slashes are escaped.
    const std::string written = R"({
  "rules" : [
    {
      "action" : {
        "destination" : "Docs\/{year}"
      },
      "conditions" : [
        {
          "extensionIn" : {
            "_0" : [
              "pdf",
              "PDF"
            ]
          }
        },
        {
          "sizeGreaterThan" : {
            "_0" : 1024
          }
        },
        {
          "kind" : {
            "_0" : "photo"
          }
        },
        {
          "sourceFolder" : {
            "_0" : "\/home\/u\/Inbox"
          }
        }
      ],
      "enabled" : true,
      "id" : "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "match" : "any",
      "name" : "Tax\/é"
    }
  ],
  "version" : 1
})";
    EXPECT_EQ(encodeRulesFile(file), written);
    // Decoding is checked against the literal text too, so a matching change in both encoder and
    // decoder cannot go unnoticed.
    EXPECT_EQ(decodeRulesFile(written), file);
}

// Parsed anew on each call, so a test can alter its copy without affecting the next one.
// Unaltered, it is a readable rule, which means a failure comes from the one change a case makes.
nlohmann::json ruleJson() {
    return nlohmann::json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"R","enabled":true,
        "conditions":[{"nameContains":{"_0":"x"}}],"match":"all","action":{"destination":"d"}})");
}

TEST(RulesFileJson, StrictReading) {
    // Replaces the whole condition list, leaving the given condition as the only one.
    const auto withCondition = [](nlohmann::json condition) {
        auto rule = ruleJson();
        rule["conditions"] = nlohmann::json::array({condition});
        return rule;
    };
    const auto without = [](const char* member) {
        auto rule = ruleJson();
        rule.erase(member);
        return rule;
    };
    const auto with = [](const char* member, nlohmann::json value) {
        auto rule = ruleJson();
        rule[member] = std::move(value);
        return rule;
    };
    using J = nlohmann::json;
    // Reading does not convert or guess: 1 is not a boolean, "10" is not a number, 1.5 is not cut
    // to 1, and "Photo" is not taken for "photo". 18446744073709551615 is 2^64 - 1, which fits an
    // unsigned 64-bit integer but not the signed one a size is kept in. One bad rule is enough to
    // make the whole file unreadable.
    const std::vector<std::pair<const char*, J>> unreadable = {
        {"missing id", without("id")},
        {"missing name", without("name")},
        {"missing enabled", without("enabled")},
        {"missing conditions", without("conditions")},
        {"missing match", without("match")},
        {"missing action", without("action")},
        {"id not a UUID", with("id", "not-a-uuid")},
        {"enabled as a number", with("enabled", 1)},
        {"match other than all or any", with("match", "some")},
        {"destination missing", with("action", J::object())},
        {"two case names", withCondition(J::parse(R"({"nameContains":{"_0":"a"},"nameEndsWith":{"_0":"b"}})"))},
        {"only an unknown case name", withCondition(J::parse(R"({"nameMatches":{"_0":"a"}})"))},
        {"case value without _0", withCondition(J::parse(R"({"nameContains":{"value":"a"}})"))},
        {"_0 of the wrong type", withCondition(J::parse(R"({"sizeLessThan":{"_0":"10"}})"))},
        {"fractional size", withCondition(J::parse(R"({"sizeLessThan":{"_0":1.5}})"))},
        {"size beyond 64 bits", withCondition(J::parse(R"({"sizeLessThan":{"_0":18446744073709551615}})"))},
        {"unknown kind", withCondition(J::parse(R"({"kind":{"_0":"Photo"}})"))},
        {"extension list with a number", withCondition(J::parse(R"({"extensionIn":{"_0":["pdf",3]}})"))},
    };
    for (const auto& [label, rule] : unreadable) {
        const J root{{"version", 1}, {"rules", J::array({rule})}};
        EXPECT_THROW(decodeRulesFile(root.dump()), RulesDecodeError) << label;
    }
    // The root must be an object holding both an integer version and an array of rules; neither
    // has a default when absent.
    for (const char* root : {"[]", "{}", R"({"version":1})", R"({"rules":[]})", R"({"version":"1","rules":[]})",
                             R"({"version":1,"rules":{}})", "not json"})
        EXPECT_THROW(decodeRulesFile(root), RulesDecodeError) << root;
}

TEST(RulesFileJson, UnknownMembersAreIgnored) {
    auto rule = ruleJson();
    rule["note"] = "kept elsewhere";
    // Unknown members are placed at two depths, beside "_0" and beside the case name. Neither
    // disturbs the condition, whereas two known case names side by side are refused in
    // StrictReading.
    rule["conditions"] = nlohmann::json::parse(R"([{"nameContains":{"_0":"a","extra":1},"note":"x"}])");
    const nlohmann::json root{{"version", 0}, {"rules", {rule}}, {"comment", "hi"}};
    const RulesFile file = decodeRulesFile(root.dump());
    // The version is returned as found in the file, not raised to the current one.
    EXPECT_EQ(file.version, 0);
    ASSERT_EQ(file.rules.size(), 1u);
    EXPECT_EQ(file.rules[0].id, kId); // read in lower case, kept in canonical upper case
    EXPECT_EQ(file.rules[0].conditions, std::vector<RuleCondition>{C::nameContains("a")});
}

} // namespace
} // namespace orvel::rules
