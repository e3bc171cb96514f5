/*
 * Drives the rules page, its editor sheet, the painted rule list and the condition draft through
 * real Qt widgets, then checks what the page's model holds. Page tests write a rule file into a
 * temporary home first, show a RulesPage and wait until its model reports the file as loaded.
 * Clicks, accessibility actions and model calls show their effect by way of the event loop, so
 * bounded waits stand between an action and its check. Tests that need many rows or special texts
 * share ShownRules, which does this setup in its constructor; they must check its view for null
 * before using it.
 */
#include "app/pages/rules/rules_page.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include "app/pages/rules/rule_editor_sheet.h"
#include "app/pages/rules/rule_list.h"
#include "app/pages/rules/rule_text.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

using C = rules::RuleCondition;

// Looks among the top-level widgets, as the sheet is a window of its own. Null means that no sheet
// is visible yet, so a caller can poll this; a hidden sheet not yet destroyed is passed over.
RuleEditorSheet* openSheet() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<RuleEditorSheet*>(widget); sheet && sheet->isVisible()) return sheet;
    return nullptr;
}

TEST(RulesPage, LoadsOnShowAndACancelledEditorAddsNothing) {
    // Declared first so that it is destroyed last, after the page that works on the rule file
    // written below.
    test::TempHome home;
    rules::RuleStore::exportRules({rules::Rule{"00000000-0000-4000-8000-000000000001",
                                               "Invoices",
                                               true,
                                               {C::nameContains("invoice")},
                                               rules::RuleMatchMode::all,
                                               {"Docs"}}},
                                  rules::RuleStore::defaultURL());
    // The page's second callback counts here by reference, so the counter is declared before the
    // page and outlives it.
    int rescans = 0;
    FilePanels noPanels; // no panel opens here
    RulesPage page([] { return std::vector<core::ReviewItem>{}; }, [&] { ++rescans; }, noPanels);
    page.resize(900, 600);
    page.show();
    // Runs the event loop for up to five seconds; the assertion ends the test on a timeout, before
    // the single rule is looked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().loaded(); }, 5000));
    ASSERT_EQ(page.model().rules().size(), 1u);

    page.model().newRule();
    ASSERT_TRUE(QTest::qWaitFor([] { return openSheet() != nullptr; }, 2000));
    RuleEditorSheet* sheet = openSheet();
    // A new draft starts with one condition whose text is empty, hence two complaints and not one.
    // The vectors are compared whole, so the order counts too: the name first, then the condition.
    EXPECT_EQ(sheet->draftRule().validate(),
              (std::vector<std::string>{"Give the rule a name.", "A condition has an empty value."}));
    sheet->reject(); // cancelled: nothing added
    // Leaving the editing state is waited for before the counts are read, so a rule added late by
    // the closing sheet would still show up as a second one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.model().editing(); }, 2000));
    EXPECT_EQ(page.model().rules().size(), 1u);
    EXPECT_EQ(rescans, 0);
}

// Every destination token's help shows whole on its one line: the chips take
// as many columns as fit, never so many that a help text is cut.
TEST(RuleEditor, EveryTokensHelpShowsWhole) {
    test::TempHome home;
    RuleEditorSheet sheet(rules::Rule{}, {}, rules::RuleContext{}, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Lets layout and resize events that follow the first exposure run before positions and widths
    // are read.
    QTest::qWait(20);
    int chips = 0;
    for (auto* chip : sheet.findChildren<QAbstractButton*>()) {
        // Tells the token chips from the sheet's other buttons: the label starts with a brace, and
        // the accessible description has a space, so it is a text of several words.
        if (!chip->accessibleDescription().contains(' ') || !chip->text().startsWith('{')) continue;
        ++chips;
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
        // A chip's own position is relative to its parent, so it is mapped to the sheet. A chip
        // can have its full width and still stick out past the sheet's edge, which the width check
        // alone would miss.
        const QRect inSheet(chip->mapTo(&sheet, QPoint(0, 0)), chip->size());
        EXPECT_TRUE(sheet.rect().contains(inSheet)) << chip->text().toStdString();
    }
    // Without this count the loop would pass when no button matched the filter and nothing was
    // measured.
    EXPECT_EQ(chips, 6);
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
    // The box is looked up by object name among the page's descendants, since it appears some time
    // after the request. The lambda stores the pointer on the pass that finds it, so it is set
    // once the wait succeeds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (box = page.findChild<QMessageBox*>("deleteRuleBox")) != nullptr; }, 2000));
    // Under Qt's default, AutoText, a name that looks like markup is rendered as rich text; the
    // format has to be set explicitly for the tag to stay text.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(name)));
    // Deleting takes the destructive look, as every removal does.
    const design::OrvelButton* remove = nullptr;
    for (auto* button : box->buttons())
        if (button->text() == QStringLiteral("Delete Rule")) remove = qobject_cast<design::OrvelButton*>(button);
    // Null here covers two cases: no button has that label, or the one that has it is not an
    // OrvelButton and the cast failed.
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->style(), design::OrvelButton::Style::destructive);
    box->reject();
}

// Many rules are one painted list: no widget per row; the switch, the reorder
// buttons and the row's tooltip act on the row under the pointer.
// A page over rules of these names, shown, with its file read and its list made.
struct ShownRules {
    // Members are destroyed in reverse order: the page goes before the panels handed to it and
    // before the home that holds its rules.
    test::TempHome home;
    FilePanels noPanels;
    std::unique_ptr<RulesPage> page;
    // Belongs to the page's widget tree. It stays null when loading times out, and it is looked up
    // once only, so after a reorder it must be fetched from the page again.
    RuleListView* view = nullptr;

    // Each rule's name, and the text its one condition looks for in names.
    explicit ShownRules(const std::vector<std::string>& names, const std::vector<std::string>& looksFor = {}) {
        std::vector<rules::Rule> list;
        for (const auto& name : names) {
            // Room for 36 characters and the terminator: a 24-character prefix and the rule's
            // index padded to 12 digits. The sixth rule, index 5, ends in 000000000005, so ids are
            // distinct.
            char id[37];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", list.size());
            // Before the push the list's size is the index of the rule being made. With two texts
            // for three names, the third rule falls back to "x".
            const std::string text = list.size() < looksFor.size() ? looksFor[list.size()] : "x";
            list.push_back({id, name, true, {C::nameContains(text)}, rules::RuleMatchMode::all, {"Docs/{year}"}});
        }
        rules::RuleStore::exportRules(list, rules::RuleStore::defaultURL());
        page = std::make_unique<RulesPage>([] { return std::vector<core::ReviewItem>{}; }, [] {}, noPanels);
        page->resize(900, 600);
        page->show();
        // A constructor cannot use the ASSERT macros, so a timeout is passed on as a null view.
        if (!QTest::qWaitFor([&] { return page->model().loaded(); }, 5000)) return;
        QCoreApplication::processEvents();
        view = page->findChild<RuleListView*>();
    }
};

TEST(RulesPage, ThePaintedListActsOnTheRowClicked) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("Rule " + std::to_string(i));
    ShownRules shown(names);
    RulesPage& page = *shown.page;
    RuleListView* view = shown.view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 300);
    // With 300 rules, even one widget per row would break this limit several times over.
    EXPECT_LT(page.findChildren<QWidget*>().size(), 60);

    // partRect is in viewport coordinates, so the click goes to the viewport. Rows 4 and 6 are
    // checked afterwards to catch a hit that is off by one row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(5, RuleListView::Part::toggle).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model().rules()[5].enabled; }, 2000));
    EXPECT_TRUE(page.model().rules()[4].enabled);
    EXPECT_TRUE(page.model().rules()[6].enabled);

    // The first click must leave the order alone, and the same view then serves the second click,
    // which lifts "Rule 1" over "Rule 0". Only a real reorder replaces the view, so it is not used
    // after that.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(0, RuleListView::Part::up).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(1, RuleListView::Part::up).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().rules()[0].name == "Rule 1"; }, 2000));
    EXPECT_EQ(page.model().rules()[1].name, "Rule 0") << "the first row's up button does nothing";
}

// Counts the rows a list paints, painting them as the list's own delegate does.
class CountingDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference without owning it: the inner delegate must outlive this one.
    explicit CountingDelegate(QAbstractItemDelegate& inner) : inner_(inner) {}
    // Forwarded so that rows keep their real heights; the number of rows on screen is worked out
    // from them.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return inner_.sizeHint(option, index);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++painted;
        inner_.paint(painter, option, index);
    }
    // Counts paint calls and not distinct rows, so a row painted twice counts twice. Mutable
    // because paint is const.
    mutable int painted = 0;

private:
    QAbstractItemDelegate& inner_;
};

// The list is as tall as all its rows and scrolls with the page: a switch
// turned, or new match counts, repaint what is on screen, never every row.
TEST(RulesPage, ARepaintPaintsOnlyTheRowsOnScreen) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("Rule " + std::to_string(i));
    ShownRules shown(names);
    RuleListView* view = shown.view;
    ASSERT_NE(view, nullptr);
    // In a scroll area, as the window's content panel holds every page.
    RulesPage* page = shown.page.release();
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    // The scroll area takes ownership of the page, which is why it was released above. Scroll is
    // destroyed before shown, so a pointer left there would delete the page a second time.
    scroll.setWidget(page);
    scroll.resize(900, 600);
    scroll.show();
    QCoreApplication::processEvents();
    // Precondition of the test: only if the list is far taller than the viewport can painting the
    // visible rows be told from painting the whole list.
    ASSERT_GT(view->height(), 10 * scroll.viewport()->height());
    // Kept to be put back at the end. setItemDelegate takes no ownership, and the counting
    // delegate is a local destroyed before the view.
    QAbstractItemDelegate* own = view->itemDelegate();
    CountingDelegate counting(*own);
    view->setItemDelegate(&counting);
    // The rows that fit whole, and two more for rows cut at the top and bottom edge. A viewport
    // 600 high with rows of 50 would allow 14.
    const int onScreen = scroll.viewport()->height() / view->rowHeight(0) + 2;

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partRect(2, RuleListView::Part::toggle).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->model().rules()[2].enabled; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counting.painted > 0; }, 2000));
    EXPECT_LE(counting.painted, onScreen) << "a toggle painted rows nobody sees";

    // Reset so that the second repaint is measured by itself.
    counting.painted = 0;
    view->viewport()->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counting.painted > 0; }, 2000));
    EXPECT_LE(counting.painted, onScreen) << "a whole repaint painted rows nobody sees";
    view->setItemDelegate(own);
}

// Summaries are measured roughly where that is safe: the line count still
// follows the shaped width the row draws, at every width, in any script.
TEST(RulesPage, SummaryLinesFollowTheDrawnWidth) {
    // Texts whose shaped width can differ from the sum of their single characters: kerned pairs
    // and curly quotes, Arabic, Devanagari, and letters with combining accents.
    const std::vector<std::string> looksFor = {
        "invoice", "AVAWAY To Ty Yo \u201Cquoted\u201D and the rest of a long, long text",
        "\u0641\u0627\u062A\u0648\u0631\u0629 \u0627\u0644\u0643\u0647\u0631\u0628\u0627\u0621 "
        "\u0627\u0644\u0634\u0647\u0631\u064A\u0629",
        "\u092C\u093F\u091C\u0932\u0940 \u0915\u093E \u092C\u093F\u0932", "e\u0301e\u0301e\u0301 cafe\u0301s"};
    ShownRules shown({"a", "b", "c", "d", "e"}, looksFor);
    ASSERT_NE(shown.view, nullptr);
    const QFontMetricsF metrics(design::OrvelFont::ui(12.5));
    for (int row = 0; row < int(looksFor.size()); ++row) {
        // Rebuilds the whole line the row draws, prefix included; measuring the summary alone
        // would put the break at the wrong width.
        const double drawn = metrics.horizontalAdvance(
            QStringLiteral("When ") + design::oneLine(design::qs(RuleText::summary(shown.page->model().rules()[row]))));
        SCOPED_TRACE(looksFor[size_t(row)]);
        // The count stops at two lines even at a width of 20.
        EXPECT_EQ(shown.view->summaryLines(row, 20), 2);
        EXPECT_EQ(shown.view->summaryLines(row, 5000), 1);
        // Steps across the break in quarters of a unit. If the text is 200 wide, the widths run
        // from 160 to just under 240: 199.75 still needs two lines, 200 exactly needs one.
        for (double width = drawn * 0.8; width < drawn * 1.2; width += 0.25)
            ASSERT_EQ(shown.view->summaryLines(row, width), drawn <= width ? 1 : 2)
                << "at " << width << " of " << drawn;
    }
}

// The rows are painted: assistive technology finds each rule as an item with
// its texts, reorder buttons, Edit and switch, and pressing them acts on that row.
TEST(RulesPage, ThePaintedRowsAreReachableThroughAccessibility) {
    ShownRules shown({"Invoices", "Receipts", ""});
    RulesPage& page = *shown.page;
    RuleListView* view = shown.view;
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->role(), QAccessible::List);
    ASSERT_EQ(rows->childCount(), 3);

    // Flattens a row's children into role, name and whether enabled, in child order, so that a
    // whole row can be compared at once.
    const auto controls = [&](int row) {
        std::vector<std::tuple<QAccessible::Role, QString, bool>> out;
        QAccessibleInterface* item = rows->child(row);
        for (int i = 0; i < item->childCount(); ++i) {
            QAccessibleInterface* c = item->child(i);
            out.emplace_back(c->role(), c->text(QAccessible::Name), !c->state().disabled);
        }
        return out;
    };
    using R = QAccessible::Role;
    EXPECT_EQ(rows->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), "Invoices");
    // The order matters, as the checks below pick controls by index: 2 is up, 3 is down, 5 is the
    // switch. The first row's up button is listed but disabled.
    EXPECT_EQ(controls(0), (std::vector<std::tuple<R, QString, bool>>{
                               {R::StaticText, "Position 1", true},
                               {R::StaticText, "Files to Docs/{year}", true},
                               {R::Button, "Move Invoices up", false},
                               {R::Button, "Move Invoices down", true},
                               {R::Button, "Edit", true},
                               {R::CheckBox, "Invoices enabled", true},
                           }));
    // An empty name: the row reads "Untitled rule", the controls carry the name as stored.
    EXPECT_EQ(rows->child(2)->text(QAccessible::Name), "Untitled rule");
    EXPECT_EQ(std::get<1>(controls(2)[2]), "Move  up");
    EXPECT_FALSE(std::get<2>(controls(2)[3])) << "the last row cannot move down";

    QAccessibleInterface* toggle = rows->child(1)->child(5);
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_TRUE(toggle->state().checked);
    // Accessibility rectangles are in screen coordinates, so the painted part is mapped to global
    // before the two are compared.
    EXPECT_EQ(toggle->rect().center(),
              view->viewport()->mapToGlobal(view->partRect(1, RuleListView::Part::toggle).center()));
    toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model().rules()[1].enabled; }, 2000));
    // The same interface object is asked again after the change, so it has to report the current
    // state and not the one it was fetched with.
    EXPECT_FALSE(toggle->state().checked);
    EXPECT_TRUE(page.model().rules()[0].enabled);

    rows->child(1)->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().rules()[0].name == "Receipts"; }, 2000));
    QCoreApplication::processEvents(); // a reorder makes a new list view
    view = page.findChild<RuleListView*>();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view)->child(0)->text(QAccessible::Name), "Receipts");
    // Lets the save finish before the temporary home is removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model().saving(); }, 5000));
}

TEST(ConditionDraft, RoundTripsAndSplitsExtensions) {
    const std::vector<C> conditions = {
        C::nameContains("a"),          C::nameRegex("^x"),          C::kind(core::CatalogKind::font),
        C::sizeGreaterThan(5'000'000), C::modifiedNewerThanDays(3), C::extensionIn({"pdf", ".JPG"})};
    // The size in the list is a whole number of megabytes because a draft counts in megabytes; any
    // other size would not come back the same. The extension ".JPG" has to keep its dot and
    // capitals.
    for (const auto& condition : conditions) EXPECT_EQ(ConditionDraft::from(condition).condition(), condition);

    ConditionDraft ext;
    ext.type = ConditionDraft::Kind::ext;
    ext.text = " pdf,, docx ,.PNG  ";
    // The text is split at commas, blanks around a part are trimmed and the empty part between the
    // two commas is dropped, while the dot and the case of ".PNG" stay.
    EXPECT_EQ(ext.condition(), C::extensionIn({"pdf", "docx", ".PNG"}));
    ConditionDraft size;
    size.type = ConditionDraft::Kind::sizeUnder;
    size.number = 2;
    EXPECT_EQ(size.condition(), C::sizeLessThan(2'000'000)); // decimal megabytes
    // Rounds down: 1,999,999 bytes become 1 megabyte, so turning this draft back into a condition
    // would give 1,000,000.
    EXPECT_EQ(ConditionDraft::from(C::sizeLessThan(1'999'999)).number, 1);
    size.number = INT64_MAX / 1000; // saturates instead of wrapping
    // That many megabytes is about a thousand times the bytes an int64 can hold, so the limit ends
    // at the largest value.
    EXPECT_EQ(size.condition(), C::sizeLessThan(INT64_MAX));
}

} // namespace
} // namespace orvel::app
