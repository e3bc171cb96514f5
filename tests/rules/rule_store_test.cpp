/*
 * Checks how a rules file is saved, loaded, set aside, exported and imported, comparing the
 * returned results and often the bytes left on disk as well. Each test first creates its own
 * TempHome and only then asks for a path, because the default path is expected inside that home's
 * support folder. The rules built at the top are shared: one is valid, and the others each break a
 * single rule. Two ways of loading are contrasted: load moves a bad file out of the way and
 * reports where it went, while loadForScan returns nothing and leaves the file in place.
 */
#include "rules/rule_store.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::rules {
namespace {

namespace fs = std::filesystem;
using C = RuleCondition;
using test::readFile;
using test::writeFile;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Enabled flag, match mode and destination are fixed to acceptable values, so a rule built here
// can only be invalid through its name or conditions.
Rule rule(std::string id, std::string name, std::vector<RuleCondition> conditions) {
    return Rule{std::move(id),         std::move(name),    true,
                std::move(conditions), RuleMatchMode::all, RuleAction{"Docs/{year}"}};
}

const Rule kValid = rule("11111111-1111-4111-8111-111111111111", "Invoices", {C::nameContains("invoice")});
const Rule kNoName = rule("22222222-2222-4222-8222-222222222222", "", {C::nameContains("x")});
const Rule kNoConditions = rule("33333333-3333-4333-8333-333333333333", "Empty", {});
const Rule kNegative = rule("44444444-4444-4444-8444-444444444444", "Big", {C::sizeGreaterThan(-5)});

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(RuleStore, DefaultURL) {
    test::TempHome home;
    EXPECT_EQ(RuleStore::defaultURL(), home.supportFolder() + "/orvel-rules.json");
    // A variable that is set but empty counts as not set, so the path stays the default one.
    setenv("ORVEL_RULES_FILE", "", 1);
    EXPECT_EQ(RuleStore::defaultURL(), home.supportFolder() + "/orvel-rules.json");
    setenv("ORVEL_RULES_FILE", "~/my rules.json", 1); // used exactly as written
    EXPECT_EQ(RuleStore::defaultURL(), "~/my rules.json");
}

TEST(RuleStore, SaveThenLoadGivesTheSameRules) {
    test::TempHome home;
    const RuleStore store(RuleStore::defaultURL());
    EXPECT_EQ(store.load(), RuleLoadResult{}); // no file yet
    store.save({kValid});
    EXPECT_EQ(store.load(), (RuleLoadResult{{kValid}, std::nullopt}));
    EXPECT_EQ(store.loadForScan(), std::vector<Rule>{kValid});

    // Saving an empty list still writes a file, and what it decodes to equals a default RulesFile,
    // version included.
    store.save({});
    EXPECT_EQ(decodeRulesFile(readFile(store.url())), RulesFile{});
}

TEST(RuleStore, SavingRefusesTheFirstInvalidRuleAndWritesNothing) {
    test::TempHome home;
    const RuleStore store(RuleStore::defaultURL());
    store.save({kValid});
    const std::string before = readFile(store.url());
    // The error is caught by hand because its value matters: of the two invalid rules, the earlier
    // one in the list is reported. Its name is blank, hence the empty pair of quotes in the
    // message.
    try {
        store.save({kValid, kNoName, kNoConditions});
        FAIL() << "saved an invalid rule";
    } catch (const RuleStoreError& error) {
        EXPECT_EQ(error, RuleStoreError::invalid("\u201C\u201D: Give the rule a name."));
    }
    EXPECT_THROW(store.save({kNoConditions}), RuleStoreError);
    EXPECT_EQ(readFile(store.url()), before);
}

TEST(RuleStore, UnreadableOrNewerFilesAreSetAsideWithNumberedNames) {
    test::TempHome home;
    const RuleStore store(home.supportFolder() + "/orvel-rules.json");
    // Take the plain names of this second and the next, so the numbered one must follow.
    const int64_t s = nowSeconds();
    for (int64_t t : {s, s + 1})
        writeFile(home.supportFolder() + "/orvel-rules.corrupt-" + std::to_string(t) + ".json", "old");

    writeFile(store.url(), "[]");
    const auto first = store.load();
    EXPECT_TRUE(first.rules.empty());
    ASSERT_TRUE(first.setAside);
    // With s = 1000, both corrupt-1000.json and corrupt-1001.json are taken, so a plain name is
    // not free and a counter starting at 1 is added.
    EXPECT_THAT(*first.setAside, EndsWith("-1.json"));
    EXPECT_EQ(readFile(*first.setAside), "[]");
    EXPECT_FALSE(fs::exists(store.url()));

    // The contained rule is valid, so the version number alone makes this file one to set aside.
    RulesFile newer{2, {kValid}};
    writeFile(store.url(), encodeRulesFile(newer));
    const auto second = store.load();
    EXPECT_TRUE(second.rules.empty());
    ASSERT_TRUE(second.setAside);
    EXPECT_THAT(*second.setAside, EndsWith("-2.json"));

    // A lower version is read normally and nothing is set aside.
    RulesFile older{0, {kValid}};
    writeFile(store.url(), encodeRulesFile(older));
    EXPECT_EQ(store.load(), (RuleLoadResult{{kValid}, std::nullopt}));
}

TEST(RuleStore, NameWithoutExtensionIsSetAsideWithJsonAdded) {
    test::TempHome home;
    const std::string path = home.path("rules");
    writeFile(path, "{");
    const auto result = RuleStore(path).load();
    ASSERT_TRUE(result.setAside);
    EXPECT_THAT(*result.setAside, HasSubstr(home.path("rules.corrupt-")));
    EXPECT_THAT(*result.setAside, EndsWith(".json"));
}

TEST(RuleStore, ScanLoadLeavesABadFileWhereItIs) {
    test::TempHome home;
    const RuleStore store(RuleStore::defaultURL());
    // One text is not JSON at all, the other is well formed but has version 7; both must give an
    // empty scan.
    for (const std::string& bad : std::vector<std::string>{"not json", encodeRulesFile(RulesFile{7, {kValid}})}) {
        writeFile(store.url(), bad);
        EXPECT_TRUE(store.loadForScan().empty());
        EXPECT_EQ(readFile(store.url()), bad);
        // The Rules page still sets it aside and reports it afterwards.
        EXPECT_TRUE(store.load().setAside);
    }
}

TEST(RuleStore, ImportKeepsValidRulesWithNewIdsAndListsTheRest) {
    test::TempHome home;
    const std::string file = home.path("export.json");
    RuleStore::exportRules({kValid, kNegative, kNoName}, file);
    // Exported unchanged, invalid ones included.
    EXPECT_EQ(decodeRulesFile(readFile(file)).rules, (std::vector<Rule>{kValid, kNegative, kNoName}));

    const auto imported = RuleStore::importRules(file);
    ASSERT_EQ(imported.rules.size(), 1u);
    EXPECT_NE(imported.rules[0].id, kValid.id);
    // Only the id may differ after an import, so the old id is put back on a copy and one
    // comparison covers the remaining fields.
    Rule sameId = imported.rules[0];
    sameId.id = kValid.id;
    EXPECT_EQ(sameId, kValid);
    EXPECT_EQ(imported.skipped, (std::vector<std::string>{"\u201C"
                                                          "Big\u201D: Size cannot be negative.",
                                                          "\u201C\u201D: Give the rule a name."}));
}

TEST(RuleStore, ImportRefusesWhatIsNotASmallRegularRulesFile) {
    test::TempHome home;
    const std::string body = encodeRulesFile(RulesFile{1, {kValid}});
    // Trailing spaces are legal JSON whitespace, so padding changes the size and nothing else. The
    // size asked for must not be below body.size(), or the unsigned subtraction wraps.
    const auto padded = [&](size_t size) { return body + std::string(size - body.size(), ' '); };
    writeFile(home.path("just-under.json"), padded(RuleStore::maxImportBytes - 1));
    EXPECT_EQ(RuleStore::importRules(home.path("just-under.json")).rules.size(), 1u);

    // The limit is exclusive: maxImportBytes - 1 is accepted above, exactly maxImportBytes is
    // refused.
    writeFile(home.path("at-limit.json"), padded(RuleStore::maxImportBytes));
    writeFile(home.path("newer.json"), encodeRulesFile(RulesFile{2, {kValid}}));
    // Valid JSON with an accepted version, but the rule object has no members.
    writeFile(home.path("garbage.json"), "{\"version\":1,\"rules\":[{}]}");
    ASSERT_EQ(mkfifo(home.path("fifo").c_str(), 0600), 0); // would block a plain read forever
    fs::create_directories(home.path("folder"));
    for (const char* name : {"at-limit.json", "newer.json", "garbage.json", "fifo", "folder", "missing.json"}) {
        try {
            RuleStore::importRules(home.path(name));
            // Unlike FAIL, this does not leave the test, so the remaining names are still tried.
            ADD_FAILURE() << name << " was imported";
        } catch (const RuleStoreError& error) {
            EXPECT_EQ(error, RuleStoreError::unreadable()) << name;
            EXPECT_STREQ(error.what(), "That file is not a valid Orvel rules file.");
        }
    }
}

} // namespace
} // namespace orvel::rules
