// What the Review page's views show: badges, tiles, menus, counts, table size,
// preview figures, and the table's Space key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include "app/pages/review/copy_preview_sheet.h"
#include "app/pages/review/destination_editor.h"
#include "app/pages/review/quick_look.h"
#include "app/pages/review/review_page.h"
#include "app/pages/review/review_table.h"
#include "app/pages/review/review_texts.h"
#include "app/pages/review/thumbnails.h"
#include "app/review_fixture.h"
#include "app/shell/workspace.h"
#include "design/notice.h"
#include "design/orvel_font.h"
#include "platform/calendar.h"
#include "support/locale_guard.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

using namespace orvel::test::review;
using design::OrvelTone;
using ReviewTexts::BadgeLook;
using A = ReviewTexts::MenuEntry::Action;

// Records what the views ask of the file manager and the clipboard.
struct ReviewWorkspace : Workspace {
    // Each reveal appends its paths, so calls pile up here in call order, while the clipboard
    // below holds just the last text copied.
    std::vector<QString> revealed;
    QString clipboard;
    std::vector<QUrl> opened;
    void revealInFileManager(const QStringList& paths) override {
        revealed.insert(revealed.end(), paths.begin(), paths.end());
    }
    // Returning true tells the caller that the URL was opened, so the views take their success
    // path and nothing is launched.
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    void copyToClipboard(const QString& text) override { clipboard = text; }
};

// An item with no copy state gets no badge at all, which is different from a badge with empty
// text. 1500 bytes read "2 KB" because sizes are rounded in units of 1000, and the reason for a
// failure travels in the last field while the label stays "Failed".
TEST(ReviewViews, CopyStateBadges) {
    const std::pair<std::optional<CopyItemState>, std::optional<BadgeLook>> cases[] = {
        {std::nullopt, std::nullopt},
        {CopyItemState::waiting(), BadgeLook{"Waiting", OrvelTone::neutral, std::nullopt, ""}},
        {CopyItemState::copying(1500), BadgeLook{"Copying 2 KB", OrvelTone::accent, std::nullopt, ""}},
        {CopyItemState::copied(true), BadgeLook{"Cloned", OrvelTone::ok, "checkmark", ""}},
        {CopyItemState::copied(false), BadgeLook{"Copied", OrvelTone::ok, "checkmark", ""}},
        {CopyItemState::failed("No room"), BadgeLook{"Failed", OrvelTone::danger, std::nullopt, "No room"}},
        {CopyItemState::cancelled(), BadgeLook{"Cancelled", OrvelTone::warn, std::nullopt, ""}},
    };
    for (const auto& [state, look] : cases) EXPECT_EQ(ReviewTexts::copyStateBadge(state), look);
}

// The figures fit 34 + 26 × rows, held between 120 and 620. Three rows would need 112 and are
// raised to 120, 4 give 138, 22 give 606, and 23 would need 632 and are cut to 620. The second
// result turns true at that same step, from 22 to 23 rows, so a change to either limit or to the
// row height must move both columns of this list.
TEST(ReviewViews, TableHeightFollowsTheRows) {
    const std::tuple<int, int, bool> cases[] = {
        {0, 120, false},  {1, 120, false}, {3, 120, false},  {4, 138, false},
        {22, 606, false}, {23, 620, true}, {400, 620, true},
    };
    for (const auto& [rows, height, alternates] : cases) {
        EXPECT_EQ(ReviewTexts::tableHeight(rows), height) << rows;
        EXPECT_EQ(ReviewTexts::tableAlternates(rows), alternates) << rows;
    }
}

// The arguments are the vault path, the free bytes and the bytes selected. A missing vault and an
// unknown free space are separate cases: the first warns, the second stays neutral because nothing
// is known to be wrong.
TEST(ReviewViews, DestinationTile) {
    using ReviewTexts::Tile;
    EXPECT_EQ(ReviewTexts::destinationTile(std::nullopt, 10, 0),
              (Tile{"Destination", "No vault", "Choose a vault in Settings", OrvelTone::warn}));
    EXPECT_EQ(ReviewTexts::destinationTile("/home/ann/Vault", std::nullopt, 0),
              (Tile{"Destination", "Vault", "Free space unknown", OrvelTone::neutral}));
    // A selection exactly as large as the free space still fits. 5000 against 5000 stays neutral,
    // and one byte more turns the tile to danger, though both read "5 KB free".
    EXPECT_EQ(ReviewTexts::destinationTile("/home/ann/Vault", 5000, 5000),
              (Tile{"Destination", "5 KB free", "On the disk holding Vault", OrvelTone::neutral}));
    EXPECT_EQ(ReviewTexts::destinationTile("/home/ann/Vault", 5000, 5001),
              (Tile{"Destination", "5 KB free", "Not enough room for the selection in Vault", OrvelTone::danger}));
}

// The first number is what is shown and the second is the total. When they are equal a single
// count is given, with the singular for 1; when they differ, both appear, even if nothing is
// shown.
TEST(ReviewViews, CountsAndTheInboxMessage) {
    EXPECT_EQ(ReviewTexts::itemCount(1, 1), "1 item");
    EXPECT_EQ(ReviewTexts::itemCount(12, 12), "12 items");
    EXPECT_EQ(ReviewTexts::itemCount(0, 3), "0 of 3 items");
    // The message has three forms: no inbox asks for one, one inbox takes the singular, and
    // several are joined with commas and a final "and", with the verb following the number.
    EXPECT_EQ(ReviewTexts::inboxEmptyMessage({}),
              "Inboxes are the folders Orvel checks for loose files to file into your vault. No inboxes are switched "
              "on. Add one in Settings.");
    EXPECT_EQ(ReviewTexts::inboxEmptyMessage({"Downloads"}),
              "Inboxes are the folders Orvel checks for loose files to file into your vault. Your inbox (Downloads) "
              "is tidy. Add more inboxes in Settings.");
    EXPECT_EQ(ReviewTexts::inboxEmptyMessage({"Downloads", "Desktop", "Documents"}),
              "Inboxes are the folders Orvel checks for loose files to file into your vault. Your inboxes (Downloads, "
              "Desktop, and Documents) are tidy. Add more inboxes in Settings.");
}

TEST(ReviewViews, IncludeMenuAndRowMenu) {
    // Flattens a menu to its labels so that order, separators and disabled entries are compared in
    // one go. A separator shows up as an empty string, which also requires it to be marked
    // enabled, or it would read " (off)".
    auto labels = [](const std::vector<ReviewTexts::MenuEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.label + (e.enabled ? "" : " (off)"));
        return out;
    };
    EXPECT_EQ(labels(ReviewTexts::includeMenu(false)),
              (std::vector<std::string>{"Include all shown", "Exclude all shown"}));
    // True adds the entries for highlighted rows below a separator; without a highlight they are
    // left out rather than shown disabled.
    EXPECT_EQ(labels(ReviewTexts::includeMenu(true)),
              (std::vector<std::string>{"Include all shown", "Exclude all shown", "", "Include highlighted rows",
                                        "Exclude highlighted rows"}));

    auto a = file("/in/a", 1);
    auto b = file("/in/b", 1);
    auto c = file("/in/c", 1);
    // With a and b included and c not, the three rows are mixed, so the menu offers both
    // directions. Both labels count all 3 target rows, not just the ones whose state would change.
    core::ReviewSelection selection;
    selection.set(a, true);
    selection.set(b, true);
    EXPECT_EQ(labels(ReviewTexts::rowMenu({a, b, c}, selection, false)),
              (std::vector<std::string>{"Include 3 items", "Exclude 3 items", "", "Open", "Preview",
                                        "Show in Folder", "", "Copy Paths"}));
    // A single included row offers just "Exclude", since including it again would do nothing. The
    // true argument disables that entry alone; opening, previewing, showing and copying the path
    // stay available.
    EXPECT_EQ(labels(ReviewTexts::rowMenu({a}, selection, true)),
              (std::vector<std::string>{"Exclude (off)", "", "Open", "Preview", "Show in Folder", "", "Copy Path"}));
    // With no target rows there is no menu to show, not even disabled entries.
    EXPECT_TRUE(ReviewTexts::rowMenu({}, selection, false).empty());
}

TEST(ReviewViews, PreviewFigures) {
    // Builds one planned copy of 1000 bytes. A skipped item is marked by having a skip reason at
    // all, and a renamed one gets " 2" after its name as well as the collision flag.
    auto planned = [](const std::string& name, bool clone, bool skipped, bool renamed = false, bool trash = false) {
        core::PlannedCopy copy;
        copy.item = file("/in/" + name, 1000);
        copy.targetName = renamed ? name + " 2" : name;
        copy.willClone = clone;
        copy.renamedForCollision = renamed;
        copy.trashOriginal = trash;
        if (skipped) copy.skipReason = "gone";
        return copy;
    };
    // With all items skipped, the method is a dash and the button counts 0. Item a asks for its
    // original to be trashed, but it is skipped, so the note must still say that originals stay.
    // No free space is set, hence "Unknown" and not zero.
    core::CopyPlan allSkipped;
    allSkipped.items = {planned("a", false, true, false, true), planned("b", false, true)};
    auto f = ReviewTexts::previewFigures(allSkipped);
    EXPECT_EQ(f.items, "0 (+2 skipped)");
    EXPECT_EQ(f.method, "–");
    EXPECT_EQ(f.freeAfter, "Unknown");
    EXPECT_EQ(f.note, "Originals stay where they are.");
    EXPECT_EQ(f.copyButton, "Copy 0");

    // Items a and c clone and b is a real copy, giving "2 clone · 1 real". One original marked for
    // the Trash is enough to change the note for the whole plan.
    core::CopyPlan mixed;
    mixed.items = {planned("a", true, false, true), planned("b", false, false, false, true), planned("c", true, false)};
    mixed.freeBytes = 500;
    f = ReviewTexts::previewFigures(mixed);
    EXPECT_EQ(f.items, "3");
    EXPECT_EQ(f.method, "2 clone · 1 real");
    EXPECT_EQ(f.renamed, "1 → “name 2”");
    // 500 − 1000 would be −500, so the figure stops at zero instead of going negative.
    EXPECT_EQ(f.freeAfter, "Zero KB"); // 1000 real bytes against 500 free
    EXPECT_EQ(f.note, "Originals will be moved to the Trash after copying.");

    // When all the copies go one way, the method is named without counts; the split with numbers
    // is kept for mixed plans.
    core::CopyPlan clones;
    clones.items = {planned("a", true, false)};
    EXPECT_EQ(ReviewTexts::previewFigures(clones).method, "APFS clone");
    core::CopyPlan copies;
    copies.items = {planned("a", false, false)};
    EXPECT_EQ(ReviewTexts::previewFigures(copies).method, "Real copy");
}

// A large plan is one painted list, not a widget tree per item; the rows are
// as tall as their lines and the list stays between 160 and 360 high.
TEST(ReviewViews, ThePreviewListPaintsItsRows) {
    Fixture fx;
    std::vector<ReviewItem> many;
    // The first name carries a line break, which would otherwise make its row taller or spill into
    // the next one.
    for (int i = 0; i < 3000; ++i) many.push_back(file("/in/f" + std::to_string(i) + (i == 0 ? "\nx" : ""), 10));
    fx.reports = {reportOf(many)};
    ReviewStore store(fx.backend());
    store.rescan();
    // The wait asks for items as well as the idle phase, because the next step includes what is
    // visible and would have nothing to act on in an empty list.
    ASSERT_TRUE(waitUntil([&] { return store.phase() == ReviewStore::Phase::idle && !store.items().empty(); }));
    store.setAllVisible(true);
    // Starting a copy first leads to a preview, and the plan behind it may take a while, so the
    // sheet is built once the store says that the preview can be shown.
    store.startCopy();
    ASSERT_TRUE(waitUntil([&] { return store.showPreview(); }));
    CopyPreviewSheet sheet(store);
    sheet.show();
    // Lets the pending show and layout events run, so that the height read below is the settled
    // one.
    QCoreApplication::processEvents();
    auto* list = sheet.findChild<QWidget*>("planList");
    ASSERT_NE(list, nullptr);
    // 3000 rows need far more than the limit, so the list stops at its upper bound of 360 and
    // scrolls.
    EXPECT_EQ(list->height(), 360);
    auto* view = list->findChild<QListView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 3000);
    // With one widget per item there would be at least 3000 children. A limit of 100 leaves room
    // for the sheet's own controls while still catching such a change.
    EXPECT_LT(sheet.findChildren<QWidget*>().size(), 100);
    // A line break in a name is a visible mark on one line.
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "f0\u2424x");
}

// The first argument says whether the copy is a clone, which settles the line before any rate is
// looked at. Otherwise a rate of 0 means that the copy has not got going yet, and "Starting…"
// stands in for a speed.
TEST(ReviewViews, CopyPanelLines) {
    EXPECT_EQ(ReviewTexts::copyingRight(false, 0, 0, 100), "Starting…");
    EXPECT_EQ(ReviewTexts::copyingRight(true, 50, 0, 100), "No extra space used");
    // With 150 bytes done of 100 expected, the time left would come out negative, so a dash takes
    // its place while the rate is still shown.
    EXPECT_EQ(ReviewTexts::copyingRight(false, 1000, 150, 100), "1 KB/s · —"); // sizes grew during the copy
    EXPECT_EQ(ReviewTexts::copyingLeft(true, 0, 2000), "Cloning on this disk · 2 KB");
    core::CopySummary summary;
    summary.copied = 2;
    summary.failed = 1;
    summary.bytesCopied = 3000;
    summary.seconds = 125;
    // 125 seconds split into 2 × 60 + 5, hence "2m 5s". A count of zero is still listed, as "0
    // cancelled", whereas the part about kept originals appears below once its count is not zero.
    EXPECT_EQ(ReviewTexts::finishedTotals(summary), "2 copied · 1 failed · 0 cancelled · 3 KB in 2m 5s");
    // Originals that stayed (no journal, or edited after their copy) are named.
    summary.originalsKept = 2;
    EXPECT_EQ(ReviewTexts::finishedTotals(summary),
              "2 copied · 1 failed · 0 cancelled · 3 KB in 2m 5s · 2 originals kept in place");
}

// "Measuring…" needs both a folder without a size and measuring under way. Once measuring is over
// the same folder reads "Zero KB", and an empty file reads so even during it, because its size is
// already known.
TEST(ReviewViews, SizeCellShowsMeasuringOnlyForUnmeasuredFolders) {
    auto f = folder("/in/F");
    EXPECT_EQ(ReviewTexts::sizeText(f, true), "Measuring…");
    EXPECT_EQ(ReviewTexts::sizeText(f, false), "Zero KB");
    EXPECT_EQ(ReviewTexts::sizeText(file("/in/empty", 0), true), "Zero KB");
}

TEST(ReviewViews, FileIconsShareOneEntryPerExtension) {
    // Keys ignore case, so both names land on the same cached icon.
    EXPECT_EQ(FileIcons::key(file("/in/A.JPG", 1)), FileIcons::key(file("/in/b.jpg", 1)));
    EXPECT_EQ(FileIcons::key(file("/in/README", 1)), "");
    // The folder key starts with a slash, which no file name can contain, so a file ending in
    // ".folder" cannot collide with it. The folder check comes before the extension, or "x.jpg"
    // would get a picture's icon.
    EXPECT_EQ(FileIcons::key(folder("/in/x.jpg")), "/folder");
    // An empty key is a valid one: a file without an extension must still get an icon.
    EXPECT_FALSE(FileIcons::icon(file("/in/README", 1)).isNull());
}

// Holds a table of three rows over a finished scan. The members are destroyed in reverse order, so
// the table goes before the store and the workspace it was built on; keep them declared in this
// order.
class ReviewTableTest : public ::testing::Test {
protected:
    Fixture fx;
    ReviewWorkspace workspace;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<ReviewTable> table;

    void SetUp() override {
        fx.reports = {reportOf({file("/in/a", 10), file("/in/b", 20), file("/in/c", 30)})};
        store = std::make_unique<ReviewStore>(fx.backend());
        store->rescan();
        // The table is built after the scan has settled, so the tests start from three known rows.
        // A failed assertion in SetUp makes the test body be skipped, which protects it from null
        // pointers.
        ASSERT_TRUE(waitUntil([&] { return store->phase() == ReviewStore::Phase::idle; }));
        table = std::make_unique<ReviewTable>(*store, workspace);
        // The tests have no page around the table, so the signal is wired here. With the table as
        // receiver, the connection ends when the table is destroyed.
        QObject::connect(store.get(), &ReviewStore::changed, table.get(), &ReviewTable::refresh);
        table->resize(800, 300);
        table->show();
    }

    // Delivers a Space press straight to the table and reports whether it was taken. sendEvent
    // runs the handler before it returns, so the event can live on the stack and its accepted flag
    // can be read at once. A new key event starts out accepted, so false means that the table
    // explicitly ignored it.
    bool pressSpace() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(table.get(), &press);
        return press.isAccepted();
    }
};

// Space acts on the highlighted rows as one group. With a included and b not, the first press
// includes both; now that both are included, the second press excludes both. Toggling row by row
// would instead have swapped a and b.
TEST_F(ReviewTableTest, SpaceTogglesTheHighlightedRowsOrPassesOn) {
    // The press must be left unaccepted here so that whatever else listens for Space can have it.
    EXPECT_FALSE(pressSpace()); // nothing highlighted
    store->setTableSelection({"/in/a", "/in/b"});
    store->setIncluded({"/in/a"}, true);
    EXPECT_TRUE(pressSpace());
    EXPECT_EQ(store->selection().included, (std::set<std::string>{"/in/a", "/in/b"}));
    EXPECT_TRUE(pressSpace());
    EXPECT_TRUE(store->selection().included.empty());
}

TEST_F(ReviewTableTest, HighlightAndSortMeetTheStore) {
    // Row 1 is the second item, so a view row must turn into the path that the store uses to
    // identify the item.
    table->selectRow(1);
    EXPECT_EQ(store->tableSelection(), std::set<std::string>{"/in/b"});
    // Three rows fall under the minimum height, and the table takes that height even though the
    // fixture resized it to 300.
    EXPECT_EQ(table->height(), 120);
    // A menu on a row outside the highlight acts on that row alone.
    EXPECT_EQ(table->menuTargets(0), std::set<std::string>{"/in/a"});
    EXPECT_EQ(table->menuTargets(1), std::set<std::string>{"/in/b"});
    // The sort goes through the model into the store, which owns the order. The Kind column maps
    // to the key named type.
    table->reviewModel()->sort(ReviewTableModel::kind, Qt::DescendingOrder);
    EXPECT_EQ(store->view().sortKey, core::SortKey::type);
    EXPECT_EQ(store->view().sortDirection, core::SortDirection::descending);
    // A request for a column that cannot be sorted has to leave the current key alone rather than
    // clear it.
    table->reviewModel()->sort(ReviewTableModel::include, Qt::AscendingOrder); // not sortable
    EXPECT_EQ(store->view().sortKey, core::SortKey::type);
}

// The Kind column shows its longest labels whole.
TEST_F(ReviewTableTest, KindColumnFitsEveryLabel) {
    // The font must match the one the cells are drawn with, or the widths compared below mean
    // nothing. 12 pixels beyond the text have to fit as well.
    const QFontMetrics metrics(design::OrvelFont::ui(12.5));
    for (const char* label : {"Document folder", "Screenshot folder", "3D / CAD folder"})
        EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(label)) + 12,
                  table->columnWidth(ReviewTableModel::kind))
            << label;
}

// Every date of a year shows whole in the Modified column, in the user's format.
TEST_F(ReviewTableTest, ModifiedColumnFitsEveryDate) {
    // Twelve dates stand in for the year: month names differ in width, while the 28th exists in
    // every month and, like 23:58 UTC, is written with two digits throughout.
    const QFontMetrics metrics(design::OrvelFont::ui(12.5));
    for (const char* locale : {"en_US", "en_GB", "de_DE"}) {
        test::LocaleGuard guard(locale);
        // A new table is built while the guard holds the locale, because the fixture's own table
        // got its column widths before the switch.
        ReviewTable fresh(*store, workspace);
        for (unsigned month = 1; month <= 12; ++month) {
            const auto when = std::chrono::sys_days(std::chrono::year(2026) / std::chrono::month(month) / 28) +
                              std::chrono::hours(23) + std::chrono::minutes(58);
            const QString shown = QString::fromStdString(
                platform::formatDateTime(when, platform::DateStyle::medium, platform::DateStyle::shortStyle));
            EXPECT_LE(metrics.horizontalAdvance(shown) + 12, fresh.columnWidth(ReviewTableModel::modified))
                << locale << ": " << shown.toStdString();
        }
    }
}

// The editor opens filled with the item's current destination. A path that climbs out with ".." is
// refused and the editor stays usable, so the same one can then save a corrected path.
TEST(ReviewDestinationEditor, RefusalKeepsThePopoverOpen) {
    Fixture fx;
    auto item = file("/in/a", 1, "People/Ann/Documents");
    fx.reports = {reportOf({item})};
    ReviewStore store(fx.backend());
    store.rescan();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == ReviewStore::Phase::idle; }));
    QWidget host;
    auto* editor = DestinationEditor::open(store, item, QRect(0, 0, 10, 10), &host);
    QPointer<DestinationEditor> guard(editor);
    EXPECT_EQ(editor->field()->text(), "People/Ann/Documents");
    editor->field()->setText("../up");
    editor->save();
    EXPECT_TRUE(editor->showsRefusal());
    // Spaces and slashes around the path are trimmed before it is stored, so " /Work/Clients/ "
    // becomes the relative "Work/Clients" and is not taken for an absolute path.
    editor->field()->setText(" /Work/Clients/ ");
    editor->save();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.destination(item), "Work/Clients");
}

} // namespace
} // namespace orvel::app

namespace orvel::app {
namespace {

using namespace orvel::test::review;

TEST(ReviewPageStates, ContentFollowsTheScanAndTheFilter) {
    Fixture fx;
    // The gate holds the scan back until it is opened, which makes the scanning state last long
    // enough to be examined. Without it the scan could finish before the first check.
    auto gate = std::make_shared<Gate>();
    fx.reports = {reportOf({file("/in/a.txt", 10), file("/in/b.txt", 20), file("/in/c.txt", 30)})};
    fx.scanGates = {gate};
    ReviewStore store(fx.backend());
    ReviewWorkspace workspace;
    int settingsOpened = 0;
    ReviewPage page(store, workspace, [&] { ++settingsOpened; });
    page.resize(1000, 800);
    page.show();
    // Shown with no report: a scan starts and the skeleton stands in.
    ASSERT_TRUE(waitUntil([&] { return store.phase() == ReviewStore::Phase::scanning; }));
    EXPECT_EQ(page.content(), ReviewPage::Content::skeleton);
    // isHidden() reads the button's own state, while isVisible() would also depend on whether its
    // parents are on screen.
    EXPECT_TRUE(page.includeMenuButton()->isHidden());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == ReviewStore::Phase::idle; }));
    EXPECT_EQ(page.content(), ReviewPage::Content::table);
    EXPECT_FALSE(page.includeMenuButton()->isHidden());

    // Showing the page again keeps the list.
    page.hide();
    page.show();
    // Gives a scan queued by the second show the chance to start, so that a count of 1 really
    // means that none was asked for.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.scans, 1);

    // Sizes of 10, 20 and 30 bytes all fall outside the large filter. The page reads as "no match"
    // and not as an empty inbox, because the report still holds items. The menu button is disabled
    // rather than hidden, and clearing the filter brings it back without a scan.
    store.setFilter(core::ReviewFilter::large);
    EXPECT_EQ(page.content(), ReviewPage::Content::noMatch);
    EXPECT_FALSE(page.includeMenuButton()->isEnabled()); // 0 of 3 items shown
    store.setFilter(core::ReviewFilter::all);
    EXPECT_TRUE(page.includeMenuButton()->isEnabled());
}

TEST(ReviewPageStates, AFinishedScanWithNothingWaitingShowsTheInboxEmptyState) {
    Fixture fx;
    auto shown = file("/in/info", 1);
    // An item marked as preview only does not count as waiting, so a report that is not empty can
    // still lead to the empty state.
    shown.previewOnly = true;
    fx.reports = {reportOf({shown})};
    ReviewStore store(fx.backend());
    ReviewWorkspace workspace;
    ReviewPage page(store, workspace, [] {});
    page.show();
    ASSERT_TRUE(waitUntil([&] { return store.report().has_value(); }));
    EXPECT_EQ(page.content(), ReviewPage::Content::inboxEmpty);
}

// A scan whose rules ran out of pattern time says so; a plain scan shows no notice.
TEST(ReviewPageStates, TheScanNoticeSaysWhenRulePatternsRanOutOfTime) {
    // Both cases build a whole page from scratch, so the notice of one cannot leak into the other.
    for (const bool cutShort : {false, true}) {
        Fixture fx;
        fx.reports = {reportOf({file("/in/a.txt", 10)})};
        auto backend = fx.backend();
        // The rules step reports through its return value whether it was cut short. Replacing it
        // gives that answer directly, without a slow pattern; the change has to happen before the
        // backend is moved into the store.
        backend.applyRules = [cutShort](std::vector<ReviewItem>&, const core::OrganizerSettings&) { return cutShort; };
        ReviewStore store(std::move(backend));
        ReviewWorkspace workspace;
        ReviewPage page(store, workspace, [] {});
        page.show();
        ASSERT_TRUE(waitUntil([&] { return store.report().has_value(); }));
        const auto notices = page.findChildren<design::Notice*>();
        if (!cutShort) {
            EXPECT_TRUE(notices.isEmpty());
            EXPECT_EQ(ReviewTexts::scanNotice(store), "");
            continue;
        }
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(ReviewTexts::scanNotice(store),
                  "Some rule patterns took too long and were skipped for the rest of this scan, so a few items may "
                  "not be where your rules would file them.");
    }
}

} // namespace
} // namespace orvel::app

namespace orvel::app {
namespace {

// A 35-byte GIF of 16×15116: fitted into 256×256 its width rounds to 0, which a
// reader ignores and decodes at full size, or not at all. The thumbnail must
// exist and fit the size asked for, whatever the header says.
TEST(Thumbnails, FitTheRequestedSizeWhateverTheHeaderSays) {
    // Fitting the height to 256 scales the width to 16 × 256 / 15116, about 0.27, which rounds to
    // 0. A loader has to keep each side at 1 or more when it asks for a scaled size.
    test::TempHome home;
    const unsigned char gif[] = {'G', 'I', 'F',  '8',  '9',  'a', 16, 0, 0x0C, 0x3B, 0,   0, 0, 0x2C, 0,    0, 0,   0,
                                 16,  0,   0x0C, 0x3B, 0x80, 0,   0,  0, 255,  255,  255, 2, 2, 0x4C, 0x01, 0, 0x3B};
    static_assert(sizeof gif == 35);
    const std::string path = home.path("tall.gif");
    // The length is passed explicitly because the data holds zero bytes, and a string built from
    // the pointer alone would end at the first of them.
    test::writeFile(path, std::string(reinterpret_cast<const char*>(gif), sizeof gif));
    const QImage image = Thumbnails::load(path, QSize(256, 256));
    // A null image has a width and height of 0 and would pass both limits below, so it must be
    // ruled out first.
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 256);
    EXPECT_LE(image.height(), 256);
}

// A file swapped for a FIFO between a look at its name and its opening never
// blocks the worker: the file is opened once, without blocking, as a regular file.
TEST(Thumbnails, AFileSwappedForAFifoNeverBlocks) {
    test::TempHome home;
    const std::string text = home.path("notes.txt"), image = home.path("photo.png");
    const std::string textFifo = home.path("notes.fifo"), imageFifo = home.path("photo.fifo");
    test::writeFile(text, "hello");
    QImage pixel(4, 4, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    // The assertions stand before the threads are started. A failed one returns from the test, and
    // destroying a thread that has not been joined ends the whole program.
    ASSERT_TRUE(pixel.save(QString::fromStdString(image), "PNG"));
    ASSERT_EQ(::mkfifo(textFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(imageFifo.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    // Keeps swapping each file with its FIFO while the reader works. RENAME_EXCHANGE does this in
    // one atomic step, so both names exist at all times and the reader meets either a file or a
    // FIFO, not a missing path.
    std::thread swapper([&] {
        while (!stop) {
            ::renameat2(AT_FDCWD, text.c_str(), AT_FDCWD, textFifo.c_str(), RENAME_EXCHANGE);
            ::renameat2(AT_FDCWD, image.c_str(), AT_FDCWD, imageFifo.c_str(), RENAME_EXCHANGE);
        }
    });
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    // Reads both previews over and over for 1.5 seconds. The results are not checked, since a name
    // may point to a FIFO at that moment; what counts is that the calls return, which the counter
    // records.
    std::thread reader([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < until) {
            Thumbnails::textPreview(text);
            Thumbnails::load(image, QSize(8, 8));
            ++calls;
        }
        done = true;
    });
    // A reader stuck opening a FIFO is let go by a writer, and counted.
    int blocked = 0;
    // Looks once a second whether the counter has moved. Starting from −1, the first look cannot
    // be taken for a stall; if one look sees 40 calls and the next still sees 40, the reader is
    // held to be stuck and is released below.
    for (int last = -1; !done;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (done || calls != last) {
            last = calls;
            continue;
        }
        ++blocked;
        // All four names are tried because the swapper may have put a FIFO under any of them.
        // Opening the write end releases a reader waiting to open the other end. With O_NONBLOCK
        // the open fails at once on a FIFO without a reader, and a regular file is opened and
        // closed unchanged, as nothing is truncated.
        for (const auto& fifo : {text, image, textFifo, imageFifo}) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    // The reader ends first, so the swapping lasts for its whole run; then the flag lets the
    // swapper leave its loop.
    reader.join();
    stop = true;
    swapper.join();
    EXPECT_EQ(blocked, 0) << "a preview waited on a FIFO";
    // Shows that the reader got through at least one round, without which a count of 0 stalls
    // would prove nothing.
    EXPECT_GT(calls.load(), 0);
}

// The preview window shows a document's words, never its markup: RTF and DOCX
// are read as the search index reads them, plain text as it stands.
TEST(PreviewWindow, ShowsTheTextOfDocuments) {
    test::TempHome home;
    const std::string rtf = home.path("letter.rtf"), docx = home.path("report.docx"), txt = home.path("notes.txt");
    // The font table names a font, and that name must not appear among the words shown; \par has
    // to come out as a line break.
    test::writeFile(rtf, R"({\rtf1\ansi\deff0 {\fonttbl {\f0 Times;}}\f0 Dear Ada,\par See you soon.})");
    test::writeFile(home.path("parts/word/document.xml"),
                    "<w:document><w:body><w:p><w:r><w:t>Quarterly figures</w:t></w:r></w:p></w:body></w:document>");
    test::writeFile(home.path("parts/[Content_Types].xml"), "<Types/>");
    QProcess zip;
    // A DOCX is a zip archive whose entries are found by name. Zipping "." from inside the parts
    // folder gives "word/document.xml"; from one level up the entry would start with "parts/" and
    // not be found.
    zip.setWorkingDirectory(QString::fromStdString(home.path("parts")));
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QString::fromStdString(docx),
                                               QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
    test::writeFile(txt, "plain words");

    QuickLookWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Preview"));
    auto* text = window.findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    const struct {
        std::string path;
        QString shown;
    } cases[] = {{rtf, QStringLiteral("Dear Ada,\nSee you soon.")},
                 {docx, QStringLiteral("Quarterly figures")},
                 {txt, QStringLiteral("plain words")}};
    // One window shows all three files in turn, so each call has to replace the text of the one
    // before. The wait covers text that arrives after show() returns and also passes over the
    // previous file's words.
    for (const auto& c : cases) {
        window.show({rtf, docx, txt}, c.path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return text->isVisible() && text->toPlainText().trimmed() == c.shown; }))
            << c.path << ": " << text->toPlainText().toStdString();
    }
}

} // namespace
} // namespace orvel::app
