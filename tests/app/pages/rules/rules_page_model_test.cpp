/*
 * Checks how rules are put into words, then drives RulesPageModel through loading, editing,
 * importing, exporting and counting matches against a rules file in a temporary home. A typical
 * test writes a list to the default path, loads it, acts on the model and compares its rules with
 * what a new store reads back. Saves and match counts finish later on a worker, so tests wait for
 * saving() or previewing() to turn false before they look at the file, the error notices or the
 * badges. The file panels and the items in Review are replaced by fixture members, which a test
 * sets before the call that reads them.
 */
#include "app/pages/rules/rules_page_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/pages/rules/rule_text.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

using rules::Rule;
using C = rules::RuleCondition;
using design::OrvelTone;
using ::testing::ElementsAre;

// Answers the open and save panels with the paths set here.
struct FakePicker {
    // A path left unset stands for a panel the user cancelled, and the panel then answers with
    // nullopt.
    std::optional<std::string> importPath, exportPath;
    // The answers capture this and read the paths when they are called. A test can therefore set a
    // new path between two calls, but the picker must outlive the panels.
    FilePanels panels() {
        FilePanels answers;
        answers.chooseFileToOpen = [this](const QString&, const QString&) -> std::optional<QString> {
            if (!importPath) return std::nullopt;
            return QString::fromStdString(*importPath);
        };
        answers.chooseSaveDestination = [this](const FilePanels::SaveRequest&) -> std::optional<QString> {
            if (!exportPath) return std::nullopt;
            return QString::fromStdString(*exportPath);
        };
        return answers;
    }
};

// Makes an enabled rule with an id of its own. The counter is static and runs on across tests, so
// two rules share an id just when a test copies one on purpose.
Rule rule(std::string name, std::vector<rules::RuleCondition> conditions = {C::nameContains("x")}) {
    static int counter = 0;
    // The id is 24 fixed characters plus a counter padded to 12 digits, so 36 characters and the
    // closing zero byte.
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++counter);
    return Rule{id, std::move(name), true, std::move(conditions), rules::RuleMatchMode::all, {"Docs/{year}"}};
}

std::vector<std::string> names(const RulesPageModel& model) {
    std::vector<std::string> out;
    for (const auto& r : model.rules()) out.push_back(r.name);
    return out;
}

class RulesPageModelTest : public ::testing::Test {
protected:
    // Exporting writes the list as given, invalid rules included, which lets tests prepare files
    // that the model itself would refuse to save.
    void write(const std::vector<Rule>& list) { rules::RuleStore::exportRules(list, rules::RuleStore::defaultURL()); }
    // A new store is made for each read, so the answer comes from the file and not from anything
    // the model holds in memory.
    std::vector<Rule> onDisk() { return rules::RuleStore(rules::RuleStore::defaultURL()).loadForScan(); }
    // A failed ASSERT in here returns from this helper alone; the test that called it carries on
    // with its failure recorded.
    void loadAndWait() {
        model.load();
        ASSERT_TRUE(test::qt::waitUntil([&] { return model.loaded(); }));
    }
    // Saves land on a worker; their notice and the word to Review follow.
    void waitForSaves() {
        ASSERT_TRUE(test::qt::waitUntil([&] { return !model.saving(); }));
    }

    // The order of these members matters. The model is declared last, so it is built after the
    // things its callbacks use and destroyed before them. A save still under way can then finish
    // while the temporary home, the counters and the items exist.
    test::TempHome home;
    FakePicker picker;
    FilePanels panels = picker.panels();
    int rescans = 0;
    std::vector<Rule> readByReview;
    std::vector<core::ReviewItem> items;
    RulesPageModel model{[this] { return items; },
                         [this] {
                             ++rescans;
                             // Reads the file at the very moment Review is told, so a test can
                             // prove that the change had been written before the word went out.
                             readByReview = onDisk();
                         },
                         panels};
};

TEST(RuleText, Describe) {
    // Sizes are whole megabytes of 1,000,000 bytes, cut off and not rounded: 999,999 gives 0 MB
    // and 1,500,000 gives 1 MB. A single extension and a single day take the singular form.
    const std::vector<std::pair<rules::RuleCondition, std::string>> cases = {
        {C::nameContains("invoice"), "the name contains \u201Cinvoice\u201D"},
        {C::nameStartsWith("IMG"), "the name starts with \u201CIMG\u201D"},
        {C::nameEndsWith(".pdf"), "the name ends with \u201C.pdf\u201D"},
        {C::nameRegex("^a+$"), "the name matches the pattern ^a+$"},
        {C::extensionIn({"pdf"}), "the extension is .pdf"},
        {C::extensionIn({"jpg", "png"}), "the extension is one of .jpg, .png"},
        {C::extensionIn({}), "the extension is one of "},
        {C::kind(core::CatalogKind::model3d), "it is a 3d and cad"},
        {C::kind(core::CatalogKind::project), "it is a projects kept whole"},
        {C::sizeGreaterThan(999'999), "it is larger than 0 MB"},
        {C::sizeLessThan(1'500'000), "it is smaller than 1 MB"},
        {C::modifiedOlderThanDays(1), "it was last changed over 1 day ago"},
        {C::modifiedNewerThanDays(7), "it was changed in the last 7 days"},
        {C::sourceFolder("/home/ann/Desktop"), "it comes from /home/ann/Desktop"},
    };
    for (const auto& [condition, phrase] : cases) EXPECT_EQ(RuleText::describe(condition), phrase);

    Rule any = rule("R", {C::extensionIn({"pdf"}), C::nameContains("invoice")});
    // The match mode picks the joining word: any puts "or" between the phrases. A rule without
    // conditions has an empty summary.
    any.match = rules::RuleMatchMode::any;
    EXPECT_EQ(RuleText::summary(any), "the extension is .pdf or the name contains \u201Cinvoice\u201D");
    EXPECT_EQ(RuleText::summary(rule("R", {})), "");
}

TEST_F(RulesPageModelTest, UnreadableFileIsReportedOnLoad) {
    // An empty array is valid JSON but not a rules file, so it takes the same path as a damaged
    // one: it is set aside under a new name, and the model still counts as loaded, with no rules.
    test::writeFile(rules::RuleStore::defaultURL(), "[]");
    loadAndWait();
    EXPECT_TRUE(model.loaded());
    EXPECT_TRUE(model.rules().empty());
    ASSERT_TRUE(model.message());
    EXPECT_THAT(*model.message(),
                ::testing::StartsWith("The rules file could not be read. It was kept as orvel-rules.corrupt-"));
    EXPECT_TRUE(model.isError());
}

TEST_F(RulesPageModelTest, EditingDuplicatingMovingAndDeletingAreSaved) {
    write({rule("Invoices"), rule("Receipts")});
    loadAndWait();
    // The copy goes directly below its original and gets a new id, since later edits find their
    // rule by id.
    model.duplicate(0);
    EXPECT_THAT(names(model), ElementsAre("Invoices", "Invoices copy", "Receipts"));
    EXPECT_NE(model.rules()[0].id, model.rules()[1].id);
    model.move(2, -1);
    model.move(0, -1); // outside: nothing happens
    EXPECT_THAT(names(model), ElementsAre("Invoices", "Receipts", "Invoices copy"));

    // The editor works on a copy of the rule. The unchanged id is what leads saveEdited back to
    // row 1 despite the new name.
    Rule edited = model.rules()[1];
    edited.name = "Bills";
    model.saveEdited(edited);
    EXPECT_THAT(names(model), ElementsAre("Invoices", "Bills", "Invoices copy"));

    // A new rule lives only in the editor until it is saved, so closing the editor leaves the list
    // at 3.
    model.newRule();
    ASSERT_TRUE(model.editing());
    EXPECT_EQ(model.editing()->action.destination, "People/{profile}/");
    model.closeEditor(); // cancelled: nothing added
    EXPECT_EQ(model.rules().size(), 3u);

    model.toggleEnabled(model.rules()[0].id);
    // Deleting takes two calls: the request remembers the row, and the confirmation removes it and
    // clears what was pending.
    model.requestDelete(2);
    model.confirmDelete();
    EXPECT_FALSE(model.pendingDelete());
    waitForSaves();
    EXPECT_EQ(onDisk(), model.rules());
    EXPECT_THAT(names(model), ElementsAre("Invoices", "Bills"));
    EXPECT_FALSE(model.rules()[0].enabled);
    EXPECT_EQ(model.enabledCount(), 1);
    // Review is told only once the file holds the change: what it read last is the final list.
    EXPECT_GE(rescans, 1);
    EXPECT_EQ(readByReview, model.rules());
}

// Saves run on a worker, one at a time, the newest list winning; a model that
// goes (the page closed, Orvel quitting) first lets every asked-for save land.
TEST_F(RulesPageModelTest, QuickTogglesThenQuittingLeaveTheLastStateInTheFile) {
    write({rule("A"), rule("B")});
    std::vector<Rule> expected;
    {
        RulesPageModel quitting{[] { return std::vector<core::ReviewItem>{}; }, [] {}, panels};
        quitting.load();
        ASSERT_TRUE(test::qt::waitUntil([&] { return quitting.loaded(); }));
        // A is toggled twice and ends enabled, B once and ends disabled. A lost or reordered save
        // would leave a different pair in the file.
        quitting.toggleEnabledAt(0);
        quitting.toggleEnabledAt(1);
        quitting.toggleEnabledAt(0);
        expected = quitting.rules();
        // The save is still running when the scope ends, so the destructor has to wait for it; no
        // wait follows before the file is read.
        EXPECT_TRUE(quitting.saving());
    }
    EXPECT_TRUE(expected[0].enabled);
    EXPECT_FALSE(expected[1].enabled);
    EXPECT_EQ(onDisk(), expected);
}

// A hand-edited file may give two rules one id: every action reaches the row
// the user touched, and nothing else is lost on save.
TEST_F(RulesPageModelTest, TwoRulesWithOneIdAreActedOnByRow) {
    Rule first = rule("First");
    Rule second = rule("Second");
    second.id = first.id;
    write({first, second, rule("Third")});
    loadAndWait();

    // The row is remembered while the editor is open. A search by id would stop at row 0 and
    // overwrite "First".
    model.edit(1);
    Rule edited = *model.editing();
    edited.name = "Second, edited";
    model.saveEdited(edited);
    model.closeEditor();
    EXPECT_THAT(names(model), ElementsAre("First", "Second, edited", "Third"));

    model.setEnabledAt(1, false);
    EXPECT_TRUE(model.rules()[0].enabled);
    EXPECT_FALSE(model.rules()[1].enabled);
    model.toggleEnabledAt(1);
    EXPECT_TRUE(model.rules()[1].enabled);

    model.requestDelete(1);
    model.confirmDelete();
    EXPECT_THAT(names(model), ElementsAre("First", "Third"));
    waitForSaves();
    EXPECT_EQ(onDisk(), model.rules());
}

TEST_F(RulesPageModelTest, FailedSaveKeepsTheChangeShowsTheErrorAndStillRescans) {
    loadAndWait();
    // The id is not in the list yet, so saveEdited adds the rule at the end instead of replacing
    // one.
    model.saveEdited(rule("Good"));
    waitForSaves();
    EXPECT_FALSE(model.message());
    EXPECT_EQ(rescans, 1);
    model.saveEdited(rule("", {C::nameContains("x")}));
    EXPECT_FALSE(model.message()) << "the error follows the save";
    waitForSaves();
    EXPECT_EQ(model.message(), "\u201C\u201D: Give the rule a name.");
    EXPECT_TRUE(model.isError());
    // After the failed save the model keeps both rules while the file still has one. The user's
    // change is not lost, and Review is told all the same, which takes the count to 2.
    EXPECT_EQ(model.rules().size(), 2u);
    EXPECT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(rescans, 2);
    // A later good save leaves the error in place until it is dismissed.
    model.setEnabled(model.rules()[0].id, false);
    waitForSaves();
    EXPECT_TRUE(model.message());
    model.dismissMessage();
    EXPECT_FALSE(model.message());
}

TEST_F(RulesPageModelTest, ImportAppendsSavesAndReportsSkippedEntries) {
    write({rule("Existing")});
    loadAndWait();
    const std::string file = home.path("import.json");
    // The negative size gets into the file because exporting does not check rules; the import
    // does, and leaves out that one entry while keeping the two around it.
    rules::RuleStore::exportRules({rule("A"), rule("Bad", {C::sizeLessThan(-1)}), rule("B")}, file);
    picker.importPath = file;
    model.importRules();
    // The list grows at once, before the save is done, and the imported rules keep their order
    // behind the existing ones.
    EXPECT_THAT(names(model), ElementsAre("Existing", "A", "B"));
    waitForSaves();
    EXPECT_EQ(onDisk(), model.rules());
    EXPECT_EQ(model.message(), "Imported 2 rules, added to the end of the list. Skipped 1: \u201C"
                               "Bad\u201D: Size cannot be negative.");
    EXPECT_TRUE(model.isError());

    // A missing file gets the same message as an unreadable one, straight from the call, and the
    // list stays as it was.
    picker.importPath = home.path("missing.json");
    model.importRules();
    EXPECT_EQ(model.message(), "That file is not a valid Orvel rules file.");
    EXPECT_EQ(model.rules().size(), 3u);
}

TEST_F(RulesPageModelTest, ImportWhoseSaveFailsSaysSo) {
    // A hand-edited file holding an invalid rule: every save of the list fails.
    write({rule("", {C::nameContains("x")})});
    loadAndWait();
    const std::string file = home.path("import.json");
    rules::RuleStore::exportRules({rule("A")}, file);
    picker.importPath = file;
    model.importRules();
    waitForSaves();
    EXPECT_EQ(model.message(), "Imported 1 rule but couldn't save: \u201C\u201D: Give the rule a name.");
    EXPECT_TRUE(model.isError());
}

TEST_F(RulesPageModelTest, ExportWritesTheListOrSaysWhyNot) {
    write({rule("A")});
    loadAndWait();
    // The folder "out" does not exist yet, so exporting has to create it.
    picker.exportPath = home.path("out/rules.json");
    model.exportRules();
    EXPECT_EQ(model.message(), "Exported 1 rule.");
    EXPECT_FALSE(model.isError());
    test::writeFile(home.path("file"), "");
    picker.exportPath = home.path("file/rules.json"); // below a file: cannot be written
    model.exportRules();
    EXPECT_THAT(*model.message(), ::testing::StartsWith("Export failed: "));
    EXPECT_TRUE(model.isError());
}

TEST_F(RulesPageModelTest, Badges) {
    core::ReviewItem match;
    match.path = home.path("Downloads/x1.pdf");
    match.name = "x1.pdf";
    core::ReviewItem there = match;
    there.path = home.path("Downloads/x2.pdf");
    there.name = "x2.pdf";
    // The items must be in place before loading, because loading also starts the first count of
    // matches.
    items = {match, there};
    Rule off = rule("Off");
    off.enabled = false;
    Rule fixing = rule("Fix", {C::sizeLessThan(-1)});
    Rule counting = rule("Count", {C::nameContains("x")});
    Rule none = rule("None", {C::nameContains("zzz")});
    write({off, fixing, counting, none});
    // The matches are worked out on the worker; an answer overtaken by a newer
    // request never lands, so the badges follow the newest items.
    loadAndWait();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model.previewing(); }));
    // Counting starts after the first round has finished, so what is announced from here on
    // belongs to the two requests below.
    int announced = 0;
    QObject::connect(&model, &RulesPageModel::previewsChanged, [&] { ++announced; });
    items = {};
    model.refreshPreview(); // overtaken before it can land
    items = {match, there};
    model.refreshPreview();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model.previewing(); }));
    // Two requests lead to one announcement: the answer for the empty list was dropped. Had it
    // landed, there would be two.
    EXPECT_EQ(announced, 1);
    // Being off comes first: this rule would match both names but shows no count. A rule with an
    // invalid condition is likewise marked without being counted.
    EXPECT_EQ(model.badge(off), (RuleBadge{"Off", OrvelTone::neutral, ""}));
    EXPECT_EQ(model.badge(fixing), (RuleBadge{"Needs fixing", OrvelTone::warn, ""}));
    EXPECT_EQ(model.badge(counting),
              (RuleBadge{"2 matches", OrvelTone::accent,
                         "2 would get a new destination, 0 already there. For example: x1.pdf, x2.pdf"}));
    EXPECT_EQ(model.badge(none),
              (RuleBadge{"No matches", OrvelTone::neutral, "None of the items waiting in Review match."}));
}

// Patterns that run out of time leave counts that may be low: the notice says
// so, and never replaces a notice already shown.
TEST_F(RulesPageModelTest, MatchCountsCutShortByThePatternBudgetAreNoticed) {
    // Each name is 40 letters a and a number, with no b for the pattern to end on. The nested
    // repeats can split the letters in a vast number of ways, and a backtracking matcher tries
    // them before giving up, so the time allowed runs out.
    for (int i = 0; i < 14; ++i) {
        core::ReviewItem slow;
        slow.name = std::string(40, 'a') + std::to_string(i);
        slow.path = home.path("Downloads/" + slow.name);
        items.push_back(slow);
    }
    write({rule("Slow", {C::nameRegex("((a+))+b")})});
    loadAndWait();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model.previewing(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(model.message());
    EXPECT_EQ(*model.message(), RulesPageModel::patternsCutShortMessage);
    EXPECT_FALSE(model.isError());

    model.dismissMessage();
    picker.exportPath = home.path("out.json");
    // The first notice is dismissed and the export sets its own before the new count starts. That
    // count is cut short as well, yet the export's words must still be there afterwards.
    model.exportRules(); // an information notice of its own
    model.refreshPreview();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model.previewing(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*model.message(), "Exported 1 rule.");
}

} // namespace
} // namespace orvel::app
