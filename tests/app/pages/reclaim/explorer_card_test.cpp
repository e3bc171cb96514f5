/*
 * Drives a real ExplorerCard on a real ExplorerModel, with FakeExplorer standing in for the disk,
 * and checks what a user would see. CardFixture writes an optional cached result, lets the model
 * read it and then builds the card; the tests find widgets by object name and drive the card by
 * clicks or through the model. Scans and folder loads wait at gates, so a test can inspect the
 * state in between before it opens a gate or cancels. Their results arrive asynchronously, which
 * is why checks on them follow waitUntil. The last test saves pictures of the states.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/app_fixture.h"
#include "app/pages/reclaim/explorer_card.h"
#include "app/pages/reclaim/explorer_fixture.h"
#include "design/palette.h"
#include "design/size_rows.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/task_pool.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

using namespace orvel;
using app::ExplorerCard;
using app::ExplorerModel;
using reclaim::ExplorerCapacity;
using test::bucket;
using test::explorerResult;
using test::FakeExplorer;
using test::qt::waitUntil;

namespace {

constexpr int64_t GB = 1'000'000'000;

// The member order matters. cachePath is built from home and workspace from recorder, so those
// come first. Destruction runs backwards: the card goes before its model, and both go before the
// explorer, whose access functions hold a pointer to it.
struct CardFixture {
    test::TempHome home;
    std::string cachePath = home.supportFolder() + "/explorer.json";
    FakeExplorer explorer;
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::shared_ptr<ExplorerModel> model;
    std::unique_ptr<ExplorerCard> card;

    explicit CardFixture(std::optional<reclaim::ExplorerResult> cached = std::nullopt, bool scanButton = true) {
        // The file has to exist before the model is made, because the model reads its cache on
        // creation.
        if (cached) {
            EXPECT_TRUE(reclaim::ExplorerCache(cachePath).save(*cached));
        }
        model = ExplorerModel::make(explorer.access(), reclaim::ExplorerCache(cachePath));
        // Waiting here means the card is built on the finished cache read, so a test sees the
        // cached state at once and not the one for a disk that was never scanned.
        EXPECT_TRUE(waitUntil([&] { return model->cacheRead(); }));
        card = std::make_unique<ExplorerCard>(model, scanButton, workspace);
        // A fixed size and a shown card give the lists real geometry, which the click positions
        // and the height check depend on.
        card->resize(760, 900);
        card->show();
        settle();
    }
    // Runs while all members still exist. Opening the gates lets blocked work finish, the pool is
    // given up to five seconds to drain, and the last event rounds deliver what it posted while
    // the model and card can still receive it.
    ~CardFixture() {
        explorer.releaseAll();
        orvel::platform::WorkerPool::shared().waitForIdle(std::chrono::milliseconds(5000));
        settle();
    }
    // Several rounds, because handling one event can post another. This does not wait for
    // background work; use waitUntil for a scan or folder load.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // findChildren also returns hidden widgets, so they are filtered by visibility relative to the
    // card. A widget inside a hidden section counts as not shown.
    template <typename W = QWidget>
    std::vector<W*> shown(const QString& name) {
        std::vector<W*> out;
        for (auto* w : card->findChildren<W*>(name))
            if (w->isVisibleTo(card.get())) out.push_back(w);
        return out;
    }
    std::vector<QString> texts(const QString& name) {
        std::vector<QString> out;
        for (auto* t : shown<design::TextLabel>(name)) out.push_back(t->text());
        return out;
    }
    // The rows of a painted list when it shows, else none.
    std::vector<design::SizeRow> rows(design::SizeRowList* list) {
        if (!list->isVisibleTo(card.get())) return {};
        return list->rows().rows();
    }
    // The member pointer selects the text to collect, such as &design::SizeRow::share. A hidden
    // list gives an empty column, as rows() does.
    std::vector<QString> column(design::SizeRowList* list, QString design::SizeRow::*field) {
        std::vector<QString> out;
        for (const auto& row : rows(list)) out.push_back(row.*field);
        return out;
    }
    // The click goes to the viewport, in whose coordinates partRect is used here. The row must
    // have that part: for a row without a path the button rectangles are empty.
    void click(design::SizeRowList* list, int row, design::SizeRowList::Part part) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(row, part).center());
        settle();
    }
    // Cancel is looked up before the scan button, and an empty string means that neither is shown.
    QString headerButton() {
        for (const char* name : {"explorerCancel", "explorerScan"})
            if (auto b = shown<QPushButton>(name); !b.empty()) return b[0]->text();
        return {};
    }
};

// The paths only need to differ; the card is checked for their number.
reclaim::ExplorerResult withDenied(reclaim::ExplorerResult r, int denied) {
    for (int i = 0; i < denied; ++i) r.denied.push_back("/home/u/Library/Mail" + std::to_string(i));
    return r;
}

} // namespace

// Three stored states (no result, no disk size, full overview) are each tried idle and scanning. A
// scan changes the button and hides the empty text, but leaves a cached overview, its denied count
// and its footer in place.
TEST(ExplorerCard, StatesFollowTheModel) {
    const auto full = withDenied(explorerResult({bucket("home", 100 * GB, "/home/u")}), 2);
    const auto noCapacity = withDenied(explorerResult({bucket("home", 100 * GB, "/home/u")}, std::nullopt), 1);
    struct Case {
        const char* name;
        std::optional<reclaim::ExplorerResult> cached;
        bool scanning;
        QString button;
        QString empty; // the no-scan or no-capacity text, if shown
        bool overview;
        QString denied;
    };
    const QString neverText =
        "Orvel has not looked at your disk yet. A deep scan reads folder sizes only and never changes anything.";
    const QString noCapText = "The system did not report the disk size, so Orvel cannot add the folders up against it.";
    for (const Case& c : {
             Case{"no result", std::nullopt, false, "Deep scan", neverText, false, ""},
             Case{"no result, scanning", std::nullopt, true, "Cancel", "", false, ""},
             Case{"without capacity", noCapacity, false, "Scan again", noCapText, false,
                  "1 location could not be read"},
             Case{"without capacity, scanning", noCapacity, true, "Cancel", "", false, "1 location could not be read"},
             Case{"overview", full, false, "Scan again", "", true, "2 locations could not be read"},
             Case{"overview, scanning", full, true, "Cancel", "", true, "2 locations could not be read"},
         }) {
        SCOPED_TRACE(c.name);
        CardFixture f(c.cached);
        if (c.scanning) {
            // The scan gate is still shut, so the card stays in its scanning state for all checks
            // below. The fixture's destructor lets the scan end.
            f.model->deepScan();
            f.settle();
        }
        EXPECT_EQ(f.headerButton(), c.button);
        EXPECT_EQ(f.shown("explorerScanning").size(), c.scanning ? 1u : 0u);
        // Comparing the whole list checks the text and also that there is exactly one such label,
        // or none.
        EXPECT_EQ(f.texts("explorerEmpty"), c.empty.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.empty});
        EXPECT_EQ(f.shown("explorerAreas").size(), c.overview ? 1u : 0u);
        EXPECT_EQ(f.texts("deniedTitle"), c.denied.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.denied});
        EXPECT_EQ(f.shown("explorerFooter").size(), c.cached ? 1u : 0u);
    }
    CardFixture page(std::nullopt, false);
    EXPECT_EQ(page.headerButton(), "") << "on the page the header carries the deep scan";
}

TEST(ExplorerCard, OverviewRows) {
    // 13 areas: 12 rows and one for the rest; a loose-files area without path;
    // an incomplete one; one larger than the used space.
    std::vector<reclaim::ExplorerBucket> buckets;
    // Sizes fall from 20 GB to 8 GB, so row i shows area i. Raising area 0 to 312.6 GB below keeps
    // that order.
    for (int i = 0; i < 13; ++i)
        buckets.push_back(bucket("b" + std::to_string(i), (20 - i) * GB, "/area/" + std::to_string(i)));
    buckets[0].bytes = 312'600'000'000; // 104.2% of 300 GB used
    buckets[1].path.reset();
    buckets[1].name = "Loose files in your home folder";
    buckets[2].complete = false;
    // 500 GB in total with 200 GB free leaves 300 GB used, the base of the shares: 312.6 / 300 is
    // 104.2%, which must not be capped at 100%.
    CardFixture f(explorerResult(buckets, ExplorerCapacity{500 * GB, 200 * GB, 200 * GB}));
    using Part = design::SizeRowList::Part;
    auto* areas = f.card->areaRows();
    const auto rows = f.rows(areas);
    // ASSERT, because the checks below index up to row 12.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows.back().name, "1 smaller areas");
    EXPECT_EQ(rows.front().share, "104.2%");
    // "at least " is nine characters long; it marks the area whose measurement was incomplete.
    EXPECT_EQ(rows[2].size.left(9), "at least ");
    for (int row : {1, 12})
        EXPECT_TRUE(areas->partRect(row, Part::reveal).isEmpty() && areas->partRect(row, Part::open).isEmpty())
            << "no path, no buttons";
    // The size and share columns line up with and without buttons.
    EXPECT_EQ(areas->partRect(0, Part::share).x(), areas->partRect(1, Part::share).x());
    EXPECT_EQ(areas->partRect(0, Part::share).x(), areas->partRect(12, Part::share).x());
    // Shown, as a user sees it: every row has its height on screen.
    EXPECT_TRUE(areas->isVisible());
    EXPECT_GE(areas->height(), 13 * areas->rowHeight());

    // Reveal goes to the recording workspace, while open drills into the folder, so reveal is
    // checked first. The crumb takes the area's name, "Area b3", and not its id.
    f.click(areas, 3, Part::reveal);
    EXPECT_EQ(f.recorder.workspace.back(), "reveal /area/3");
    f.click(areas, 3, Part::open);
    EXPECT_EQ(f.model->crumbs(), (std::vector<ExplorerModel::Crumb>{{"Area b3", "/area/3"}}));
}

TEST(ExplorerCard, RemainderBlock) {
    struct Case {
        const char* name;
        int64_t used; // of 500 GB
        int64_t areas;
        QString share;
        bool causes;
        bool exceeds;
    };
    // The share is what the areas leave over, divided by used space: (300 - 100) / 300 is 66.7%.
    // Areas of 301 GB exceed the used 300 GB, so the share drops to "<0.1%" and the explanation
    // appears. With nothing used, the zero divisor must also end as "<0.1%".
    for (const Case& c : {Case{"unaccounted space", 300 * GB, 100 * GB, "66.7%", true, false},
                          Case{"areas above used", 300 * GB, 301 * GB, "<0.1%", false, true},
                          Case{"nothing used", 0, 0, "<0.1%", false, false}}) {
        SCOPED_TRACE(c.name);
        CardFixture f(explorerResult({bucket("home", c.areas, "/home/u")},
                                     ExplorerCapacity{500 * GB, 500 * GB - c.used, 500 * GB - c.used}));
        // at(0) throws when the block is not shown, so the test fails here instead of reading past
        // an empty list.
        auto* block = f.shown("explorerRemainder").at(0);
        std::vector<QString> texts;
        for (auto* t : block->findChildren<design::TextLabel*>()) texts.push_back(t->text());
        // Relies on the share being the second text label among the block's children; a label
        // added before it moves this index.
        EXPECT_EQ(texts[1], c.share);
        EXPECT_EQ(!block->findChildren<design::TextLabel*>("cause").empty(), c.causes);
        EXPECT_EQ(std::count(texts.begin(), texts.end(),
                             "The folders add up to slightly more than the system reports (hard links and clones share "
                             "space), so nothing is missing."),
                  c.exceeds ? 1 : 0);
        if (c.used == 0) {
            EXPECT_EQ(f.column(f.card->areaRows(), &design::SizeRow::share), std::vector<QString>{"<0.1%"});
        }
    }
}

TEST(ExplorerCard, DrillDown) {
    CardFixture f(explorerResult({bucket("home", 100 * GB, "/home/u")}));
    f.model->drill("Home", "/home/u");
    f.settle();
    // The gate of /home/u is shut, so the load cannot answer yet and the card shows its measuring
    // state with no rows.
    EXPECT_EQ(f.shown("measuring").size(), 1u);
    auto* entries = f.card->entryRows();
    EXPECT_TRUE(f.rows(entries).empty());
    f.explorer.folderGate("/home/u")->open();
    ASSERT_TRUE(waitUntil([&] { return f.rows(entries).size() == 2; }));
    EXPECT_EQ(f.texts("lastCrumb"), std::vector<QString>{"Home"});
    // The current folder has its own label, lastCrumb. Only folders above it are clickable crumbs,
    // so one level deep there are none.
    EXPECT_EQ(f.shown("crumb").size(), 0u);
    // Entry 0 is a folder, entry 1 a file: both reveal, only the folder opens.
    const auto rows = f.rows(entries);
    EXPECT_TRUE(rows[0].canReveal && rows[1].canReveal);
    EXPECT_TRUE(rows[0].canOpen);
    EXPECT_FALSE(rows[1].canOpen);
    // The fake answers with 2000 and 1000 bytes, so the shares are 2000 / 3000 and 1000 / 3000.
    // Measured against the 100 GB area, both would be "<0.1%".
    EXPECT_EQ(f.column(entries, &design::SizeRow::share), (std::vector<QString>{"66.7%", "33.3%"}))
        << "shares of the folder's own total";

    // Opened before the click, so the load that the click starts passes straight through.
    f.explorer.folderGate("/home/u/0")->open();
    f.click(entries, 0, design::SizeRowList::Part::open);
    ASSERT_TRUE(waitUntil([&] { return f.texts("lastCrumb") == std::vector<QString>{"entry 0"}; }));
    // Nobody opens this folder's gate, so the load is still waiting when it is cancelled below.
    // The fake then marks its answer incomplete, and that turns sizes into minimums.
    f.model->drill("deeper", "/home/u/0/1");
    ASSERT_TRUE(waitUntil([&] { return f.shown("crumb").size() == 2; }));
    EXPECT_EQ(f.shown("crumb")[0]->accessibleName(), "Go back to Home");
    // Stopped while measuring: sizes are minimums.
    f.model->cancel();
    ASSERT_TRUE(waitUntil([&] { return !f.shown("minimums").empty(); }));
    EXPECT_EQ(f.column(entries, &design::SizeRow::size).at(0).left(9), "at least ");
    EXPECT_EQ(f.texts("minimums"), std::vector<QString>{"The time budget ran out, so sizes here are minimums."});

    // The gate of /home/u is still open, so going back measures it again and finishes without
    // further help. The trail is cut to that one crumb.
    static_cast<QAbstractButton*>(f.shown("crumb")[0])->click();
    ASSERT_TRUE(waitUntil([&] { return f.texts("lastCrumb") == std::vector<QString>{"Home"}; }));
    EXPECT_EQ(f.model->crumbs().size(), 1u);
    f.shown<QAbstractButton>("allAreas")[0]->click();
    ASSERT_TRUE(waitUntil([&] { return f.shown("explorerAreas").size() == 1; }));
}

// Pictures for a person to look at: <build>/screens/explorer-*.png.
TEST(ExplorerCard, RendersItsStates) {
    // The variable must name the build folder; when it is unset the path becomes just "/screens".
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    QDir().mkpath(folder);
    // Lends the card to a temporary host window with margins and a fixed palette, then saves a
    // picture. The only check is that the file could be written; how it looks is left to a person.
    auto shoot = [&](CardFixture& f, const char* name) {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(24, 24, 24, 24);
        host.setAutoFillBackground(true);
        design::setEnvironmentPalette(&host, design::Palette::ivory());
        f.card->setParent(&host);
        column->addWidget(f.card.get());
        column->addStretch(1);
        host.resize(820, 1300);
        host.show();
        f.card->show();
        QTest::qWait(150);
        EXPECT_TRUE(host.grab().toImage().save(folder + "/explorer-" + name + ".png"));
        // Takes the card back before the host is destroyed. A QWidget deletes its children, so the
        // host would delete the card and the fixture's unique_ptr would delete it a second time.
        f.card->setParent(nullptr);
    };
    std::vector<reclaim::ExplorerBucket> buckets = {
        bucket("home", 120 * GB, "/home/u"), bucket("apps", 40 * GB, "/Applications"),
        bucket("library", 22 * GB, "/home/u/Library"), bucket("trash", 9 * GB, "/home/u/.local/share/Trash"),
        bucket("usr", 6 * GB, "/usr/local", false)};
    buckets.push_back(bucket("loose", 300'000'000));
    buckets.back().name = "Loose files in your home folder";
    // With these eight there are 14 areas, more than the 12 rows the overview lists, so the
    // picture also has the row for the rest.
    for (int i = 0; i < 8; ++i) buckets.push_back(bucket("small" + std::to_string(i), (8 - i) * 100'000'000, "/s"));
    auto result = withDenied(explorerResult(buckets, ExplorerCapacity{500 * GB, 180 * GB, 186 * GB}), 2);
    result.notes = {"The time budget ran out: some sizes are minimums."};
    {
        CardFixture f(std::nullopt, true);
        shoot(f, "1-never");
        f.model->deepScan();
        // Waits for the last progress line. The gate is still shut, so the scan stays at that
        // point while the picture is taken.
        ASSERT_TRUE(waitUntil([&] { return f.model->progress() == "Measured 1 of 1: Home"; }));
        f.settle();
        shoot(f, "2-first-scan");
    }
    {
        CardFixture f(withDenied(explorerResult(buckets, std::nullopt), 1));
        shoot(f, "3-no-capacity");
    }
    {
        CardFixture f(result);
        shoot(f, "4-overview");
        f.model->deepScan();
        f.settle();
        shoot(f, "5-overview-scanning");
        f.explorer.scanGate->open();
        ASSERT_TRUE(waitUntil([&] { return !f.model->scanning(); }));
    }
    {
        CardFixture f(result);
        // Only the outer folder may answer. The gate of /home/u/0 stays shut until the first
        // picture is taken, so that one shows measuring and the next one the entries.
        f.explorer.folderGate("/home/u")->open();
        f.model->drill("Home", "/home/u");
        f.model->drill("entry 0", "/home/u/0");
        f.settle();
        shoot(f, "6-drill-measuring");
        f.explorer.folderGate("/home/u/0")->open();
        ASSERT_TRUE(waitUntil([&] { return !f.model->loadingChildren(); }));
        f.settle();
        shoot(f, "7-drill");
    }
}
