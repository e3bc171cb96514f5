/*
 * Checks the disk map from its scan model through chart geometry and texts to the whole card. A
 * gate takes the scanner's place and holds each scan on its worker until the test releases or
 * cancels it, so the states in between can be looked at. The worker hands progress and results
 * back to the model, and the tests run the event loop before they look. Fixtures release the gate
 * and wait for the scan on the way out, since the scan function points into the fixture. The
 * end-to-end tests scan folders on disk instead.
 */
#include "app/pages/storage/disk_map_card.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numbers>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/pages/storage/disk_chart_geometry.h"
#include "app/pages/storage/storage_texts.h"
#include "app/shell/workspace.h"
#include "design/orvel_button.h"
#include "design/orvel_segmented.h"
#include "design/palette.h"
#include "design/size_rows.h"
#include "design/theme_environment.h"
#include "support/locale_guard.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

using storage::DiskNode;
using storage::DiskScanResult;
using storage::ScanProgress;
using Kind = DiskNode::Kind;

// A scan the test releases by hand, keeping the progress callback for later.
struct ScanGate {
    // Held by the worker while it reads or changes the gate; waiting on the condition variable
    // gives it up, so release and report can get in.
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    int started = 0;
    storage::DiskScanner::ProgressFn progress;
    // Set before the scan is released, as the worker copies it on leaving the gate.
    DiskScanResult result;

    DiskMapModel::ScanFunction function() {
        // The function keeps a pointer to the gate, so the gate must outlive every scan that uses
        // it.
        return [this](const std::string&, const storage::DiskScanner::ProgressFn& p, platform::CancelFlag cancel) {
            std::unique_lock lock(mutex);
            ++started;
            // Kept after the scan has ended, which lets a test send a report that comes too late.
            progress = p;
            // The flag has no wake-up of its own: look again every few milliseconds.
            while (!released && !cancel.isCancelled()) cv.wait_for(lock, std::chrono::milliseconds(5));
            // Each release lets one scan through. Resetting the flag makes a second scan stop at
            // the gate again, which the cancel test relies on.
            released = false;
            // Looked at after the wait, so a scan both released and cancelled still ends as
            // cancelled.
            if (cancel.isCancelled()) throw storage::ScanCancelled();
            return result;
        };
    }
    // A release that comes before the worker has reached the gate is not lost: the flag stays set
    // and the scan passes without waiting. Tests may therefore release right after starting a
    // scan.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    // Needs a scan that has reached the gate, since there is no callback before that. The callback
    // is copied under the lock but called outside it, so it cannot block the worker or lock the
    // same mutex twice.
    void report(int64_t bytes) {
        storage::DiskScanner::ProgressFn p;
        {
            std::lock_guard lock(mutex);
            p = progress;
        }
        p(ScanProgress{bytes, 1, 1, "/r"});
    }
};

// /r → a → b → c: three levels down.
DiskScanResult deepResult() {
    // Built from the deepest folder upwards, because each parent takes a copy of its children.
    // Every node has the same 10 bytes, so each is 100% of its folder.
    DiskNode c("c", "/r/a/b/c", 10, Kind::directory, {DiskNode("f", "/r/a/b/c/f", 10, Kind::file)});
    DiskNode b("b", "/r/a/b", 10, Kind::directory, {c});
    DiskNode a("a", "/r/a", 10, Kind::directory, {b});
    DiskNode root("r", "/r", 10, Kind::directory, {a});
    // The last two figures are the folders that could not be read and the protected items skipped;
    // the notes text in the card test comes from them.
    return DiskScanResult{root, 10, 2, 1};
}

class DiskMapModelTest : public ::testing::Test {
protected:
    // Lets a scan that a test left waiting run to its end before the gate is destroyed. It uses
    // the model pointer, so a test that resets the model must put another in its place.
    ~DiskMapModelTest() override {
        gate.release();
        test::qt::waitUntil([&] { return !model->isScanning(); });
    }
    // Declared before the model, so it is destroyed after the model that holds a function pointing
    // to it.
    ScanGate gate;
    std::shared_ptr<DiskMapModel> model = DiskMapModel::create(gate.function());
};

TEST_F(DiskMapModelTest, ProgressNeverMovesBackAndLateReportsAreDropped) {
    model->scan();
    EXPECT_FALSE(model->isScanning()); // no target

    gate.result = deepResult();
    model->setTarget("/r");
    model->scan();
    ASSERT_TRUE(model->isScanning());
    EXPECT_EQ(model->result(), nullptr);
    // A scan counts as running before its worker has reached the gate. Waiting for that makes sure
    // the callback used by the reports below is there.
    ASSERT_TRUE(test::qt::waitUntil([&] { return gate.started == 1; }));
    model->scan(); // a second scan while one runs changes nothing
    gate.report(100);
    gate.report(50); // out of order: arrives after a larger one
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->progress().has_value(); }));
    // The wait above may end with the first report, so this gives the smaller one a chance to
    // arrive and be turned down.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->progress()->bytes, 100);

    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model->isScanning(); }));
    ASSERT_NE(model->result(), nullptr);
    // Still one start, so the second call to scan did not begin or queue another.
    EXPECT_EQ(gate.started, 1);
    // The kept callback still works after the scan, but its report must not bring progress back on
    // a finished map. Two rounds of events give it time to arrive.
    gate.report(500); // after the end
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->progress().has_value());
}

TEST_F(DiskMapModelTest, CancelEndsWithoutResultAndTheOldResultDoesNotComeBack) {
    gate.result = deepResult();
    model->setTarget("/r");
    model->scan();
    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->result() != nullptr; }));
    // Focus and hover are set so that their being empty after the next scan starts means
    // something.
    model->setFocusID("/r/a");
    model->setHoverID("/r/a/b");

    // The first scan used up the release, so this one stays at the gate. The old result, focus and
    // hover go at the start and not when new figures arrive.
    model->scan();
    EXPECT_EQ(model->result(), nullptr);
    EXPECT_FALSE(model->focusID());
    EXPECT_FALSE(model->hoverID());
    // Waits for the worker to be inside the scan, so the cancel meets a running scan and not one
    // that has yet to begin.
    ASSERT_TRUE(test::qt::waitUntil([&] { return gate.started == 2; }));
    model->cancel();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model->isScanning(); }));
    EXPECT_EQ(model->result(), nullptr);
    EXPECT_FALSE(model->progress());
}

TEST_F(DiskMapModelTest, ChainAndUp) {
    gate.result = deepResult();
    model->setTarget("/r");
    model->scan();
    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->result() != nullptr; }));
    // With no focus the chain holds just the root; focused on c it holds r, a, b and c.
    EXPECT_EQ(model->chain().size(), 1u);
    model->setFocusID("/r/a/b/c");
    EXPECT_EQ(model->chain().size(), 4u);
    model->setHoverID("/r/a/b/c/f");
    model->up();
    EXPECT_EQ(model->focusID(), "/r/a/b");
    EXPECT_FALSE(model->hoverID());
    // An id that is not in the tree falls back to the root alone and gives no empty chain.
    model->setFocusID("/nowhere");
    EXPECT_EQ(model->chain().size(), 1u);
    model->setFocusID(std::nullopt);
    model->setHoverID("/r/a");
    model->up(); // at the root only the hover clears
    EXPECT_FALSE(model->focusID());
    EXPECT_FALSE(model->hoverID());
}

TEST_F(DiskMapModelTest, AScanKeepsItsModelAfterTheCardHasGone) {
    gate.result = deepResult();
    std::weak_ptr<DiskMapModel> weak = model;
    model->setTarget("/r");
    model->scan();
    ASSERT_TRUE(test::qt::waitUntil([&] { return gate.started == 1; }));
    // Drops the fixture's reference while the worker is held at the gate. The model must stay
    // alive through the running scan and go once that ends, or the worker would report to a
    // destroyed object.
    model.reset();
    EXPECT_FALSE(weak.expired());
    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return weak.expired(); }));
    // The fixture's destructor asks the model whether it is scanning, so there has to be one
    // again.
    model = DiskMapModel::create(gate.function());
}

// Writes each call down as a verb and its argument, so a test can compare the whole list and also
// see that nothing else was called.
class RecordingWorkspace : public Workspace {
public:
    std::vector<std::string> calls;
    void revealInFileManager(const QStringList& paths) override {
        calls.push_back("reveal " + paths.join(' ').toStdString());
    }
    bool open(const QUrl& url) override {
        calls.push_back("open " + url.toString().toStdString());
        return true;
    }
    void copyToClipboard(const QString& text) override { calls.push_back("copy " + text.toStdString()); }
};

TEST(DiskMapRevealTest, OnlyFilesAndFoldersAreRevealed) {
    RecordingWorkspace workspace;
    DiskMapModel::reveal(DiskNode("x", "/r/x", 1, Kind::file), workspace);
    // A node that sums up small or unreadable items has its parent's path and an id of its own,
    // such as "/r#other". Going by the path would reveal the folder /r, so the kind decides.
    DiskMapModel::reveal(DiskNode("2 other small items", "/r", 1, Kind::other, {}, 2, "/r#other"), workspace);
    DiskMapModel::reveal(DiskNode("Unreadable", "/r", 0, Kind::unreadable, {}, 0, "/r#unreadable"), workspace);
    EXPECT_EQ(workspace.calls, std::vector<std::string>{"reveal /r/x"});
}

TEST(DiskMapModeTest, PickerOrderAndStoredTextsComeFromTheOneTable) {
    using Mode = DiskMapModel::Mode;
    EXPECT_EQ(platform::all<Mode>(), (std::vector<Mode>{Mode::sunburst, Mode::treemap}));
    EXPECT_EQ(platform::rawValue(Mode::sunburst), "Sunburst");
    EXPECT_EQ(platform::fromRaw<Mode>("Treemap"), Mode::treemap);
    // Stored texts are matched with their capitals, so a differently written one gives no mode.
    EXPECT_EQ(platform::fromRaw<Mode>("treemap"), std::nullopt);
}

TEST(DiskChartGeometryTest, FiguresOfThe420Frame) {
    const auto g = SunburstGeometry::forArea(420, 420);
    // Half of 420 less 2 gives 208. The hole is 0.24 of that, 49.92, and the remaining 158.08 is
    // shared by four rings of 39.52 each.
    EXPECT_DOUBLE_EQ(g.outerRadius, 208);
    EXPECT_DOUBLE_EQ(g.holeRadius, 49.92);
    EXPECT_DOUBLE_EQ(g.ringWidth, 39.52);
    EXPECT_NEAR(g.centreLabelWidth(), 84.864, 1e-9);
    // Each ring ends 1 short of the next one's start, which leaves a gap: the first runs from
    // 49.92 to 88.44 and the second begins at 49.92 + 39.52 = 89.44.
    const double rings[][2] = {{49.92, 88.44}, {89.44, 127.96}, {128.96, 167.48}, {168.48, 207}};
    for (int ring = 1; ring <= 4; ++ring) {
        EXPECT_NEAR(g.innerRadius(ring), rings[ring - 1][0], 1e-9);
        EXPECT_NEAR(g.outerRadiusOf(ring), rings[ring - 1][1], 1e-9);
    }
    EXPECT_DOUBLE_EQ(ringOpacity(1), 1.0);
    EXPECT_DOUBLE_EQ(ringOpacity(4), 0.58);
    // The opacity falls by 0.14 a ring, from 1 to 0.58 at the fourth, and is held at 0.5 further
    // out.
    EXPECT_DOUBLE_EQ(ringOpacity(9), 0.5);
    // Both cases fit an index that wraps round five colours: 7 lands on the third and -1 on the
    // fifth, so a negative index is allowed too.
    EXPECT_EQ(design::branchColor(design::Palette::light(), 7), design::Palette::light().chart3);
    EXPECT_EQ(design::branchColor(design::Palette::light(), -1), design::Palette::light().chart5);
}

TEST(DiskChartGeometryTest, HitTests) {
    DiskNode root("r", "/r", 100, Kind::directory,
                  {DiskNode("a", "/r/a", 75, Kind::directory, {DiskNode("a1", "/r/a/a1", 75, Kind::file)}),
                   DiskNode("b", "/r/b", 25, Kind::file)});
    const auto arcs = storage::DiskLayout::sunburst(root, 4, 0.012);
    const auto g = SunburstGeometry::forArea(420, 420);
    struct Case {
        double radius;
        double angle; // 0 at twelve o'clock, clockwise
        const char* id;
    };
    // With 75 of 100 bytes, a covers the angles up to about 4.71, so 0.1 falls in a and 5.0 in b.
    // Radius 70 is in the first ring and 100 in the second, where b, being a file, has nothing.
    // 49.9 is just inside the hole, and 300 is beyond the chart.
    for (const Case& c :
         {Case{49.95, 0.1, "/r/a"}, Case{70, 0.1, "/r/a"}, Case{70, 5.0, "/r/b"}, Case{100, 0.1, "/r/a/a1"},
          Case{100, 5.0, nullptr}, Case{49.9, 0.1, nullptr}, Case{300, 0.1, nullptr}}) {
        // Sine for x and minus cosine for y turn the clockwise angle from twelve o'clock into
        // screen points, where y grows downwards. 210 is the middle of the frame.
        const double x = 210 + c.radius * std::sin(c.angle);
        const double y = 210 - c.radius * std::cos(c.angle);
        const auto* arc = g.hit(x, y, arcs);
        if (c.id) {
            ASSERT_NE(arc, nullptr) << c.radius << " " << c.angle;
            EXPECT_EQ(arc->id(), c.id);
        } else {
            EXPECT_EQ(arc, nullptr) << c.radius << " " << c.angle;
        }
    }
    // The edge itself does not count as the hole, so a point there cannot belong to both the hole
    // and the first ring.
    EXPECT_FALSE(g.inHole(210 + 49.92, 210));
    EXPECT_TRUE(g.inHole(210, 210));

    // Areas too small to draw hit nothing; far points never overflow.
    for (double side : {0.0, 4.0, 12.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto tiny = SunburstGeometry::forArea(side, side);
        EXPECT_FALSE(tiny.drawable()) << side;
        EXPECT_EQ(tiny.hit(1, 1, arcs), nullptr);
        EXPECT_FALSE(tiny.inHole(0, 0));
    }
    for (double side : {0.0, 6.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(TreemapGeometry::forArea(side, side).tiles(root).empty()) << side;
    // Squaring 1e300 goes past the range of a double, yet the answer must still be a plain miss.
    EXPECT_EQ(g.hit(1e300, -1e300, arcs), nullptr);

    const auto tm = TreemapGeometry::forArea(420, 420);
    const auto tiles = tm.tiles(root);
    // The point lies in the tile of a and in that of a1 inside it; the inner one is returned.
    const auto* deepest = TreemapGeometry::hit(100, 100, tiles);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->id(), "/r/a/a1");
    // The outermost edge of the frame carries no tile.
    EXPECT_EQ(TreemapGeometry::hit(0.5, 0.5, tiles), nullptr);
}

using test::LocaleGuard;

TEST(DiskMapTextsTest, NotesStatusAndLegendCount) {
    EXPECT_EQ(StorageTexts::notes(DiskScanResult{{}, 0, 2, 1}),
              "2 folders could not be read (your user may not read them) · 1 protected item (keys, password "
              "stores) skipped");
    // A part whose count is 0 is left out together with the dot between the two, and each count
    // picks its own singular or plural.
    EXPECT_EQ(StorageTexts::notes(DiskScanResult{{}, 0, 1, 0}),
              "1 folder could not be read (your user may not read them)");
    EXPECT_EQ(StorageTexts::notes(DiskScanResult{{}, 0, 0, 3}), "3 protected items (keys, password stores) skipped");
    EXPECT_EQ(StorageTexts::notes(DiskScanResult{}), "");
    EXPECT_EQ(StorageTexts::scanStatus(std::nullopt), "Starting…");
    // Sizes go by thousands and not by 1024, so 1'200'000'000 bytes read as 1.2 GB.
    EXPECT_EQ(StorageTexts::scanStatus(ScanProgress{1'200'000'000, 3408, 211, "/x"}),
              "1.2 GB · 3408 files · 211 folders");

    // The same child 1234 times is enough, since only the number of children is being written out.
    DiskNode::Children many(1234, DiskNode("f", "/r/f", 1, Kind::file));
    DiskNode folder("Pictures", "/r", 1234, Kind::directory, many);
    struct Case {
        const char* locale;
        std::string count;
    };
    for (const Case& c : {Case{"en_US", "1,234 items"}, Case{"de_DE", "1.234 items"}}) {
        // The guard lives for one turn of the loop, so each case sets its own locale.
        LocaleGuard guard(c.locale);
        EXPECT_EQ(StorageTexts::legendCount(folder), c.count);
        // Counts in the scan status are plain, whatever the locale.
        EXPECT_EQ(StorageTexts::scanStatus(ScanProgress{0, 12345, 1, "/x"}), "Zero KB · 12345 files · 1 folders");
    }
    EXPECT_EQ(StorageTexts::legendCount(DiskNode("x", "/x", 0, Kind::directory)), "0 items");
    EXPECT_EQ(StorageTexts::legendTitle(folder), "Largest in Pictures");
}

class DiskMapCardTest : public ::testing::Test {
protected:
    ScanGate gate;
    RecordingWorkspace workspace;
    std::shared_ptr<DiskMapModel> model = DiskMapModel::create(gate.function());
    std::optional<QString> chosen;
    // Declared last because it refers to the workspace, the chosen folder and the model; it is
    // destroyed before them.
    DiskMapCard card{std::nullopt, workspace, [this] { return chosen; }, model};

    void settle() {
        // Handling one event may post another, so a few rounds are run and not just one.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The body runs while all members still exist, so a scan that ends here finds its model and
    // card in place.
    ~DiskMapCardTest() override {
        gate.release();
        test::qt::waitUntil([&] { return !model->isScanning(); });
    }
};

TEST_F(DiskMapCardTest, StatesFromNoFolderToThreeLevelsDown) {
    card.resize(1000, 800);
    card.show();
    EXPECT_EQ(card.guidance(), "Pick a starting point, then press Scan. Nothing is scanned until you do.");
    EXPECT_TRUE(card.targetText().isEmpty());
    EXPECT_FALSE(card.scanButton()->isEnabled());
    // Asks whether the picker would show if the card did, which leaves out the state of the window
    // around it.
    EXPECT_FALSE(card.modePicker()->isVisibleTo(&card));
    EXPECT_FALSE(card.vaultButton()->isVisibleTo(&card));

    chosen = QStringLiteral("/r");
    card.chooseButton()->click();
    settle();
    EXPECT_EQ(card.targetText(), "/r");
    EXPECT_TRUE(card.scanButton()->isEnabled());
    EXPECT_EQ(card.guidance(), "Press Scan to measure this folder. Large folders can take a while.");
    // Choosing a folder only sets the target; no scan may start before the button is pressed.
    EXPECT_EQ(gate.started, 0);

    gate.result = deepResult();
    card.scanButton()->click();
    settle();
    // The gate holds the scan and no progress has been reported, so the card stays in its first
    // scanning state while it is checked.
    EXPECT_EQ(card.statusText(), "Starting…");
    EXPECT_TRUE(card.showsScanningPlaceholder());
    EXPECT_FALSE(card.homeButton()->isEnabled());
    EXPECT_TRUE(card.cancelButton()->isVisibleTo(&card));
    EXPECT_FALSE(card.scanButton()->isVisibleTo(&card));

    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->result() != nullptr; }));
    settle();
    EXPECT_EQ(card.breadcrumb(), QStringList{"r"});
    EXPECT_EQ(card.scanButton()->text(), "Scan again");
    EXPECT_EQ(card.notesText(),
              "2 folders could not be read (your user may not read them) · 1 protected item (keys, password "
              "stores) skipped");
    EXPECT_EQ(card.chart()->centreLabel(), (QStringList{"r", "10 bytes"}));
    // The legend shows its rows as a user sees them: on screen, each with its height.
    auto* legend = card.legend()->list();
    ASSERT_GT(card.legend()->rowCount(), 0);
    ASSERT_TRUE(test::qt::waitUntil([&] { return legend->isVisible() && legend->height() > 0; }));
    EXPECT_EQ(legend->height(), card.legend()->rowCount() * legend->rowHeight());
    EXPECT_TRUE(legend->viewport()->rect().contains(legend->visualRect(legend->rows().index(0))));

    model->setFocusID("/r/a/b/c");
    settle();
    EXPECT_EQ(card.breadcrumb(), (QStringList{"r", "a", "b", "c"}));
    EXPECT_EQ(card.chart()->centreLabel(), (QStringList{"c", "10 bytes", "click to go up"}));
    model->setHoverID("/r/a/b/c/f");
    // Hover takes the centre label over from the focused folder. The share is f's 10 of the 10
    // bytes in c.
    EXPECT_EQ(card.chart()->centreLabel(), (QStringList{"f", "10 bytes", "100% of folder"}));
    EXPECT_EQ(card.legend()->rowCount(), 1);

    // A click in the hole goes up one level.
    card.chart()->clickAt(QPointF(210, 210));
    settle();
    EXPECT_EQ(card.breadcrumb(), (QStringList{"r", "a", "b"}));
}

TEST_F(DiskMapCardTest, AnEmptyOrUnreadableRootShowsTheMessageAndItsNotes) {
    card.show();
    // The scan succeeds with 0 bytes and a single marker for what it could not read. That is a
    // result and not a failure, so the breadcrumb and the notes stay beside the message.
    DiskNode root(
        "locked", "/locked", 0, Kind::directory,
        {DiskNode("Unreadable (no permission)", "/locked", 0, Kind::unreadable, {}, 0, "/locked#unreadable")});
    gate.result = DiskScanResult{root, 0, 1, 0};
    model->setTarget("/locked");
    model->scan();
    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->result() != nullptr; }));
    settle();
    EXPECT_TRUE(card.showsEmptyMessage());
    EXPECT_EQ(card.breadcrumb(), QStringList{"locked"});
    EXPECT_EQ(card.notesText(), "1 folder could not be read (your user may not read them)");
}

TEST_F(DiskMapCardTest, TreemapBadgeFollowsTheHoveredTile) {
    card.show();
    gate.result = deepResult();
    model->setTarget("/r");
    model->scan();
    gate.release();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->result() != nullptr; }));
    model->setMode(DiskMapModel::Mode::treemap);
    settle();
    card.chart()->hoverAt(QPointF(200, 200));
    EXPECT_EQ(model->hoverID(), "/r/a/b"); // two levels: the deepest tile drawn
    EXPECT_EQ(card.chart()->hoverBadge(), "b · 10 bytes");
    // The model may hover a node too deep to have a tile, so the badge has to cope with finding
    // none.
    model->setHoverID("/r/a/b/c"); // third level: no tile, no badge
    EXPECT_TRUE(card.chart()->hoverBadge().isEmpty());
}

TEST(DiskMapEndToEndTest, ScansTheHomeFolderDrillsInAndUp) {
    test::TempHome home;
    test::writeFile(home.path("Pictures/2024/big.bin"), std::string(200000, 'p'));
    test::writeFile(home.path("Pictures/small.txt"), "s");
    // Files such as this key are counted as protected and skipped, which gives the one item in the
    // notes.
    test::writeFile(home.path(".ssh/id_ed25519"), "key");
    RecordingWorkspace workspace;
    // The chooser returns nothing, as this test picks its folder with the home button. With no
    // model passed in, the card makes its own and scans the disk.
    DiskMapCard card(std::nullopt, workspace, [] { return std::optional<QString>(); });
    card.resize(1000, 800);
    card.show();
    card.homeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.targetText().toStdString(), home.home());
    card.scanButton()->click();
    ASSERT_TRUE(test::qt::waitUntil([&] { return card.model().result() != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(card.notesText(), "1 protected item (keys, password stores) skipped");
    // The id of a folder is its path, so the focus can be set from the path on disk.
    card.model().setFocusID(home.path("Pictures/2024"));
    QCoreApplication::processEvents();
    EXPECT_EQ(card.breadcrumb(), (QStringList{"home", "Pictures", "2024"}));
    card.chart()->clickAt(QPointF(210, 210));
    QCoreApplication::processEvents();
    EXPECT_EQ(card.breadcrumb(), (QStringList{"home", "Pictures"}));
}

// Pictures for a person to look at: <build>/screens/disk-map-*.png, the legend
// beside the sunburst in a light and a dark palette.
TEST(DiskMapEndToEndTest, RendersTheMapAndItsLegend) {
    test::TempHome home;
    const char* folders[] = {"Pictures", "Music", "Projects", "Downloads", "Videos", "Documents", ".cache"};
    // Folder i gets i + 1 files of 40000 * (7 - i) bytes, so the sizes differ without one folder
    // crowding out the rest: Pictures has 1 file of 280000 bytes, Downloads 4 of 160000, together
    // 640000 and the largest.
    for (int i = 0; i < 7; ++i)
        for (int file = 0; file <= i; ++file)
            test::writeFile(home.path(std::string(folders[i]) + "/f" + std::to_string(file)),
                            std::string(size_t(40000 * (7 - i)), 'x'));
    RecordingWorkspace workspace;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(24, 24, 24, 24);
    host.setAutoFillBackground(true);
    // The host owns the card as its parent and deletes it. The workspace is declared before the
    // host, so it is still there when that happens.
    auto* card = new DiskMapCard(
        std::nullopt, workspace, [] { return std::optional<QString>(); }, nullptr, &host);
    column->addWidget(card);
    column->addStretch(1);
    host.resize(1100, 760);
    host.show();
    card->homeButton()->click();
    QCoreApplication::processEvents(); // the Scan button follows the chosen folder
    card->scanButton()->click();
    ASSERT_TRUE(test::qt::waitUntil([&] { return card->model().result() != nullptr; }));
    // The environment variable must name the build folder, as the pictures go into a folder under
    // it.
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    QDir().mkpath(folder);
    for (const design::Palette* palette : {&design::Palette::ivory(), &design::Palette::midnight()}) {
        design::setEnvironmentPalette(&host, *palette);
        ASSERT_TRUE(test::qt::waitUntil([&] { return card->legend()->list()->height() > 0; }));
        // Hovers the first legend row so that the picture shows the highlighted state too. The row
        // exists by now, because the legend was waited for until it had a height.
        card->model().setHoverID(card->legend()->list()->rows().rowAt(0)->id);
        QTest::qWait(150); // let the palette's repaint settle
        // Saving returns false when the file cannot be written, so a missing picture fails the
        // test.
        EXPECT_TRUE(host.grab().toImage().save(folder + "/disk-map-" + QString::fromStdString(palette->id) + ".png"));
    }
}

} // namespace
} // namespace orvel::app
