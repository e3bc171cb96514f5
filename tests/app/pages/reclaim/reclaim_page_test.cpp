#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "app/app_fixture.h"
#include "app/pages/reclaim/explorer_card.h"
#include "app/pages/reclaim/reclaim_fixture.h"
#include "app/pages/reclaim/reclaim_hero.h"
#include "app/pages/reclaim/reclaim_keep_watch_card.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_page.h"
#include "app/pages/reclaim/reclaim_results.h"
#include "app/pages/reclaim/reclaim_results_list.h"
#include "app/pages/reclaim/reclaim_results_model.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "design/notice.h"
#include "design/orvel_toggle.h"
#include "design/palette.h"
#include "design/size_rows.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "reclaim/explorer/space_explorer.h"

using namespace orvel;
using app::ReclaimPage;
using reclaim::ReclaimAction;
using reclaim::ReclaimRisk;
using test::candidate;
using test::ReclaimFixture;
using test::qt::waitUntil;

namespace {

// Decimal gigabytes, in line with the labels the page shows: 4 * GB reads "4 GB".
constexpr int64_t GB = 1'000'000'000;

// The page keeps references to the workspace here and to the scheduler in the base. It is declared
// last so that it is destroyed first, while both still exist.
struct PageFixture : ReclaimFixture {
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::unique_ptr<ReclaimPage> page;

    ReclaimPage& open() {
        // A scheduler made earlier by the test is kept. Anything the page reads while it is built
        // or first shown, such as the report or the disk figures, has to be set before this call.
        if (!scheduler) makeScheduler();
        page = std::make_unique<ReclaimPage>(*scheduler, executor, workspace);
        page->resize(1000, 800);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    // Collects the texts of widgets with the given object name. Visibility is judged relative to
    // root, so it works even when root is not on screen, and a widget that is neither of the two
    // label types is passed over.
    std::vector<QString> shownTexts(QWidget* root, const QString& name) {
        std::vector<QString> texts;
        for (auto* label : root->findChildren<QWidget*>(name))
            if (label->isVisibleTo(root)) {
                if (auto* t = qobject_cast<design::TextLabel*>(label))
                    texts.push_back(t->text());
                else if (auto* q = qobject_cast<QLabel*>(label))
                    texts.push_back(q->text());
            }
        return texts;
    }
};

// Numbered from 0, so the last of n folders is "Denied n-1".
std::vector<std::string> deniedFolders(int n) {
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i) list.push_back("/home/u/Library/Denied " + std::to_string(i));
    return list;
}

} // namespace

// Commands the detectors mark with backquotes read in quotation marks.
TEST(ReclaimRow, ExplanationsShowCommandsInQuotationMarks) {
    // Backquotes are replaced in pairs from the left. One without a partner stays as it is, also
    // when it follows a complete pair, as in the fourth case.
    const std::pair<const char*, const char*> cases[] = {
        {"Moved to the Trash. `cargo build` recreates it.",
         "Moved to the Trash. \u201Ccargo build\u201D recreates it."},
        {"Run `a` then `b`.", "Run \u201Ca\u201D then \u201Cb\u201D."},
        {"A lone ` stays.", "A lone ` stays."},
        {"`x` and ` y", "\u201Cx\u201D and ` y"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(app::explanationText(text), QString::fromUtf8(shown)) << text;
}

TEST(ReclaimPage, BeforeTheFirstScan) {
    PageFixture f;
    auto& page = f.open();
    EXPECT_EQ(page.scanButton()->text(), "Scan this computer");
    EXPECT_FALSE(page.fullDiskAccessNotice()->isVisibleTo(&page));
    EXPECT_FALSE(page.selectionBar()->isVisibleTo(&page));
    EXPECT_FALSE(page.results()->isVisibleTo(&page)) << "no report, no list";
    const auto texts = page.hero()->texts();
    EXPECT_TRUE(texts.contains("Not scanned yet"));
    // The heading alone accounts for the one occurrence; a legend item with the same words would
    // make it two.
    EXPECT_EQ(texts.count("Can be freed"), 1) << "no legend item without a report";
    EXPECT_TRUE(texts.contains("Press Scan this computer (Ctrl+R) to see what can be freed. Scanning only reads."));
    EXPECT_GE(f.diskReads, 1) << "showing the page reads the disk figures";
}

TEST(ReclaimPage, DeniedFoldersShowThirtyPathsAndTheRest) {
    // 30 is the most that is listed, so 30 shows every path without a rest line, and 31 shows 30
    // paths and "and 1 more".
    for (int denied : {0, 30, 31}) {
        PageFixture f;
        f.writeReport({candidate("a", GB)}, deniedFolders(denied));
        auto& page = f.open();
        EXPECT_EQ(page.fullDiskAccessNotice()->isVisibleTo(&page), denied > 0) << denied;
        // Without denied folders the notice is hidden, and there is nothing inside it to check.
        if (denied == 0) continue;
        auto* notice = page.fullDiskAccessNotice()->findChild<design::Notice*>();
        ASSERT_TRUE(notice);
        EXPECT_EQ(page.fullDiskAccessNotice()->findChildren<QLabel*>("deniedPath").size(), 30) << denied;
        const auto more = page.fullDiskAccessNotice()->findChildren<design::TextLabel*>("deniedMore");
        EXPECT_EQ(more.size(), denied > 30 ? 1 : 0);
        if (!more.isEmpty()) {
            EXPECT_EQ(more.front()->text(), "and 1 more");
        }
        // One click must record one reveal for each denied folder, including the one that is not
        // listed: with 31 folders the last call names "Denied 30".
        for (auto* b : notice->findChildren<QPushButton*>())
            if (b->text() == "Show in Folder") b->click();
        ASSERT_EQ(f.recorder.workspace.size(), static_cast<size_t>(denied)) << "every folder shown, none opened";
        EXPECT_EQ(f.recorder.workspace.back(), "reveal /home/u/Library/Denied " + std::to_string(denied - 1));
    }
}

TEST(ReclaimPage, ARowMeasuresItsPathsWhileOpenAndTheBarFollowsTheSelection) {
    PageFixture f;
    const std::string home = f.home.home();
    // The third path is never created, so it can never get a size. The first two are written
    // below, before the page opens.
    auto three = candidate("three", 3 * GB, ReclaimRisk::review, ReclaimAction::moveToTrash,
                           {home + "/one", home + "/two", home + "/missing"});
    auto cmd = candidate("cmd", 2 * GB, ReclaimRisk::safe, ReclaimAction::systemCommand);
    // The command holds a raw escape character. The list must show it as a visible symbol, while
    // copying must hand over the original bytes; both are checked below.
    cmd.commandPreview = "tmutil deletelocalsnapshots /\x1b[2K";
    f.writeReport({three, cmd, candidate("small", GB)});
    std::ofstream(home + "/one") << std::string(10'000, 'x');
    std::ofstream(home + "/two") << "y";
    auto& page = f.open();
    auto& list = *page.results()->list();
    using Part = app::ReclaimResultsList::Part;
    // Clicks the middle of a painted part of a row. The controls are drawn by the list and are not
    // widgets of their own, so the press goes to the viewport at the position partRect() gives.
    auto click = [&](int row, Part part) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.partRect(row, part).center());
        QCoreApplication::processEvents(); // presses land after the event
    };

    // cmd is safe by risk and larger than small, yet it comes last: a system command belongs to
    // the information-only rows, which follow the sections that can be freed.
    ASSERT_EQ(list.shownFindings(), (std::vector<std::string>{"small", "three", "cmd"})) << "the safe section first";
    const int cmdRow = list.rowOf("cmd");
    EXPECT_EQ(list.controls(cmdRow).front().kind, design::PaintedControl::Kind::text) << "a command cannot be ticked";
    EXPECT_TRUE(list.shownCommand(cmdRow).contains(QChar(u'\u241B'))) << "the escape shows";
    EXPECT_EQ(list.menuEntries(cmdRow), (QStringList{"Show in Folder", "Copy path", "Copy command", "Show details"}));
    click(cmdRow, Part::copyCommand);
    EXPECT_EQ(f.recorder.workspace.back(), "copy tmutil deletelocalsnapshots /\x1b[2K") << "copied exactly";

    // The entry is in the plural because three has several paths; cmd, with one, offers "Copy
    // path".
    EXPECT_EQ(list.menuEntries(list.rowOf("three")).at(1), "Copy paths");
    // Row numbers are looked up again for each click, because opening an explanation inserts a row
    // and moves the ones below it.
    click(list.rowOf("three"), Part::open);
    ASSERT_TRUE(waitUntil([&] { return list.detail("three") != nullptr; }));
    // The explanation of three now sits above cmd, so the number stored in cmdRow no longer leads
    // to it.
    EXPECT_TRUE(list.shownCommand(cmdRow).isEmpty() || list.rowOf("cmd") != cmdRow);
    ASSERT_TRUE(waitUntil([&] { return page.model().pathSizes().size() == 2; })) << "the two paths that exist";
    QCoreApplication::processEvents();
    // The cast is unchecked and relies on the list using this widget type for its explanations.
    auto* detail = static_cast<app::ReclaimRowDetail*>(list.detail("three"));
    const QStringList sizes = detail->pathSizes();
    ASSERT_EQ(sizes.size(), 3);
    // The model stores no size for a missing path, so its line keeps the text for a size that is
    // not known yet.
    EXPECT_EQ(sizes[2], "measuring\u2026");
    // The explanation shows under its finding, as tall as its content.
    ASSERT_TRUE(
        waitUntil([&] { return detail->isVisible() && detail->height() >= detail->heightForWidth(detail->width()); }));
    EXPECT_GE(detail->geometry().top(), list.visualRect(list.rows().index(list.rowOf("three"))).bottom());
    EXPECT_EQ(list.menuEntries(list.rowOf("three")).back(), "Hide details");

    click(list.rowOf("three"), Part::check);
    click(list.rowOf("small"), Part::check);
    EXPECT_TRUE(page.selectionBar()->isVisibleTo(&page));
    // 3 GB for three and 1 GB for small.
    EXPECT_EQ(page.selectionBar()->summary(), "2 items selected \u00B7 4 GB");
    EXPECT_EQ(page.selectionBar()->moveButton()->text(), "Move 2 items (4 GB) to Trash\u2026");
    page.selectionBar()->deselectButton()->click();
    EXPECT_FALSE(page.selectionBar()->isVisibleTo(&page));
    // Deselecting from the bar must also reach the list's own rows, not just hide the bar.
    EXPECT_EQ(list.rows().data(list.rows().index(list.rowOf("small")), Qt::CheckStateRole), Qt::Unchecked);
}

// The list's rows follow the page model with row signals, never a reset: a tick
// changes its row and its section's header, a fold removes the section's rows,
// a filter removes what it hides, and an open explanation keeps its widget.
TEST(ReclaimPage, TheListSaysWhatChanged) {
    PageFixture f;
    f.writeReport(
        {candidate("a", 3 * GB), candidate("b", 2 * GB), candidate("c", GB), candidate("r", GB, ReclaimRisk::review)});
    auto& page = f.open();
    auto& list = *page.results()->list();
    auto& rows = list.rows();
    // inserted and removed count rows, not signals. First and last are inclusive, hence the + 1.
    int resets = 0, inserted = 0, removed = 0;
    // Holds one entry per dataChanged signal, with the first row of its range and the roles. The
    // size checks below therefore count signals.
    std::vector<std::pair<int, QList<int>>> changed;
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted,
                     [&](auto, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved,
                     [&](auto, int first, int last) { removed += last - first + 1; });
    QObject::connect(&rows, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                         changed.push_back({from.row(), roles});
                     });

    page.model().setExpanded("b", true);
    EXPECT_EQ(inserted, 1) << "the explanation's row";
    QWidget* detail = list.detail("b");
    ASSERT_TRUE(detail);

    // Opening the explanation may have signalled changes too, so the log starts afresh before the
    // tick.
    changed.clear();
    // removable() sorts by size, largest first, so this is a with 3 GB. With b and c still
    // unticked the header's button does not change, and no signal for the header is expected.
    page.model().toggle(*page.model().removable(ReclaimRisk::safe).begin());
    ASSERT_EQ(changed.size(), 1u) << "only the ticked row";
    EXPECT_EQ(changed[0].first, list.rowOf("a"));
    EXPECT_EQ(changed[0].second, QList<int>{Qt::CheckStateRole}) << "a tick repaints; nothing is laid out";
    changed.clear();
    page.model().selectAll(ReclaimRisk::safe);
    // a was ticked already and stays silent. The three signals are b, c and the header, since the
    // section is now fully selected.
    EXPECT_EQ(changed.size(), 3u) << "the two rows ticked now and the header, whose button reads Deselect";

    // Only a has this title. No row was removed earlier in the test, so the running count is
    // exactly what the search takes away: 5 rows.
    page.model().setSearch("title a");
    EXPECT_EQ(list.shownFindings(), std::vector<std::string>{"a"});
    EXPECT_EQ(removed, 2 + 1 + 2) << "b with its explanation, c, and the review section";
    page.model().setSearch("");
    EXPECT_EQ(list.shownFindings(), (std::vector<std::string>{"a", "b", "c", "r"}));
    // A fold hides the findings of the safe section while the review section keeps its row.
    page.model().toggleSection(ReclaimRisk::safe);
    EXPECT_EQ(list.shownFindings(), std::vector<std::string>{"r"});
    EXPECT_EQ(resets, 0);
    QCoreApplication::processEvents();
    EXPECT_GT(list.height(), 0);
}

TEST(ReclaimPage, ANewReportClearsSelectionHandledAndMeasuredSizes) {
    PageFixture f;
    f.writeReport({candidate("a", GB), candidate("b", GB)});
    auto& page = f.open();
    // Both findings are selected first, so that the new report has something to clear.
    page.model().selectAll(ReclaimRisk::safe);
    page.results()->filterField()->setText("nothing like it");
    ASSERT_TRUE(waitUntil([&] { return page.results()->list()->shownFindings().empty(); }));
    EXPECT_EQ(f.shownTexts(page.results(), "noMatch"),
              (std::vector<QString>{QStringLiteral("No results match \u201Cnothing like it\u201D.")}));
    // a is in both reports, so an empty selection afterwards means that it is cleared outright,
    // not merely trimmed to the ids that are gone.
    f.scan({candidate("a", GB), candidate("c", GB)});
    EXPECT_TRUE(page.model().selected().empty());
    EXPECT_EQ(page.scanButton()->text(), "Scan again");
    EXPECT_FALSE(page.selectionBar()->isVisibleTo(&page));
}

TEST(ReclaimHero, DiskBarFigures) {
    // The expected figures are, in order, the used space that stays, the part that can be freed,
    // the free space and the total. For the first case 100 - 40 = 60 is used, of which 10 can be
    // freed and 50 stays. The second disk figure, 30, plays no part.
    struct Case {
        reclaim::DiskSpace disk;
        bool report;
        int64_t reclaimable;
        app::DiskBarFigures expected;
    } cases[] = {
        {{40, 30, 100}, true, 10, {50, 10, 40, 100}},
        {{40, 30, 100}, true, 500, {0, 60, 40, 100}}, // capped at the used space
        {{40, 30, 100}, false, 10, {60, 0, 40, 100}}, // no report, nothing freeable
        {{0, 0, 0}, true, 5, {0, 0, 0, 1}},           // total 0: divided by 1
        {{0, 0, 1}, true, 5, {0, 1, 0, 1}},           // total 1: divided by 1
        {{90, 90, 50}, true, 5, {0, 0, 90, 50}},      // more free than total: no used space
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::diskBarFigures(c.disk, c.report, c.reclaimable), c.expected)
            << c.disk.important << "/" << c.disk.total << " reclaimable " << c.reclaimable;
}

TEST(ReclaimHero, WithoutDiskFiguresOnlyTheFigureAndStatusShow) {
    PageFixture f;
    // Set before the page opens, because showing it reads the disk figures.
    f.disk = std::nullopt;
    f.writeReport({candidate("a", 2 * GB), candidate("r", GB, ReclaimRisk::review)});
    auto& page = f.open();
    const auto texts = page.hero()->texts();
    EXPECT_FALSE(texts.contains("Free"));
    EXPECT_FALSE(texts.contains("Disk"));
    // The total, 2 GB safe plus 1 GB review, comes from the report and does not need the disk.
    EXPECT_TRUE(texts.contains("3 GB"));
    EXPECT_TRUE(texts.contains("Safe 2 GB"));
    EXPECT_TRUE(texts.contains("Review 1 GB"));
    EXPECT_FALSE(texts.join(" ").contains("Careful")) << "no badge for a risk with nothing to free";
}

// A scan over a shown report: the total, the bar and the status stay on screen
// and the same widgets take each progress line.
TEST(ReclaimHero, AScanKeepsTheFiguresAndUpdatesTheStatusInPlace) {
    PageFixture f;
    f.writeReport({candidate("a", 2 * GB)});
    auto& page = f.open();
    auto* hero = page.hero();
    // A widget squeezed to no height would still count as visible, so the height is checked as
    // well.
    auto shown = [&](const char* name) {
        auto* w = hero->findChild<QWidget*>(name);
        return w && w->isVisible() && w->height() > 0;
    };
    // Pointers are compared later, so a widget that was replaced by an equal one would be noticed.
    const auto before = hero->findChildren<QWidget*>();
    f.detector->lines = {"Looking at caches", "Looking at downloads"};
    // Shut before the scan starts, so that the scan is still running, with its last line on
    // screen, when the hero is examined.
    f.detector->gate.shut();
    f.scheduler->scan(app::ReclaimScheduler::ScanReason::manual);
    ASSERT_TRUE(waitUntil([&] {
        const auto& lines = f.scheduler->progressLines();
        return !lines.empty() && lines.back() == "Looking at downloads";
    }));
    ASSERT_TRUE(test::qt::drainWorkers());
    // A widget given up with deleteLater() stays a child until this event is delivered. Sending
    // the events now makes any such removal show in the comparison.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(hero->findChildren<QWidget*>(), before) << "nothing is rebuilt for a scan or its progress";
    EXPECT_TRUE(shown("total"));
    EXPECT_TRUE(shown("diskBar"));
    EXPECT_TRUE(shown("progress"));
    EXPECT_EQ(hero->texts().back(), "Looking at downloads");
    EXPECT_TRUE(hero->texts().contains("2 GB"));
    // The scan is let go and awaited, so it does not run on while the fixture is taken down.
    f.detector->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !f.scheduler->isScanning(); }));
}

// Ctrl+R scans and Ctrl+. cancels while the focus is outside the page (in the
// sidebar after navigation).
TEST(ReclaimPage, ScanKeysWorkWithTheFocusOutsideThePage) {
    // The window is declared after the fixture, so the page it owns is destroyed before the
    // scheduler and the workspace.
    PageFixture f;
    // open() is not used here, since the page must share a window with another field; the
    // scheduler has to be made by hand.
    f.makeScheduler();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* outside = new QLineEdit(&window);
    row->addWidget(outside);
    auto* page = new ReclaimPage(*f.scheduler, f.executor, f.workspace, &window);
    row->addWidget(page, 1);
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    // Shortcuts are only delivered in the active window, so the keys must wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    outside->setFocus();
    // The gate keeps the scan running until the second key has arrived; an ungated scan could end
    // before it.
    f.detector->gate.shut();
    QTest::keyClick(outside, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return f.scheduler->isScanning(); })) << "Ctrl+R starts a scan";
    QTest::keyClick(outside, Qt::Key_Period, Qt::ControlModifier);
    // Opened only after the cancel key, so that the detector can return and the scan can end as
    // cancelled.
    f.detector->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !f.scheduler->isScanning(); }));
    EXPECT_TRUE(f.scheduler->lastScanWasCancelled()) << "Ctrl+. cancels it";
}

// The hero and the keep-watch card tell the last scan against the same moment,
// even when one of them is redrawn later for another reason.
TEST(ReclaimPage, HeroAndKeepWatchAgreeOnTheLastScan) {
    PageFixture f;
    // 44 seconds plus the wait of 1.5 seconds puts the last scan 45.5 seconds back, past the point
    // where its wording changes. If the redrawn hero took a new moment, it would then differ from
    // the card.
    f.now = std::chrono::system_clock::now() - std::chrono::milliseconds(44'000);
    f.writeReport({candidate("a", GB)});
    auto& page = f.open();
    QTest::qWait(1500);     // "just now" turns into seconds ago meanwhile
    f.disk->important += 1; // new disk figures redraw the hero alone
    f.scheduler->refreshDisk();
    QTest::qWait(20);
    QString hero;
    // "Scanned " is 8 characters long; what is left is the wording to compare with the card's.
    for (const auto& text : page.hero()->texts())
        if (text.startsWith("Scanned ")) hero = text.mid(8);
    const QString watch = page.keepWatch()->lastScanLine()->text();
    // Without this check a hero that shows no such line would leave an empty text to compare.
    ASSERT_FALSE(hero.isEmpty());
    EXPECT_TRUE(watch.startsWith("Last scan " + hero + " \u00B7"))
        << hero.toStdString() << " | " << watch.toStdString();
}

TEST(ReclaimKeepWatch, LastScanLineAndThresholdLabel) {
    // A fixed moment is passed in as now, so the relative wording does not depend on when the test
    // runs.
    const auto now = platform::fromLocal(2026, 6, 10, 12, 0, 0);
    const auto dayAgo = now - std::chrono::hours(24);
    using S = reclaim::ReclaimSchedule;
    // A next scan at or before now reads as due. With the schedule off and no next scan, that part
    // is left out altogether.
    EXPECT_EQ(app::lastScanText(std::nullopt, S::weekly, now, now),
              "Last scan never \u00B7 next scan is due \u00B7 only while Orvel is open");
    EXPECT_EQ(app::lastScanText(std::nullopt, S::off, std::nullopt, now),
              "Last scan never \u00B7 only while Orvel is open");
    // A scan a day ago plus seven days is six days ahead of now. Only the start and the end of the
    // line are checked, not how it words the time of the last scan.
    const auto weekly = app::lastScanText(dayAgo, S::weekly, dayAgo + std::chrono::hours(24 * 7), now);
    EXPECT_NE(weekly.find(" \u00B7 next in 6 days \u00B7 only while Orvel is open"), std::string::npos) << weekly;
    // A search that may only match at position 0 is a test for a prefix.
    EXPECT_EQ(weekly.rfind("Last scan ", 0), 0u);

    // Fractions are cut towards zero, so 12.9 reads 12 and -3.7 reads -3. NaN reads 0, and values
    // beyond the 64-bit range are held at its ends, since converting them directly is undefined in
    // C++.
    struct Case {
        double gb, percent;
        const char* label;
    } labels[] = {
        {20, 10, "Below 20 GB or 10% free"},
        {12.9, 10.99, "Below 12 GB or 10% free"},
        {NAN, NAN, "Below 0 GB or 0% free"},
        {1e300, -1e300, "Below 9223372036854775807 GB or -9223372036854775808% free"},
        {-3.7, 0, "Below -3 GB or 0% free"},
    };
    for (const auto& c : labels) EXPECT_EQ(app::thresholdLabel(c.gb, c.percent), c.label);
    // A step is 5 and the result is kept between 5 and 200: 12.9 down gives 7.9 with its fraction
    // kept, 6 down would give 1 and stops at 5, and 200 up stays. NaN gives 5.
    struct Step {
        double from;
        int direction;
        double to;
    } steps[] = {{5, -1, 5}, {200, +1, 200}, {20, +1, 25}, {12.9, -1, 7.9}, {6, -1, 5}, {NAN, +1, 5}};
    for (const auto& s : steps) EXPECT_DOUBLE_EQ(app::steppedThreshold(s.from, s.direction), s.to) << s.from;
}

TEST(ReclaimKeepWatch, AlertsRefusedShowTheNoticeAndTheSwitchStaysOff) {
    PageFixture f;
    // The refusal is set before the click, because switching the alerts on is what asks for
    // permission.
    f.notifier->grant = false;
    auto& page = f.open();
    auto* card = page.keepWatch();
    EXPECT_FALSE(card->stepper()->isVisibleTo(card));
    card->alerts()->click();
    EXPECT_FALSE(card->alerts()->isChecked());
    EXPECT_TRUE(card->deniedNotice()->isVisibleTo(card));
    EXPECT_FALSE(card->stepper()->isVisibleTo(card));

    // The same switch asks again after a refusal. Once granted, the notice goes and the stepper
    // appears with the thresholds.
    f.notifier->grant = true;
    card->alerts()->click();
    EXPECT_TRUE(card->alerts()->isChecked());
    EXPECT_FALSE(card->deniedNotice()->isVisibleTo(card));
    EXPECT_TRUE(card->stepper()->isVisibleTo(card));
    EXPECT_EQ(card->stepperLabel()->text(), "Below 20 GB or 10% free");
    // One step takes the gigabytes from 20 to 25 and leaves the percentage alone. The scheduler's
    // settings are checked as well as the label, since a label alone would not prove that the
    // value was stored.
    card->stepUp()->click();
    EXPECT_EQ(f.scheduler->settings().lowSpaceGB, 25);
    EXPECT_EQ(card->stepperLabel()->text(), "Below 25 GB or 10% free");
}

// Pictures of the page for a person to look at: <build>/screens/reclaim-*.png.
TEST(ReclaimPage, RendersItsStates) {
    // The environment variable has to be set for the run: when it is missing, qgetenv() gives an
    // empty text and the pictures would go to /screens at the root.
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    QDir().mkpath(folder);
    PageFixture f;
    f.makeScheduler();
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(32, 24, 32, 0);
    host.setAutoFillBackground(true);
    // The palette is set on the host, so the page takes it from its surroundings and the last
    // picture can change it in one place.
    design::setEnvironmentPalette(&host, design::Palette::ivory());
    auto* page = new ReclaimPage(*f.scheduler, f.executor, f.workspace, &host);
    column->addWidget(page);
    host.resize(1100, 1500);
    host.show();
    // The short wait lets pending layout and painting finish before the grab. An ASSERT in here
    // leaves only the lambda, so the test goes on to the next picture after a failure.
    auto shoot = [&](const char* name) {
        QTest::qWait(150);
        const QImage image = host.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/reclaim-" + name + ".png"));
    };
    shoot("1-before-scan");

    // Holds the first scan so that its running state can be pictured.
    f.detector->gate.shut();
    f.scheduler->scan(app::ReclaimScheduler::ScanReason::manual);
    ASSERT_TRUE(waitUntil([&] { return f.scheduler->isScanning(); }));
    shoot("2-first-scan");

    // Two of the three paths of the finding below are created and one is left missing, so the open
    // row shows both measured and unmeasured lines.
    const std::string home = f.home.home();
    std::filesystem::create_directories(home + "/Library/Caches/big");
    std::ofstream(home + "/Library/Caches/big/a") << std::string(50'000, 'x');
    std::filesystem::create_directories(home + "/Downloads");
    std::ofstream(home + "/Downloads/old.dmg") << "disk image";
    auto three =
        candidate("three", 4 * GB, ReclaimRisk::review, ReclaimAction::moveToTrash,
                  {home + "/Library/Caches/big", home + "/Library/Caches/missing", home + "/Downloads/old.dmg"});
    three.title = "Old installers and caches";
    three.summary = "Disk images and caches you have not opened in months.";
    three.consequence = "You would download them again if you need them.";
    three.evidence = {"Last opened 200 days ago", "3 folders"};
    three.itemCount = 3;
    three.category = reclaim::ReclaimCategory::downloads;
    auto derived = candidate("derived", 12 * GB);
    derived.title = "Xcode Derived data";
    derived.consequence = "Xcode rebuilds it on the next build.";
    derived.regenerates = true;
    derived.category = reclaim::ReclaimCategory::developer;
    auto sim = candidate("sim", 6 * GB, ReclaimRisk::careful);
    sim.title = "Simulator devices";
    sim.requiresAppQuit = "com.apple.iphonesimulator";
    sim.category = reclaim::ReclaimCategory::iosBackups;
    auto snap = candidate("snap", 20 * GB, ReclaimRisk::review, ReclaimAction::systemCommand);
    snap.title = "Local snapshots";
    snap.commandPreview = "tmutil deletelocalsnapshots /\x1b[2K";
    snap.category = reclaim::ReclaimCategory::snapshots;
    auto info = candidate("mail", 2 * GB, ReclaimRisk::safe, ReclaimAction::reportOnly);
    info.title = "Mail attachments";
    info.category = reclaim::ReclaimCategory::mail;
    {
        // The scan is already running on another thread, hence the lock. The findings must be in
        // place before the gate opens, because the detector hands them over after that.
        std::lock_guard lock(f.detector->mutex);
        f.detector->found = {{derived, three, sim, snap, info}, deniedFolders(31), {}};
    }
    f.detector->gate.open();
    ASSERT_TRUE(waitUntil([&] { return page->results()->list()->shownFindings().size() == 5; }));
    page->model().setExpanded("three", true);
    // Waits for the two existing paths; the missing one never gets a size, so waiting for three
    // would fail.
    ASSERT_TRUE(waitUntil([&] { return page->model().pathSizes().size() == 2; }));
    // Ticks derived alone, as mail is safe but information only. The picture then includes the
    // selection bar.
    page->model().selectAll(ReclaimRisk::safe);
    // A refusal is provoked so that the same picture also shows the notice on the keep-watch card.
    f.notifier->grant = false;
    page->keepWatch()->alerts()->click();
    shoot("3-report");

    // Only the palette changes, so the dark picture shows the same state as the one before.
    design::setEnvironmentPalette(&host, design::Palette::midnight());
    shoot("4-dark");
}

// A new user's deep scan from the header on a small temporary home: the
// overview, two levels of drill-down, and a scan that outlives its page.
TEST(ReclaimPage, DeepScanFromTheHeaderDrillsDownAndOutlivesThePage) {
    PageFixture f;
    f.makeScheduler();
    const std::string home = f.home.home();
    std::filesystem::create_directories(home + "/Projects/app/src");
    std::ofstream(home + "/Projects/app/src/main.cpp") << std::string(300'000, 'x');
    std::ofstream(home + "/Projects/notes.txt") << std::string(10'000, 'y');
    std::filesystem::create_directories(home + "/Documents");
    std::ofstream(home + "/Documents/letter.txt") << "hello";
    reclaim::ExplorerConfig config;
    config.home = home;
    // These roots point to a folder that does not exist, which keeps the scan inside the temporary
    // home and its result the same on each machine.
    for (auto* root : {&config.applications, &config.library, &config.privateVar, &config.opt, &config.usrLocal})
        *root = home + "/absent";
    config.systemRoot.reset();
    config.root.reset(); // the machine's own root folders stay out of the fixture
    config.throttle = false;
    config.runner = nullptr;
    // Starts open, so the first scan runs through. The hook refers to it, so it has to outlive the
    // explorer; it is declared first, and the test waits at the end until the model is gone.
    test::Hold walks;
    config.walkHook = [&walks](bool starting) {
        if (starting) walks.pass();
    };
    const std::string cachePath = home + "/explorer-cache.json";
    auto explorer =
        app::ExplorerModel::make(app::ExplorerAccess::of(std::make_shared<const reclaim::SpaceExplorer>(config)),
                                 reclaim::ExplorerCache(cachePath));
    // Built here and not through open(), because the page must share the explorer that the test
    // holds on to.
    f.page = std::make_unique<ReclaimPage>(*f.scheduler, f.executor, f.workspace, nullptr, explorer);
    auto& page = *f.page;
    page.resize(1000, 2400);
    page.show();
    // The model reads its cache in the background, so the buttons are checked only once that has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return explorer->cacheRead(); }));
    EXPECT_TRUE(page.deepScanButton()->isVisibleTo(&page));
    EXPECT_FALSE(page.stopDeepScanButton()->isVisibleTo(&page));

    // The two buttons change places within the click, so no wait stands between it and the checks.
    page.deepScanButton()->click();
    EXPECT_TRUE(page.stopDeepScanButton()->isVisibleTo(&page));
    EXPECT_FALSE(page.deepScanButton()->isVisibleTo(&page));
    ASSERT_TRUE(waitUntil([&] { return !explorer->scanning(); }));
    ASSERT_TRUE(explorer->result());
    EXPECT_TRUE(std::filesystem::exists(cachePath));
    // Clicks the open part of the row with this name in whichever list is shown. It answers false
    // while the row is not there yet, so waitUntil() can repeat it, and it clicks once because the
    // first success ends the wait.
    auto lookInside = [&](const QString& name) {
        for (auto* list : {page.explorerCard()->areaRows(), page.explorerCard()->entryRows()}) {
            if (!list->isVisibleTo(&page)) continue;
            for (int row = 0; row < list->rows().rowCount(); ++row)
                if (list->rows().rowAt(row)->name == name) {
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->partRect(row, design::SizeRowList::Part::open).center());
                    return true;
                }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return lookInside("~/Projects"); }));
    // The second click must wait for the first level to load, as the row "app" appears only with
    // it.
    ASSERT_TRUE(waitUntil([&] { return explorer->children() && !explorer->loadingChildren(); }));
    ASSERT_TRUE(waitUntil([&] { return lookInside("app"); }));
    ASSERT_TRUE(
        waitUntil([&] { return explorer->children() && explorer->children()->path == home + "/Projects/app"; }));
    // One crumb for each level entered, Projects and app.
    EXPECT_EQ(explorer->crumbs().size(), 2u);
    EXPECT_EQ(explorer->children()->items.at(0).name, "src");

    // Closed mid-scan: the scan still ends and writes the cache.
    std::filesystem::remove(cachePath);
    // Shut again so that the second scan stops in its hook. A waiting walk is the proof that it is
    // under way when the page is closed.
    walks.shut();
    page.deepScanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return walks.waiting() >= 1; }));
    // The page's hold on the model goes here, and the test's own goes below, after a weak pointer
    // is taken. If the model is still alive then, the running scan is what holds it.
    f.page.reset();
    std::weak_ptr<app::ExplorerModel> weak = explorer;
    explorer.reset();
    EXPECT_FALSE(weak.expired());
    walks.open();
    // Expiry means that the scan has ended and let go of the model. The cache file was removed
    // before this scan, so finding it again shows that the scan wrote it without a page.
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(std::filesystem::exists(cachePath));
}
