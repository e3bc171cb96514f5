/*
 * Checks the engine that files review items by user rules: single conditions, applying rules to a
 * list, previewing their effect, and the time limit on name patterns. Small builders make items
 * that carry a scanner's proposal, so a test can tell from the destination and reason whether a
 * rule has touched them. Applying edits the items in place and returns only real changes, while
 * previewing leaves them alone and returns counts for each rule. Conditions are judged against a
 * fixed clock, and both kinds of run take their pattern budget afresh for each call.
 */
#include "rules/rule_engine.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::rules {
namespace {

using namespace std::chrono;
using C = RuleCondition;
using core::CatalogKind;
using core::ReviewItem;
using ::testing::ElementsAre;

// A fixed noon in UTC keeps the age tests and the {year} placeholder independent of the day the
// tests run.
const system_clock::time_point kNow = sys_days{2024y / March / 15} + 12h;

// Each item starts with a destination and the reason "Scanner"; tests read these back to see
// whether a rule replaced them. It is dated two days before the fixed clock, inside 2024, so
// {year} gives 2024.
ReviewItem item(std::string path, CatalogKind kind = CatalogKind::document, int64_t size = 1000) {
    ReviewItem it;
    // The name has to be taken before the path is moved from. Without a slash, find_last_of gives
    // npos, and adding 1 wraps to 0, so the whole text becomes the name.
    it.name = path.substr(path.find_last_of('/') + 1);
    it.path = std::move(path);
    it.kind = kind;
    it.sizeBytes = size;
    it.modifiedAt = kNow - hours(48);
    it.destinationRelative = "People/Ann/Incoming";
    it.reason = "Scanner";
    return it;
}

// Folders have size 0, so a rule on size below 1,000,000 holds for them as well as for the
// 1000-byte items.
ReviewItem folder(std::string path, CatalogKind kind = CatalogKind::other) {
    ReviewItem it = item(std::move(path), kind, 0);
    it.isDirectory = true;
    return it;
}

ReviewItem dated(ReviewItem it, system_clock::time_point when) {
    it.modifiedAt = when;
    return it;
}

// The static counter gives each rule its own id, so results can be traced back to one rule. The
// fixed part is 24 characters and the number is padded to 12, which with the final zero byte fills
// the 37-byte buffer exactly.
Rule rule(std::string name, std::vector<RuleCondition> conditions, std::string destination,
          RuleMatchMode match = RuleMatchMode::all) {
    static int counter = 0;
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++counter);
    return Rule{id, std::move(name), true, std::move(conditions), match, RuleAction{std::move(destination)}};
}

// "Ann" is what {profile} expands to, as in People/Ann/PDF. Protected paths are absent unless a
// test passes them.
RuleContext context(std::vector<std::string> protectedPaths = {}) {
    return {"Ann", std::move(protectedPaths), kNow, "UTC"};
}

TEST(RuleEngineConditions, Table) {
    const ReviewItem resume = item("/in/R\u00E9sum\u00E9 Final.PDF"); // NFC name
    const ReviewItem resumeNfd = item("/in/Re\u0301sume\u0301.pdf");  // NFD name, as some file systems store it
    const ReviewItem photo = item("/in/photo.JPG", CatalogKind::photo);
    const ReviewItem tarball = item("/in/backup.tar.gz", CatalogKind::archive);
    const ReviewItem noDot = item("/in/README");
    const ReviewItem zipFolder = folder("/in/Site.zip");
    const seconds day{86'400};
    struct Case {
        const char* label;
        RuleCondition condition;
        ReviewItem item;
        bool holds;
    };
    // Limits are strict on both sides: a size of 1000 is neither greater nor less than 1000, and a
    // date exactly two days back is neither older nor newer than two days, while one second either
    // way settles it. "Contains" ignores accents; "starts with" respects them but treats composed
    // and decomposed forms as equal, and it will not end a prefix between a letter and its
    // combining accent. Listed extensions are compared without case, outer spaces or a leading
    // dot.
    const std::vector<Case> cases = {
        {"contains ignores case and accents", C::nameContains("resume"), resume, true},
        {"contains: NFC text finds an NFD name", C::nameContains("R\u00E9SUM\u00C9"), resumeNfd, true},
        {"contains is not trimmed", C::nameContains("resume "), resumeNfd, false},
        {"starts with ignores case", C::nameStartsWith("R\u00C9SUM"), resume, true},
        {"starts with: NFC prefix of an NFD name", C::nameStartsWith("r\u00E9s"), resumeNfd, true},
        {"starts with counts accents", C::nameStartsWith("resum"), resume, false},
        {"starts with never splits a character", C::nameStartsWith("r"), item("/in/r\u0301x"), false},
        {"ends with ignores case", C::nameEndsWith("final.pdf"), resume, true},
        {"ends with is anchored", C::nameEndsWith("final"), resume, false},
        {"regex", C::nameRegex("^r.sum"), resume, true},
        {"refused regex never holds", C::nameRegex("(a+)+"), item("/in/aaa"), false},
        {"extension jpg", C::extensionIn({"jpg"}), photo, true},
        {"extension .jpg", C::extensionIn({".jpg"}), photo, true},
        {"extension padded JPG", C::extensionIn({" JPG "}), photo, true},
        {"no dot matches nothing", C::extensionIn({"readme", ""}), noDot, false},
        {"last extension only", C::extensionIn({"gz"}), tarball, true},
        {"double extension never", C::extensionIn({"tar.gz"}), tarball, false},
        {"folder never has an extension", C::extensionIn({"zip"}), zipFolder, false},
        {"kind", C::kind(CatalogKind::photo), photo, true},
        {"kind of a folder", C::kind(CatalogKind::other), zipFolder, true},
        {"size greater at equality", C::sizeGreaterThan(1000), resume, false},
        {"size greater", C::sizeGreaterThan(999), resume, true},
        {"size less at equality", C::sizeLessThan(1000), resume, false},
        {"size less", C::sizeLessThan(1001), resume, true},
        {"older than 0 days", C::modifiedOlderThanDays(0), dated(resume, kNow - 1s), true},
        {"newer than 0 days, dated before now", C::modifiedNewerThanDays(0), dated(resume, kNow - 1s), false},
        {"newer than 0 days, dated after now", C::modifiedNewerThanDays(0), dated(resume, kNow + 1s), true},
        {"older at the cut-off", C::modifiedOlderThanDays(2), dated(resume, kNow - 2 * day), false},
        {"newer at the cut-off", C::modifiedNewerThanDays(2), dated(resume, kNow - 2 * day), false},
        {"older than 2 days", C::modifiedOlderThanDays(2), dated(resume, kNow - 2 * day - 1s), true},
        {"newer than 2 days", C::modifiedNewerThanDays(2), dated(resume, kNow - 2 * day + 1s), true},
        // Day counts far beyond the clock's range still compare correctly.
        {"older than a huge count", C::modifiedOlderThanDays(INT64_MAX), resume, false},
        {"newer than a huge count", C::modifiedNewerThanDays(INT64_MAX), resume, true},
        {"source folder: direct child", C::sourceFolder("/in"), resume, true},
        {"source folder: below", C::sourceFolder("/in"), item("/in/sub/deep/x.pdf"), true},
        {"source folder: trailing slash", C::sourceFolder("/in/"), resume, true},
        {"source folder: not the folder itself", C::sourceFolder("/in/sub"), folder("/in/sub"), false},
        {"source folder: similar prefix", C::sourceFolder("/i"), resume, false},
    };
    // The label is printed on failure, as the loop would otherwise not show which row broke.
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::matches(c.condition, c.item, context()), c.holds) << c.label;
}

TEST(RuleEngineConditions, NameRegexSeesTheFirst512CharactersOnly) {
    // Here "key" takes up characters 501 to 503, inside the limit of 512. In the second name it
    // starts at 521, past the part that is searched.
    const ReviewItem early = item("/in/" + std::string(500, 'x') + "key" + std::string(100, 'x'));
    const ReviewItem late = item("/in/" + std::string(520, 'x') + "key");
    EXPECT_TRUE(RuleEngine::matches(C::nameRegex("key"), early, context()));
    EXPECT_FALSE(RuleEngine::matches(C::nameRegex("key"), late, context()));
}

TEST(RuleEngineApply, FirstMatchingRuleThatExpandsWins) {
    std::vector<ReviewItem> items = {item("/in/invoice.pdf"), item("/in/notes.txt"), item("/in/unsafe.pdf")};
    Rule disabled = rule("Disabled", {C::nameContains("invoice")}, "Off");
    disabled.enabled = false;
    // invoice.pdf passes over the first two rules, as one is off and the other asks for a size
    // below -1, and takes Invoices before PDFs because order decides. unsafe.pdf matches Unsafe,
    // but a destination with ".." does not expand, so the search goes on to PDFs. notes.txt
    // matches nothing and keeps its proposal.
    const std::vector<Rule> rules = {
        disabled,
        rule("Invalid", {C::nameContains("invoice"), C::sizeLessThan(-1)}, "Bad"),
        rule("Unsafe", {C::nameContains("unsafe")}, "x/{profile}/.."),
        rule("Invoices", {C::nameContains("invoice")}, "People/{profile}/Invoices/{year}"),
        rule("PDFs", {C::extensionIn({"pdf"})}, "People/{profile}/PDF"),
    };
    const auto matches = RuleEngine::apply(rules, items, context());
    EXPECT_THAT(matches,
                ElementsAre(RuleMatch{rules[3].id, "Invoices", "/in/invoice.pdf", "People/Ann/Incoming",
                                      "People/Ann/Invoices/2024"},
                            RuleMatch{rules[4].id, "PDFs", "/in/unsafe.pdf", "People/Ann/Incoming", "People/Ann/PDF"}));
    // The winning rule's name replaces the scanner's reason on the item itself, so the user can
    // see why it is filed there.
    EXPECT_EQ(items[0].reason, "Rule \u201CInvoices\u201D");
    EXPECT_EQ(items[1].destinationRelative, "People/Ann/Incoming");
    EXPECT_EQ(items[1].reason, "Scanner");

    // Running again changes nothing: every winner already puts its item in place.
    const auto before = items;
    EXPECT_TRUE(RuleEngine::apply(rules, items, context()).empty());
    EXPECT_EQ(items, before);
}

TEST(RuleEngineApply, AWinnerThatChangesNothingStopsTheSearch) {
    std::vector<ReviewItem> items = {item("/in/a.pdf")};
    // Both rules match, and the first yields the destination the item already has. That still
    // counts as winning, so "Other" is not tried and no match is returned.
    const std::vector<Rule> rules = {rule("Same", {C::nameContains("a")}, "People/Ann/Incoming"),
                                     rule("Other", {C::nameContains("a")}, "Elsewhere")};
    EXPECT_TRUE(RuleEngine::apply(rules, items, context()).empty());
    EXPECT_EQ(items[0].destinationRelative, "People/Ann/Incoming");
}

TEST(RuleEngineApply, MatchModes) {
    std::vector<ReviewItem> items = {item("/in/a.pdf"), item("/in/b.txt")};
    // a.pdf meets only the name condition of "All" and neither condition of "Any". b.txt fails
    // "All" because its name has no "a", but its extension alone is enough for "Any".
    const std::vector<Rule> rules = {
        rule("All", {C::nameContains("a"), C::extensionIn({"txt"})}, "All"),
        rule("Any", {C::nameContains("zzz"), C::extensionIn({"txt"})}, "Any", RuleMatchMode::any),
    };
    RuleEngine::apply(rules, items, context());
    EXPECT_EQ(items[0].destinationRelative, "People/Ann/Incoming");
    EXPECT_EQ(items[1].destinationRelative, "Any");
}

TEST(RuleEngineApply, ShieldedItemsKeepTheScannersProposal) {
    test::TempHome home;
    const std::string in = home.path("in");
    std::filesystem::create_directories(in + "/Secret/inner");
    // App is filed as a unit, so main.pdf inside it is left alone. Holder is kept in place because
    // moving it would carry the protected path below it along.
    std::vector<ReviewItem> items = {
        folder(in + "/App", CatalogKind::project),
        item(in + "/App/main.pdf"),
        item(in + "/preview.pdf"),
        item(in + "/Secret"),             // is protected
        item(in + "/Secret/inner/x.pdf"), // lies in a protected path
        folder(in + "/Holder"),           // holds one
        item(in + "/Other/x.pdf"),
        folder(in + "/Shown", CatalogKind::project),
        item(in + "/Shown/y.pdf"),
    };
    // These indexes point at preview.pdf and Shown in the list above and must follow any change to
    // its order.
    items[2].previewOnly = true;
    items[7].previewOnly = true; // a preview-only project shields nothing
    // Each item is under the limit, so an item absent from the result was held back by a shield
    // and not by the condition.
    const std::vector<Rule> rules = {rule("Everything", {C::sizeLessThan(1'000'000)}, "Filed")};
    // Holder/keep is not created on disk; a protected path shields the folder above it even so.
    const auto matches = RuleEngine::apply(rules, items, context({in + "/Secret", in + "/Holder/keep"}));
    std::vector<std::string> changed;
    for (const auto& m : matches) changed.push_back(m.itemPath);
    // Shown itself is held back as preview-only, yet its content y.pdf is filed. Matches come in
    // the order of the items.
    EXPECT_THAT(changed, ElementsAre(in + "/App", in + "/Other/x.pdf", in + "/Shown/y.pdf"));
}

// A collection is filed whole whatever it holds, as a project is; a photo
// album leaves its pictures to the rules.
TEST(RuleEngineApply, CollectionsShieldTheirContentsAlbumsDoNot) {
    test::TempHome home;
    const std::string in = home.path("in");
    // Invoices and Mixed are reported while the files inside them are not, so a folder of
    // documents and one of kind other both count as collections. Only the photo folder lets its
    // content through, which puts both Album and c.jpg in the result.
    std::vector<ReviewItem> items = {
        folder(in + "/Invoices", CatalogKind::document),
        item(in + "/Invoices/a.pdf"),
        folder(in + "/Mixed"),
        item(in + "/Mixed/b.pdf"),
        folder(in + "/Album", CatalogKind::photo),
        item(in + "/Album/c.jpg", CatalogKind::photo, 10),
    };
    const std::vector<Rule> rules = {rule("Everything", {C::sizeLessThan(1'000'000)}, "Filed")};
    std::vector<std::string> changed;
    for (const auto& m : RuleEngine::apply(rules, items, context())) changed.push_back(m.itemPath);
    EXPECT_THAT(changed, ElementsAre(in + "/Invoices", in + "/Mixed", in + "/Album", in + "/Album/c.jpg"));
}

// Folders are resolved once per call and items joined to them: an inbox
// reached through a link is still judged by where its items really are.
TEST(RuleEngineApply, ItemsBelowALinkedFolderAreJudgedWhereTheyAre) {
    test::TempHome home;
    const std::string real = home.path("real");
    const std::string link = home.path("link");
    // The folders must really exist for the link and the ".." in Sub/../b.pdf to be resolved. The
    // items themselves are never created.
    std::filesystem::create_directories(real + "/Secret");
    std::filesystem::create_directories(real + "/Sub");
    std::filesystem::create_directory_symlink(real, link);
    std::vector<ReviewItem> items = {item(link + "/Secret"), item(link + "/a.pdf"), item(link + "/Sub/../b.pdf"),
                                     item(link + "/Sub/c.pdf")};
    // The rule and the protected path both use the real folder while the items use the link, so
    // either one works only once the items' folders are resolved.
    const std::vector<Rule> rules = {rule("Real", {C::sourceFolder(real)}, "Filed")};
    const auto matches = RuleEngine::apply(rules, items, context({real + "/Secret"}));
    std::vector<std::string> changed;
    for (const auto& m : matches) changed.push_back(m.itemPath);
    // Secret is missing because it resolves to the protected folder. The others are reported under
    // the paths they were given, not the resolved ones.
    EXPECT_THAT(changed, ElementsAre(link + "/a.pdf", link + "/Sub/../b.pdf", link + "/Sub/c.pdf"));
}

TEST(RuleEngineApply, NoActiveRuleTouchesNothing) {
    std::vector<ReviewItem> items = {item("/in/a.pdf")};
    Rule off = rule("Off", {C::nameContains("a")}, "X");
    off.enabled = false;
    EXPECT_TRUE(RuleEngine::apply({off}, items, context()).empty());
    EXPECT_TRUE(RuleEngine::apply({}, items, context()).empty());
    EXPECT_EQ(items[0].reason, "Scanner");
}

// Each item is counted for its winning rule only. The four "a" files go to A, where a2 is already
// in place, giving 3 changes and 1 unchanged; they do not reach PDF although they match it. The
// nameless rule is invalid and claims nothing, so b.pdf falls through to PDF.
TEST(RuleEnginePreview, CountsPerRuleInInputOrder) {
    std::vector<ReviewItem> items;
    for (const char* name : {"a1.pdf", "a2.pdf", "a3.pdf", "a4.pdf", "b.pdf"})
        items.push_back(item(std::string("/in/") + name));
    items[1].destinationRelative = "A"; // already where the rule puts it
    Rule invalid = rule("", {C::nameContains("b")}, "B");
    const std::vector<Rule> rules = {invalid, rule("A", {C::nameContains("a")}, "A"),
                                     rule("PDF", {C::extensionIn({"pdf"})}, "P")};
    const auto before = items;
    const auto previews = RuleEngine::preview(rules, items, context());
    // A preview must not edit the items, so the user can look at the effect before applying it.
    EXPECT_EQ(items, before);
    EXPECT_THAT(previews, ElementsAre(RulePreview{rules[0].id, 0, 0, {}},
                                      RulePreview{rules[1].id, 3, 1, {"a1.pdf", "a3.pdf", "a4.pdf"}},
                                      RulePreview{rules[2].id, 1, 0, {"b.pdf"}}));
    // Without items there is still one row of zeros for each rule, the invalid one included, so
    // rows line up with the rules by position.
    EXPECT_THAT(RuleEngine::preview(rules, {}, context()),
                ElementsAre(RulePreview{rules[0].id, 0, 0, {}}, RulePreview{rules[1].id, 0, 0, {}},
                            RulePreview{rules[2].id, 0, 0, {}}));
    EXPECT_TRUE(RuleEngine::preview({}, items, context()).empty());
}

TEST(RuleEnginePreview, KeepsCountingBeyondThreeSamples) {
    std::vector<ReviewItem> items;
    for (int i = 0; i < 6; ++i) items.push_back(item("/in/n" + std::to_string(i)));
    const auto previews = RuleEngine::preview({rule("N", {C::nameStartsWith("n")}, "N")}, items, context());
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].changes, 6);
    // The samples are the first three changed names in item order; the count above goes on to 6.
    EXPECT_THAT(previews[0].sampleNames, ElementsAre("n0", "n1", "n2"));
}

TEST(RuleEngineRegexTable, OnePatternPerDistinctAcceptedText) {
    const std::vector<Rule> rules = {rule("A", {C::nameRegex("^a"), C::nameRegex("(a+)+")}, "A"),
                                     rule("B", {C::nameRegex("^a"), C::nameRegex("b$")}, "B")};
    const RegexTable table = RuleEngine::compiledRegexes(rules);
    // Four regex conditions hold three distinct texts, and "(a+)+" is refused, which leaves "^a",
    // shared by both rules, and "b$".
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.contains("^a"));
    EXPECT_FALSE(table.contains("(a+)+"));
}

// The budget is the run's, not each pattern's: thousands of imported rules, each
// a little slow, must not add up to seconds.
TEST(RuleEngineRegexTable, TheBudgetIsSharedByEveryPatternOfTheRun) {
    // A budget of zero still allows one search, because time is charged after a search has run.
    RegexTable table(nanoseconds(0));
    table.add("^a", platform::Regex::compile("^a"));
    table.add("b$", platform::Regex::compile("b$"));
    EXPECT_TRUE(table.matches("^a", "ab")); // the first search spends the whole budget
    // "ab" does end in b, so this false means the pattern was not searched, not that it failed to
    // match. Callers need spent() to tell the two apart.
    EXPECT_FALSE(table.matches("b$", "ab"));
    EXPECT_TRUE(table.spent());
    EXPECT_TRUE(table.exhausted("b$"));
}

TEST(RuleEngineRegexTable, ASlowPatternStopsAnsweringOnceItsBudgetIsSpent) {
    // Each of these names costs the full 0.05 s limit; after about ten of them
    // the pattern has used its 0.5 s and is not searched again in this run.
    std::vector<ReviewItem> items;
    // Forty letters without a "b" make the nested repeats try a huge number of splits before
    // giving up. Fourteen such names at 0.05 s come to 0.7 s, which is beyond the 0.5 s budget, so
    // it is gone before "aab" is reached.
    for (int i = 0; i < 14; ++i) items.push_back(item("/in/" + std::string(40, 'a')));
    items.push_back(item("/in/aab")); // would match, but comes too late
    const Rule slow = rule("Slow", {C::nameRegex("((a+))+b")}, "Slow");
    bool spent = false;
    const auto matches = RuleEngine::apply({slow}, items, context(), &spent);
    EXPECT_TRUE(matches.empty());
    EXPECT_TRUE(spent) << "the run must be able to say its answers may be wrong";
    // Cleared so that the next check proves the preview reports the spent budget itself and not a
    // value left over from apply.
    spent = false;
    EXPECT_EQ(RuleEngine::preview({slow}, items, context(), &spent)[0].changes, 0);
    EXPECT_TRUE(spent);

    // A fresh run starts with a fresh budget.
    std::vector<ReviewItem> one = {item("/in/aab")};
    // The flag is still true from the preview when this call starts, so the check after it shows
    // that apply also writes false when time was left.
    EXPECT_EQ(RuleEngine::apply({slow}, one, context(), &spent).size(), 1u);
    EXPECT_FALSE(spent);
}

} // namespace
} // namespace orvel::rules
