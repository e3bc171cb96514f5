/*
 * Checks the search page from its plain texts up to a real index build. The text functions are
 * tried on their own first. The fixture then makes pages whose model runs on a store with fixed
 * hits, an indexing run set by the test and a workspace that records calls, while the vault folder
 * goes through the settings file. Tests type, click or change the model and then wait, because
 * results come back from workers and reach the table through the event loop. The end-to-end test
 * uses the system's own dependencies over files on disk.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/app_fixture.h"
#include "app/pages/review/quick_look.h"
#include "app/pages/search/search_page.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/search_field.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "support_qt/qt_wait.h"
#include "support_qt/text_recorder.h"

#include <set>

namespace orvel::app {
namespace {

using core::CatalogKind;
using search::SearchResult;

TEST(SearchPageTexts, LabelsCountsAndHeights) {
    EXPECT_EQ(SearchPage::kindLabel({}), "Any");
    EXPECT_EQ(SearchPage::kindLabel({CatalogKind::document}), "Documents");
    EXPECT_EQ(SearchPage::kindLabel({CatalogKind::font}), "Any") << "kinds the menu does not offer do not count";
    const auto& all = SearchPage::menuKinds();
    // The argument is built from the menu's own list, so the 8 is that list's length and changes
    // when a kind is added to the menu.
    EXPECT_EQ(SearchPage::kindLabel({all.begin(), all.end()}), "8 kinds");
    EXPECT_EQ(SearchPage::filterLabel("Date", SearchPage::dateLabelText(SearchDateFilter::any)), "Date: Any time");
    EXPECT_EQ(SearchPage::dateMenuText(SearchDateFilter::any), "Any date");

    EXPECT_EQ(SearchPage::footerText(50, 120), "Showing 50 of 120 results");
    EXPECT_EQ(SearchPage::footerText(1, 1), "1 result");
    // The figures fit 30 a row plus 34, held between 200 and 620: 10 rows give 334 and 19 give
    // 604, while 0 rows are raised to 200 and 40 rows, which would need 1234, stop at 620.
    for (const auto& [rows, height] : {std::pair{0, 200}, {10, 334}, {19, 604}, {40, 620}})
        EXPECT_EQ(SearchPage::tableHeight(rows), height) << rows;

    const auto now = std::chrono::system_clock::now();
    search::IndexStats stats{3, 2, now - std::chrono::minutes(5), "/v"};
    // The missing vault folder wins over an index that has files: the same stats give a count two
    // lines down, once the flag is true.
    EXPECT_EQ(SearchPage::statusText(stats, false, now), "No vault folder set");
    EXPECT_EQ(SearchPage::statusText({}, true, now), "Not indexed yet");
    // Only the start is compared, which leaves the wording of the five minutes' age open.
    EXPECT_TRUE(SearchPage::statusText(stats, true, now).startsWith("3 files indexed \u00b7 updated "));
}

// Answers each search with the same hits whatever the query or its filters say, so a test decides
// what is found by filling the list. Pages made by one test share one store.
class FixedStore : public SearchStore {
public:
    // With no index time the status line stops after the count, which is why the page tests expect
    // "2 files indexed" with no "updated" part.
    search::IndexStats statistics{2, 2, std::nullopt, std::nullopt};
    // Changing this list does not touch a page by itself; the page shows the change after its next
    // search.
    std::vector<SearchResult> hits;
    search::IndexStats stats() override { return statistics; }
    search::SearchResults search(const search::SearchQuery& query, platform::CancelFlag) override {
        // The total equals the number of hits handed over, so nothing is left to fetch and "show
        // more" has no reason to appear with this store.
        return {hits, int(hits.size()), query.offset};
    }
};

class SearchPageTest : public ::testing::Test {
protected:
    // Members go in reverse order of declaration, so the temporary home outlasts the recorder, the
    // workspace and the store.
    test::TempHome home;
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::shared_ptr<FixedStore> store = std::make_shared<FixedStore>();
    // Empty until a test sets it. It is handed over as it stands when the model asks for an
    // indexer, so it must be set before indexing starts.
    std::function<search::IndexSummary(const search::VaultIndexer::Progress&, platform::CancelFlag)> run;

    std::unique_ptr<SearchPage> page() {
        SearchModelDeps deps;
        // The functions capture the fixture, so a page must not outlive it. Pages held as locals
        // of a test body meet this, as they go before the fixture does.
        deps.openIndex = [this] { return store; };
        deps.indexer = [this](const std::shared_ptr<SearchStore>&,
                              const search::ExtractionOptions&) -> std::optional<IndexRun> { return IndexRun(run); };
        // Loads the file anew on each call, so a vault folder saved after the page was made can
        // still be seen.
        deps.settings = [] { return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()); };
        deps.defaults = &platform::UserDefaults::standard();
        deps.workspace = &workspace;
        deps.now = [] { return std::chrono::system_clock::now(); };
        deps.calendar = [] { return platform::LocalCalendar::forLocale(); };
        auto p = std::make_unique<SearchPage>(SearchModel::make(std::move(deps)), workspace);
        // The table's column widths depend on the page's width, so a test that checks other widths
        // resizes the page itself.
        p->resize(1100, 900);
        // Qt reports a child as not visible while its window is hidden, so the isVisible checks
        // need a page that has been shown.
        p->show();
        return p;
    }
    void setVault(const std::string& path) {
        // Loads before saving, so the other settings in the file are kept. The folder itself is
        // not created, only its path is stored.
        auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
        settings.vaultPath = path;
        settings.save(core::OrganizerSettings::defaultFileURL());
    }
    // Waits for the workers first and then runs the event loop for 30 ms, so what they posted back
    // is handled too. A failed assertion here leaves only this function; the calling test is
    // marked as failed but goes on.
    static void settle() {
        ASSERT_TRUE(test::qt::drainWorkers());
        QTest::qWait(30);
    }
    // A result for a file of the vault whose name is its whole highlight.
    static SearchResult hit(const std::string& vault, const std::string& name, const std::string& ext) {
        SearchResult result;
        result.path = vault + "/" + name;
        result.name = name;
        result.ext = ext;
        result.nameHighlight = search::HighlightedText(name);
        return result;
    }
    // The vault folder set, in the settings and as the index's root.
    std::string makeVault() {
        const std::string vault = home.path("Vault");
        setVault(vault);
        store->statistics.vaultRoot = vault;
        return vault;
    }
};

TEST_F(SearchPageTest, HeaderAndStatesFollowTheModel) {
    auto p = page();
    settle();
    EXPECT_FALSE(p->buildButton()->isEnabled()) << "no vault folder";
    EXPECT_EQ(p->statusLabel()->text(), "No vault folder set");
    EXPECT_TRUE(p->firstPrompt()->isVisible());
    EXPECT_EQ(p->firstPrompt()->title(), "Search your vault");
    EXPECT_TRUE(p->samples()->isVisible());

    const std::string vault = makeVault();
    store->hits = {hit(vault, "<i>x.pdf", "pdf")};
    // The first page stays open beside this one. Both share the store and the workspace, but each
    // has a model of its own.
    auto q = page();
    settle();
    EXPECT_TRUE(q->buildButton()->isEnabled());
    EXPECT_EQ(q->buildButton()->text(), "Update index");
    QTest::keyClicks(q->field()->lineEdit(), "x");
    // The area shows first, its rows a turn later.
    ASSERT_TRUE(test::qt::waitUntil([&] { return q->table()->model()->rowCount() == 1; }));
    EXPECT_TRUE(q->resultsBox()->isVisible());
    EXPECT_EQ(q->footerLabel()->text(), "1 result");
    EXPECT_FALSE(q->showMoreButton()->isVisible());
    // One row would need 30 + 34 = 64, so the least height of 200 applies.
    EXPECT_EQ(q->table()->height(), 200);
    const QModelIndex name = q->table()->model()->index(0, 0);
    EXPECT_EQ(name.data().toString(), "<i>x.pdf") << "shown as the characters it has";
    // For a file directly in the vault the folder column gives the vault folder's own name.
    EXPECT_EQ(q->table()->model()->index(0, 2).data().toString(), "Vault");

    // Opening a file that is gone shows the notice.
    q->table()->doubleClicked(name);
    settle();
    EXPECT_TRUE(q->errorNotice()->isVisible());

    // A file no application opens: said on the page, with its folder offered.
    test::writeFile(vault + "/<i>x.pdf", "x");
    // The file now exists, so the second try gets past the missing-file notice and on to the
    // workspace, which is set to refuse it.
    workspace.opens = false;
    q->table()->doubleClicked(name);
    settle();
    ASSERT_TRUE(q->unopenedNotice()->isVisible());
    // The button is found by its text, so renaming it breaks this step at the assertion below and
    // not with a null pointer.
    QPushButton* showFolder = nullptr;
    for (auto* button : q->unopenedNotice()->findChildren<QPushButton*>())
        if (button->text() == "Show in Folder") showFolder = button;
    ASSERT_TRUE(showFolder);
    showFolder->click();
    settle();
    EXPECT_EQ(recorder.workspace.back(), "reveal " + vault + "/<i>x.pdf");
    EXPECT_FALSE(q->unopenedNotice()->isVisible());
    workspace.opens = true;

    // No results, with a filter set: "Clear filters" is offered.
    store->hits.clear();
    // Clearing the hits changes nothing on screen. Setting a filter starts the new search that
    // finds the list empty, and also gives "Clear filters" something to clear.
    q->model().toggle(CatalogKind::photo);
    ASSERT_TRUE(test::qt::waitUntil([&] { return q->noResults()->isVisible(); }));
    EXPECT_TRUE(q->clearFiltersButton()->isVisible());

    // Filters read but the words left over found nothing: the status line names those words.
    q->field()->lineEdit()->selectAll();
    QTest::keyClicks(q->field()->lineEdit(), "photos zqx");
    ASSERT_TRUE(test::qt::waitUntil([&] { return q->noResults()->isVisible(); }));
    // The empty state may still be the one from the step before, so the status line is what shows
    // that the new query was taken up: "photos" is read as a filter and only "zqx" is left as
    // text.
    ASSERT_TRUE(test::qt::waitUntil([&] {
        return q->statusLabel()->text().startsWith("Searched as text: \u201czqx\u201d \u00b7 2 files indexed");
    })) << q->statusLabel()->text().toStdString();

    // Indexing swaps the build button for Stop, and with nothing listed shows the skeleton.
    std::atomic<bool> release{false};
    // Only release ends this loop, not the cancel flag. As release lives on the test's stack, it
    // must be set and the run waited out before the test returns. It is atomic because the run and
    // the test use it from different threads.
    run = [&](const search::VaultIndexer::Progress&, platform::CancelFlag) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return search::IndexSummary{};
    };
    q->model().startIndexing();
    ASSERT_TRUE(test::qt::waitUntil([&] { return q->stopButton()->isVisible(); }));
    EXPECT_FALSE(q->buildButton()->isVisible());
    EXPECT_TRUE(q->skeleton()->isVisible());
    release = true;
    ASSERT_TRUE(test::qt::waitUntil([&] { return q->buildButton()->isVisible(); }));
    settle();
}

// The vault folder is read again when the settings file changes, not only
// when the page is made.
TEST_F(SearchPageTest, FollowsTheSettingsFileWhileShown) {
    auto p = page();
    settle();
    ASSERT_EQ(p->statusLabel()->text(), "No vault folder set");
    setVault(home.path("Vault"));
    // The change is noticed at a time the test cannot know, so it waits for the button to follow.
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->buildButton()->isEnabled(); }));
    EXPECT_EQ(p->statusLabel()->text(), "2 files indexed");
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    // Taking the folder away must work as well as setting it, or the page would go on offering to
    // index a folder that is no longer chosen.
    settings.vaultPath.reset();
    settings.save(core::OrganizerSettings::defaultFileURL());
    ASSERT_TRUE(test::qt::waitUntil([&] { return !p->buildButton()->isEnabled(); }));
}

TEST_F(SearchPageTest, KeysAndQuickLookBothWays) {
    const std::string vault = makeVault();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        // The hits need files behind them here, as the preview is opened on their paths.
        test::writeFile(vault + "/" + name, "words");
        store->hits.push_back(hit(vault, name, "txt"));
    }
    auto p = page();
    settle();
    QLineEdit* field = p->field()->lineEdit();
    QTest::keyClicks(field, "w");
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->model().results().size() == 3; }));
    // Escape empties the query and keeps the cursor; Ctrl+F brings it back from the table.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "w");
    // Waits for the table's rows and not just the model's results, since the rows follow a turn
    // later and the keys below act on them.
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->table()->model()->rowCount() == 3; }));
    // Fixes the starting point, so each step has one right answer: a.txt, then Right to b.txt,
    // then Down to c.txt.
    p->model().setSelectedPath(vault + "/a.txt");
    p->table()->setFocus();
    QTest::keyClick(p->table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());

    // Space opens the preview on the selected result; stepping in it moves the
    // selection, a selection moved in the page moves the preview.
    QTest::keyClick(p->table(), Qt::Key_Space);
    ASSERT_TRUE(p->previewOpen());
    EXPECT_EQ(p->preview()->currentFile(), vault + "/a.txt");
    QTest::keyClick(p->preview(), Qt::Key_Right);
    EXPECT_EQ(p->model().selectedPath(), vault + "/b.txt");
    // Down typed in the field moves the selection in the list. The preview follows later, hence
    // the wait.
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->preview()->currentFile() == vault + "/c.txt"; }));
    // Space in the preview, or Escape, closes it; Space on the table again opens it.
    QTest::keyClick(p->preview(), Qt::Key_Space);
    EXPECT_FALSE(p->previewOpen());
    QTest::keyClick(p->table(), Qt::Key_Space);
    ASSERT_TRUE(p->previewOpen());
    // With the preview open, Space on the table closes it, so the key works as a toggle from
    // either side.
    QTest::keyClick(p->table(), Qt::Key_Space);
    EXPECT_FALSE(p->previewOpen());
    QTest::keyClick(p->table(), Qt::Key_Space);
    ASSERT_TRUE(p->previewOpen());
    QTest::keyClick(p->preview(), Qt::Key_Escape);
    EXPECT_FALSE(p->previewOpen());
    settle();
}

// A snippet reads as running text, its line breaks as spaces; a size is never cut.
TEST_F(SearchPageTest, SnippetsOnOneLineAndSizesWhole) {
    SearchResult letter = hit(makeVault(), "letter.txt", "txt");
    // \x01 and \x02 enclose the matched word and are not shown. Each run of line breaks becomes
    // one space, both "\n\n" and "\r\n". A hex escape takes in all hex digits that follow it, so a
    // marked word starting with a to f would need the string split after \x01.
    letter.snippet = search::HighlightedText("Dear Anna,\n\nthe \x01invoice\x02\r\nis attached");
    letter.size = 746;
    store->hits = {letter};
    auto p = page();
    settle();
    QTest::keyClicks(p->field()->lineEdit(), "invoice");
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->table()->model()->rowCount() == 1; }));
    const QAbstractItemModel* rows = p->table()->model();
    EXPECT_EQ(rows->index(0, 1).data().toString(), QStringLiteral("Dear Anna, the invoice is attached"));
    EXPECT_EQ(rows->index(0, 4).data().toString(), QStringLiteral("746 bytes"));
    const QFontMetrics metrics(p->table()->font());
    // Each text must fit with 12 pixels to spare, measured in the table's own font and not against
    // a fixed width.
    for (const char* widest : {"999 bytes", "999.99 GB"})
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(widest)) + 12, p->table()->columnWidth(4)) << widest;
    settle();
}

// A snippet is laid out only as far as its column reaches; a window made
// wider shows the rest of it.
TEST_F(SearchPageTest, ALongSnippetGoesOnAcrossAWiderColumn) {
    SearchResult wordy = hit(makeVault(), "long.txt", "txt");
    std::string marked;
    // Each turn adds 24 visible characters, 1440 in all, far more than even the widened column can
    // show.
    for (int i = 0; i < 60; ++i) marked += "\x01word\x02 and some more text ";
    wordy.snippet = search::HighlightedText(marked);
    store->hits = {wordy};
    auto p = page();
    p->resize(900, 900);
    settle();
    QTest::keyClicks(p->field()->lineEdit(), "word");
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->table()->model()->rowCount() == 1; }));
    QTableView* table = p->table();
    const int before = table->columnWidth(1);
    // Without this first painting there would be no layout made for the old width, and the test
    // would miss the case where such a layout is used again after widening.
    table->viewport()->grab(); // drawn once at the narrow width
    p->resize(1800, 900);
    // The window grows by 900; more than 400 of that must go to the match column, or the strip
    // looked at below would be too small.
    ASSERT_TRUE(test::qt::waitUntil([&] { return table->columnWidth(1) > before + 400; }));
    const QImage shot = table->viewport()->grab().toImage();
    const QRect cell = table->visualRect(table->model()->index(0, 1));
    std::set<QRgb> colours;
    // Looks only at the strip that did not exist before, from 50 pixels past the old width to 20
    // short of the right edge. A blank strip holds hardly more than its background colour, while
    // drawn letters with smoothed edges bring many.
    for (int x = cell.left() + before + 50; x < cell.right() - 20; ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3u) << "the snippet's text carries on into the widened part";
    settle();
}

// A name longer than its column ends in an ellipsis, cut at a character, as
// the plain columns' texts do; a name that fits shows whole.
TEST_F(SearchPageTest, ANameTooLongForItsColumnEndsInAnEllipsis) {
    const std::string vault = makeVault();
    const std::string longName = "Quarterly statement of the household accounts with every receipt.pdf";
    store->hits = {hit(vault, longName, "pdf"), hit(vault, "short.pdf", "pdf")};
    auto p = page();
    settle();
    QTest::keyClicks(p->field()->lineEdit(), "pdf");
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->table()->model()->rowCount() == 2; }));
    QTableView* table = p->table();
    // Paints the cell at a fixed 200 by 30, so the cut does not depend on the width the column has
    // in the window.
    const auto shown = [table](int row) {
        return orvel::test::qt::paintedText(table, table->model()->index(row, 0), QSize(200, 30));
    };
    const QString cut = shown(0);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // With the ellipsis taken off, what is left must be the beginning of the real name.
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(cut.chopped(1))) << cut.toStdString();
    // An ellipsis alone would pass the check above, since an empty text begins every name. More
    // than 8 means at least 8 characters of the name were kept.
    EXPECT_GT(cut.size(), 8) << cut.toStdString();
    EXPECT_EQ(shown(1), QStringLiteral("short.pdf"));
    settle();
}

// In the smallest window the name and folder columns narrow so the match
// column keeps a readable width; a wide window gives them their full width.
TEST_F(SearchPageTest, TheMatchColumnKeepsItsWidthInANarrowWindow) {
    store->hits = {hit(makeVault(), "statement.pdf", "pdf")};
    auto p = page();
    settle();
    QTest::keyClicks(p->field()->lineEdit(), "statement");
    ASSERT_TRUE(test::qt::waitUntil([&] { return p->table()->model()->rowCount() == 1; }));
    QTableView* table = p->table();
    struct Case {
        int pageWidth;
        // A name of 0 means the exact widths are not checked for that case, only the lower limits
        // after the if.
        int leastMatch, name, folder;
    };
    // 672: the smallest window's page, less the panel's scroll bar. Narrower
    // than that, name and folder stop at their least and match gives way.
    for (const Case& c : {Case{672, 200, 0, 0}, Case{1100, 0, 260, 160}, Case{560, 100, 180, 90}}) {
        p->resize(c.pageWidth, 900);
        QCoreApplication::processEvents();
        EXPECT_GE(table->columnWidth(1), c.leastMatch) << c.pageWidth;
        if (c.name) {
            EXPECT_EQ(table->columnWidth(0), c.name) << c.pageWidth;
            EXPECT_EQ(table->columnWidth(2), c.folder) << c.pageWidth;
        }
        EXPECT_GE(table->columnWidth(0), 180) << c.pageWidth;
        EXPECT_GE(table->columnWidth(2), 90) << c.pageWidth;
    }
    settle();
}

// The kind and date pills: accent on accentSoft while their filter is set,
// the plain surface otherwise, and a press anywhere on one opens its menu.
TEST_F(SearchPageTest, FilterPillsShowTheirFilterAndOpenFromAnywhere) {
    makeVault();
    auto p = page();
    settle();
    QToolButton* kind = p->kindMenu();
    QToolButton* date = p->dateMenu();
    ASSERT_TRUE(kind->isVisible() && date->isVisible());
    const design::Palette& palette = design::paletteOf(kind);
    // Adds up the differences of the three channels and allows 9 in total, which leaves room for
    // rounding when colours are blended.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 9;
    };
    // The capsule's fill just inside its left end, against what lies behind its corner.
    const auto fillMatches = [&](QToolButton* pill, const design::Color& role) {
        // The corner pixel lies outside the rounded end and so shows the background. The fill is
        // taken 5 pixels in at half height, left of the label. The expected colour is the role
        // laid over that background, since a role may be partly transparent.
        const QImage image = pill->grab().toImage();
        const QColor behind = image.pixelColor(0, 0);
        const QColor fill = image.pixelColor(5, image.height() / 2);
        const QColor expected = design::over(role, behind);
        EXPECT_TRUE(near(fill, expected))
            << fill.name().toStdString() << " instead of " << expected.name().toStdString();
        return near(fill, expected);
    };
    EXPECT_TRUE(fillMatches(kind, palette.surface));
    EXPECT_TRUE(fillMatches(date, palette.surface));
    p->model().toggle(CatalogKind::photo);
    p->model().setDate(SearchDateFilter::week);
    settle();
    EXPECT_TRUE(fillMatches(kind, palette.accentSoft));
    EXPECT_TRUE(fillMatches(date, palette.accentSoft));
    EXPECT_NE(kind->text(), "Kind");
    p->model().clearFilters();
    settle();
    EXPECT_TRUE(fillMatches(kind, palette.surface));

    // Its left end, its label and its chevron all open the menu.
    for (QToolButton* pill : {kind, date})
        for (const QPoint at :
             {QPoint(4, pill->height() / 2), pill->rect().center(), QPoint(pill->width() - 12, pill->height() / 2)}) {
            QMenu* opened = nullptr;
            // Set up before the click, because a tool button's menu can run its own event loop and
            // hold up mouseClick until it closes. The timer fires inside that loop, notes the menu
            // and closes it. If none opened, the pointer stays null and the comparison below
            // fails.
            QTimer::singleShot(0, pill, [&] {
                opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (opened) opened->close();
            });
            QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_EQ(opened, pill->menu()) << pill->text().toStdString() << " at " << at.x();
        }
}

} // namespace
} // namespace orvel::app

namespace orvel::app {
namespace {

TEST(SearchPageEndToEnd, BuildsTheIndexFromThePromptSearchesShowsMoreAndOpens) {
    test::TempHome home;
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    const std::string vault = home.path("Vault");
    // 60 matching files are more than the 50 results shown at first, so "show more" has 10 left to
    // fetch.
    for (int i = 0; i < 60; ++i)
        test::writeFile(vault + "/Notes/note" + std::to_string(i) + ".txt", "alpha entry " + std::to_string(i));
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    settings.vaultPath = vault;
    settings.save(core::OrganizerSettings::defaultFileURL());

    SearchPage page(SearchModel::make(SearchModelDeps::system(workspace, platform::UserDefaults::standard())),
                    workspace);
    page.resize(1100, 900);
    page.show();
    // The search is typed before there is an index, which is what brings up the card offering to
    // build one.
    QTest::keyClicks(page.field()->lineEdit(), "alpha");
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.promptCard()->isVisible(); }));
    page.promptBuild()->click();
    // Both conditions are needed: indexing has ended and the waiting query has been run on the new
    // index. The longer limit allows for reading and indexing 60 files.
    ASSERT_TRUE(test::qt::waitUntil([&] { return !page.model().indexing() && page.model().results().size() == 50; },
                                    std::chrono::seconds(30)));
    EXPECT_EQ(page.model().lastSummary()->added, 60);
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.showMoreButton()->isVisible(); }));
    EXPECT_EQ(page.footerLabel()->text(), "Showing 50 of 60 results");
    page.showMoreButton()->click();
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.model().results().size() == 60; }));
    // Once all results are listed the footer drops its "Showing ... of" form.
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.footerLabel()->text() == "60 results"; }));

    QTest::keyClick(page.field()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(test::qt::waitUntil([&] { return !recorder.workspace.empty(); }));
    // Which note comes first is not fixed by the test, so only the part of the address shared by
    // all of them is compared.
    EXPECT_TRUE(recorder.workspace[0].starts_with("open file://" + vault + "/Notes/note")) << recorder.workspace[0];
    // Work still running must end before the page and the temporary home are destroyed at the end
    // of the test.
    ASSERT_TRUE(test::qt::drainWorkers());
}

} // namespace
} // namespace orvel::app
