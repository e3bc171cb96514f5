/*
 * Shows the activity page over a journal in a temporary home and checks what reaches the screen:
 * new records, theme colours, search and the receipt. It also tests the model on a journal of 5000
 * records, which is listed on a worker, so reload returns before the rows are there. Those tests
 * wait for the result and then drain the workers, to prove that no late listing overwrites it.
 */
#include "app/pages/activity/activity_page.h"

#include <thread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/activity/activity_list.h"
#include "app/pages/activity/activity_model.h"
#include "app/pages/activity/undo_sheet.h"
#include "app/review_fixture.h"
#include "app/services/file_panels.h"
#include "app/shell/workspace.h"
#include "design/orvel_button.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

using activity::ActivityKind;
using activity::ActivityResult;
using activity::NewActivity;
using test::review::waitUntil;

class NullWorkspace : public Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString& text) override { clipboard = text; }
    QString clipboard;
};

// Each test builds its own page or model as a local, which is therefore destroyed before the
// store, journal, workspace and panels it was given.
class ActivityPageTest : public ::testing::Test {
protected:
    test::TempHome home;
    activity::ActivityStore store{home.path("a/orvel-activity.json")};
    core::TransferJournal journal{home.path("a/orvel-transfers.json")};
    NullWorkspace workspace;
    FilePanels panels;

    NewActivity scan(const std::string& detail) {
        return NewActivity{ActivityKind::scan, 0, 0, {}, {}, ActivityResult::ok, detail, {}};
    }
};

TEST_F(ActivityPageTest, ARecordAppendedElsewhereComesUpWithoutUserAction) {
    ActivityPage page(store, journal, workspace, panels);
    page.show();
    EXPECT_EQ(page.model().total(), 0);
    std::thread writer([&] { store.append(scan("from another thread")); });
    // The record is in the store once the thread has joined, but the page follows only when the
    // event loop turns, which the next line lets it do.
    writer.join();
    QTRY_COMPARE(page.model().total(), 1);
    EXPECT_EQ(page.model().records().front().detail, "from another thread");
}

// In a dark theme the rows' texts are the dark palette's, over its row colours.
TEST_F(ActivityPageTest, RowsTakeTheThemeInForce) {
    store.append(scan("one"));
    store.append(scan("two"));
    QWidget window;
    const auto& dark = design::Palette::midnight();
    // The palette sits on the window, not on the page. The page is built without a parent and
    // joins the window through the layout, so it must pick up the theme from there, and the window
    // then owns it.
    design::setEnvironmentPalette(&window, dark);
    auto* page = new ActivityPage(store, journal, workspace, panels);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(page);
    window.resize(1100, 800);
    window.show();
    QTRY_COMPARE(page->model().total(), 2);
    auto* table = page->findChild<ActivityList*>()->table();
    QTRY_COMPARE(table->model()->rowCount(), 2);
    const auto* rows = table->model();
    // Row 1 is the second row, which lies on the alternate colour checked last.
    EXPECT_EQ(rows->data(rows->index(1, ActivityTableModel::when), Qt::ForegroundRole).value<QColor>(),
              design::toQColor(dark.text2));
    EXPECT_EQ(rows->data(rows->index(1, ActivityTableModel::action), Qt::ForegroundRole).value<QColor>(),
              design::toQColor(dark.text));
    EXPECT_EQ(table->palette().color(QPalette::AlternateBase), design::rowColours(dark).alternate);
}

// A journal file of a full journal's size, listed on a worker.
class LargeJournalTest : public ActivityPageTest {
protected:
    static constexpr int count = 5000;

    // One record appended through the store yields a file of the right shape. Its record is then
    // copied 5000 times with new ids and written at once, half of them "odd" and half "even".
    void SetUp() override {
        store.append(scan("seed"));
        const std::string file = home.path("a/orvel-activity.json");
        auto journalFile = nlohmann::json::parse(test::readFile(file));
        const auto seed = journalFile["records"][0];
        journalFile["records"] = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            auto record = seed;
            record["id"] = "RECORD-" + std::to_string(i);
            record["detail"] = i % 2 ? "odd" : "even";
            journalFile["records"].push_back(record);
        }
        test::writeFile(file, journalFile.dump());
    }
};

TEST_F(LargeJournalTest, IsListedOnAWorkerAndTheNewestReloadWins) {
    ActivityModel model(store, journal, workspace, panels);
    model.reload();
    EXPECT_EQ(model.total(), 0) << "the listing must not run on the main thread";
    // The second listing starts while the first is still out. The first would give 5000 records,
    // the second gives 2500.
    model.setSearch("odd");
    model.reload();
    // QTRY_* only returns from the function on a timeout; gtest must see the failure.
    ASSERT_TRUE(waitUntil([&] { return model.total() == count / 2; }));
    // The first, unfiltered listing arrives late and is dropped.
    ASSERT_TRUE(test::qt::drainWorkers());
    EXPECT_EQ(model.total(), count / 2);
    EXPECT_EQ(model.records().front().detail, "odd");
}

TEST_F(LargeJournalTest, LoadMoreDuringAReloadIsKept) {
    ActivityModel model(store, journal, workspace, panels);
    model.reload();
    // Nothing is loaded yet, so the request has to be remembered until the listing arrives: two
    // pages of 100 make 200 rows.
    model.loadMore();
    ASSERT_TRUE(waitUntil([&] { return model.records().size() == 200; })) << model.records().size();
    ASSERT_TRUE(test::qt::drainWorkers());
    EXPECT_EQ(model.records().size(), size_t{200});
    // A later reload (a new record, a filter) keeps the pages asked for.
    model.reload();
    ASSERT_TRUE(test::qt::drainWorkers());
    EXPECT_EQ(model.records().size(), size_t{200});
}

TEST_F(ActivityPageTest, EscapeInSearchEmptiesItAndReloads) {
    store.append(scan("alpha"));
    store.append(scan("beta"));
    ActivityPage page(store, journal, workspace, panels);
    page.show();
    QLineEdit* field = page.filterBar()->searchField();
    field->setFocus();
    QTest::keyClicks(field, "alp");
    EXPECT_EQ(page.model().search(), "alp");
    // Read straight after the keys, with no wait: a journal this short is listed before reload
    // returns.
    EXPECT_EQ(page.model().total(), 1);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(page.model().search(), "");
    EXPECT_EQ(page.model().total(), 2);
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(ActivityPageTest, TheReceiptShowsHostileNamesAsTheyAre) {
    // U+202E turns the text after it around, so the first name would read as "invoiceexe.pdf" on
    // screen. The receipt must show a visible mark for it, and a symbol for the line break in the
    // second name.
    NewActivity copy{ActivityKind::transfer, 1,  1, "/in/invoice\u202Efdp.exe", "/in/a\nb.pdf",
                     ActivityResult::ok,     "", {}};
    store.append(copy);
    ActivityPage page(store, journal, workspace, panels);
    page.show();
    QApplication::processEvents(); // widgets added to a shown layout show on the next turn
    QStringList shown;
    for (auto* label : page.findChildren<design::TextLabel*>())
        if (label->isVisibleTo(&page)) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("/in/invoice\u2039RLO\u203Afdp.exe"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("/in/a\u2424b.pdf"))) << shown.join('|').toStdString();
    // The export keeps the exact text.
    EXPECT_NE(ActivityModel::csv(page.model().records()).find("\"/in/a\nb.pdf\""), std::string::npos);
}

TEST(ActivityListHeight, FollowsTheRowFormula) {
    // The height stays between 220 and 600: twenty rows still fit at 594, and one more reaches the
    // upper limit.
    for (auto [loaded, height] : std::vector<std::pair<int, int>>{{0, 220}, {1, 220}, {20, 594}, {21, 600}, {500, 600}})
        EXPECT_EQ(ActivityList::tableHeight(loaded), height) << loaded;
}

} // namespace
} // namespace orvel::app
