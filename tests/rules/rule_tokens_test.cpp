/*
 * Checks how a destination template becomes a folder path for one item, how templates are
 * validated, and that the built-in rule templates are usable. Expansion takes the item, a profile
 * name and a time zone, and gives no value when the template or the finished path is unacceptable.
 * Fixed dates and explicit zones keep the results independent of the machine running the tests.
 */
#include "rules/rule_tokens.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"

namespace orvel::rules {
namespace {

using namespace std::chrono;

// Noon on 15 March 2024 in UTC: the same month in every zone.
core::ReviewItem item(std::string name, bool isDirectory = false,
                      core::CatalogKind kind = core::CatalogKind::document) {
    core::ReviewItem it;
    // The path must be built before the next line moves the name away.
    it.path = "/home/ann/Downloads/" + name;
    it.name = std::move(name);
    it.kind = kind;
    it.isDirectory = isDirectory;
    it.modifiedAt = sys_days{2024y / March / 15} + 12h;
    return it;
}

TEST(RuleTokensExpand, Table) {
    struct Case {
        const char* templateText;
        core::ReviewItem item;
        const char* profile;
        std::optional<std::string> expected;
    };
    // {ext} is the lowercased part after the last dot, so "archive.TAR.GZ" gives "gz"; folders and
    // names with nothing after the dot give "none". A profile of only dots becomes "none", while
    // an empty one or one made only of forbidden characters becomes "Library". Outer spaces and
    // trailing slashes of a template are removed, but an empty part in the middle is refused.
    const std::vector<Case> cases = {
        {"People/{profile}/Documents/Invoices/{year}", item("Invoice.pdf"), "Ann",
         "People/Ann/Documents/Invoices/2024"},
        {"People/{profile}/Documents/Invoices/{monthName}", item("Invoice.pdf"), "Ann",
         "People/Ann/Documents/Invoices/03-March"},
        {"{year}-{month}/{kind}", item("a.pdf"), "Ann", "2024-03/Documents"},
        {"{kind}", item("m.stl", false, core::CatalogKind::model3d), "Ann", "3D and CAD"},
        {" Photos/{year}/ ", item("a.jpg"), "Ann", "Photos/2024"},
        {"Photos/{year}//", item("a.jpg"), "Ann", "Photos/2024"},
        {"x/{ext}", item("Folder.zip", true), "Ann", "x/none"},
        {"x/{ext}", item("report."), "Ann", "x/none"},
        {"x/{ext}", item("report"), "Ann", "x/none"},
        {"x/{ext}", item("archive.TAR.GZ"), "Ann", "x/gz"},
        {"x/{profile}", item("a"), "...", "x/none"},
        {"x/{profile}", item("a"), "", "x/Library"},
        {"x/{profile}", item("a"), "/:*?", "x/Library"},
        {"x/{profile}", item("a"), "a/b", "x/a b"},
        // A value holding token text is not expanded again.
        {"x/{profile}", item("a"), "{year}", std::nullopt},
        {"/abs/{year}", item("a"), "Ann", std::nullopt},
        {"a/../b", item("a"), "Ann", std::nullopt},
        {"a//b", item("a"), "Ann", std::nullopt},
        {"~/b", item("a"), "Ann", std::nullopt},
        {"a/{yeer}", item("a"), "Ann", std::nullopt},
        {"a/{year", item("a"), "Ann", std::nullopt},
        {"", item("a"), "Ann", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleTokens::expand(c.templateText, c.item, c.profile, "UTC"), c.expected)
            << c.templateText << " / " << c.item.name << " / " << c.profile;
}

TEST(RuleTokensExpand, YearAndMonthComeFromTheCalendarsZone) {
    core::ReviewItem late = item("a.pdf");
    // Berlin is one hour ahead of UTC in winter, so 23:30 on 31 December is 00:30 on 1 January
    // there, and both year and month change.
    late.modifiedAt = sys_days{2023y / December / 31} + 23h + 30min; // already 2024 in Berlin
    EXPECT_EQ(RuleTokens::expand("{year}-{month}", late, "Ann", "UTC"), "2023-12");
    EXPECT_EQ(RuleTokens::expand("{year}-{month}", late, "Ann", "Europe/Berlin"), "2024-01");
}

TEST(RuleTokensComponent, Table) {
    // Trimming comes before the removal of leading dots and is not repeated, which is why ". ."
    // ends as " .". The explicit length of 3 is needed because a plain literal would end at the
    // zero byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b\\c:d", "a-b-c-d"},
        {std::string("a\0b", 3), "a-b"},
        {"  \n x \t", "x"},
        {"..hidden", "hidden"},
        {" ... ", "none"},
        {". .", " ."},
        {"", "none"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RuleTokens::component(in), out) << in;
}

TEST(RuleTokensValidate, Table) {
    const std::string unsafe = "Destination must be a relative folder path without .. or empty parts.";
    // Unknown tokens are listed in the order they appear. An unclosed brace is reported ahead of a
    // stray one even when the stray one comes first in the text, as in "a}b{c".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"People/{profile}/Documents/{year}", {}},
        {"", {"Choose a destination."}},
        {"   ", {"Choose a destination."}},
        {"/{year}", {unsafe}},
        {"a/../b", {unsafe}},
        {"a//b", {unsafe}},
        {"{foo}/{year}/{Bar}", {"Unknown token {foo}.", "Unknown token {Bar}."}},
        {"a/{year}/{", {"Unclosed { in destination."}},
        {"a/{year}}", {"Stray } in destination."}},
        {"a}b", {"Stray } in destination."}},
        {"a}b{c", {"Unclosed { in destination.", "Stray } in destination."}},
        // A "}" before a complete token is not stray, but the sample cannot expand.
        {"x}{year}", {unsafe}},
    };
    for (const auto& [templateText, problems] : cases)
        EXPECT_EQ(RuleTokens::validate(templateText), problems) << templateText;
}

TEST(RuleTemplates, FiveValidTemplatesAndDistinctInstances) {
    const auto& all = RuleTemplates::all();
    // Stops the test on a wrong count, since the next lines index into the list.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].summary, "PDFs with \u201Cinvoice\u201D in the name \u2192 Documents/Invoices/year");
    EXPECT_EQ(all[2].rule.match, RuleMatchMode::any);
    for (const auto& t : all) EXPECT_TRUE(t.rule.isValid()) << t.name;

    const Rule first = all[0].instantiate(), second = all[0].instantiate();
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.id, all[0].rule.id);
    // With the ids made equal, the comparison shows that two instances differ in nothing else.
    Rule same = second;
    same.id = first.id;
    EXPECT_EQ(same, first);
}

} // namespace
} // namespace orvel::rules
