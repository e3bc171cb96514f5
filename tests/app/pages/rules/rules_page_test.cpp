#include "app/pages/rules/rules_page.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/pages/rules/rule_editor_sheet.h"
#include "app/pages/rules/rule_list.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

using C = rules::RuleCondition;

RuleEditorSheet* openSheet() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<RuleEditorSheet*>(widget); sheet && sheet->isVisible()) return sheet;
    return nullptr;
}

TEST(RulesPage, LoadsOnShowAndACancelledEditorAddsNothing) {
    test::TempHome home;
    rules::RuleStore::exportRules({rules::Rule{"00000000-0000-4000-8000-000000000001",
                                               "Invoices",
                                               true,
                                               {C::nameContains("invoice")},
                                               rules::RuleMatchMode::all,
                                               {"Docs"}}},
                                  rules::RuleStore::defaultURL());
    int rescans = 0;
    FilePanels noPanels; // no panel opens here
    RulesPage page([] { return std::vector<core::ReviewItem>{}; }, [&] { ++rescans; }, noPanels);
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().loaded(); }, 5000));
    ASSERT_EQ(page.model().rules().size(), 1u);

    page.model().newRule();
    ASSERT_TRUE(QTest::qWaitFor([] { return openSheet() != nullptr; }, 2000));
    RuleEditorSheet* sheet = openSheet();
    EXPECT_EQ(sheet->draftRule().validate(),
              (std::vector<std::string>{"Give the rule a name.", "A condition has an empty value."}));
    sheet->reject(); // cancelled: nothing added
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.model().editing(); }, 2000));
    EXPECT_EQ(page.model().rules().size(), 1u);
    EXPECT_EQ(rescans, 0);
}

// A rule's name is shown as the characters it is: an <img> must not load a file.
TEST(RulesPage, TheDeleteConfirmationShowsTheNameAsPlainText) {
    test::TempHome home;
    const std::string name = "<img src=\"/some/photo.jpg\">";
    rules::RuleStore::exportRules({rules::Rule{"00000000-0000-4000-8000-000000000001",
                                               name,
                                               true,
                                               {C::nameContains("x")},
                                               rules::RuleMatchMode::all,
                                               {"Docs"}}},
                                  rules::RuleStore::defaultURL());
    FilePanels noPanels;
    RulesPage page([] { return std::vector<core::ReviewItem>{}; }, [] {}, noPanels);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().loaded(); }, 5000));
    page.model().requestDelete(0);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (box = page.findChild<QMessageBox*>("deleteRuleBox")) != nullptr; }, 2000));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(name)));
    box->reject();
}

// Many rules are one painted list: no widget per row; the switch, the reorder
// buttons and the row's tooltip act on the row under the pointer.
TEST(RulesPage, ThePaintedListActsOnTheRowClicked) {
    test::TempHome home;
    std::vector<rules::Rule> list;
    for (int i = 0; i < 300; ++i) {
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        list.push_back(
            {id, "Rule " + std::to_string(i), true, {C::nameContains("x")}, rules::RuleMatchMode::all, {"Docs"}});
    }
    rules::RuleStore::exportRules(list, rules::RuleStore::defaultURL());
    FilePanels noPanels;
    RulesPage page([] { return std::vector<core::ReviewItem>{}; }, [] {}, noPanels);
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().loaded(); }, 5000));
    QCoreApplication::processEvents();
    auto* view = page.findChild<RuleListView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 300);
    EXPECT_LT(page.findChildren<QWidget*>().size(), 60);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(5, RuleListView::Part::toggle).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model().rules()[5].enabled; }, 2000));
    EXPECT_TRUE(page.model().rules()[4].enabled);
    EXPECT_TRUE(page.model().rules()[6].enabled);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(0, RuleListView::Part::up).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(1, RuleListView::Part::up).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().rules()[0].name == "Rule 1"; }, 2000));
    EXPECT_EQ(page.model().rules()[1].name, "Rule 0") << "the first row's up button does nothing";
}

TEST(ConditionDraft, RoundTripsAndSplitsExtensions) {
    const std::vector<C> conditions = {
        C::nameContains("a"),          C::nameRegex("^x"),          C::kind(core::CatalogKind::font),
        C::sizeGreaterThan(5'000'000), C::modifiedNewerThanDays(3), C::extensionIn({"pdf", ".JPG"})};
    for (const auto& condition : conditions) EXPECT_EQ(ConditionDraft::from(condition).condition(), condition);

    ConditionDraft ext;
    ext.type = ConditionDraft::Kind::ext;
    ext.text = " pdf,, docx ,.PNG  ";
    EXPECT_EQ(ext.condition(), C::extensionIn({"pdf", "docx", ".PNG"}));
    ConditionDraft size;
    size.type = ConditionDraft::Kind::sizeUnder;
    size.number = 2;
    EXPECT_EQ(size.condition(), C::sizeLessThan(2'000'000)); // decimal megabytes
    EXPECT_EQ(ConditionDraft::from(C::sizeLessThan(1'999'999)).number, 1);
    size.number = INT64_MAX / 1000; // saturates instead of wrapping
    EXPECT_EQ(size.condition(), C::sizeLessThan(INT64_MAX));
}

} // namespace
} // namespace orvel::app
