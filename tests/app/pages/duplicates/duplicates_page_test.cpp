/*
 * Drives a DuplicatesPage over a fake engine and checks what the user would see and what reaches
 * the engine. A test loads the fake with a report, progress events or a gate, opens the page, and
 * then acts through the page's model or through clicks and keys on its widgets. Loading, scanning
 * and cleaning up end asynchronously, so a test first waits on the model's state and then lets
 * queued events run before it reads a widget. The expected texts are English with grouped digits,
 * which is why the locale is pinned first.
 */
#include "app/pages/duplicates/duplicates_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

#include "app/app_fixture.h"
#include "app/pages/duplicates/confirm_trash_sheet.h"
#include "app/pages/duplicates/duplicates_fixture.h"
#include "app/pages/duplicates/group_card.h"
#include "design/busy_indicator.h"
#include "design/empty_state.h"
#include "design/lazy_column.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "support/locale_guard.h"
#include "support_qt/qt_wait.h"

namespace orvel::app::duplicates {
namespace {

using test::dupFile;
using test::exactGroup;
using test::similarGroup;
using test::qt::waitUntil;

// Member order matters. The page is declared last so it is destroyed first, while the engine,
// panels and workspace it was given still exist. Likewise answers stands before panels, which keep
// a pointer to it, and recorder before the workspace that is built on it.
struct PageFixture {
    test::LocaleGuard english{"en_US"};
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
    std::vector<QStringList> answers;
    FilePanels panels = test::scriptedPanels(&answers);
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::unique_ptr<DuplicatesPage> page;

    // What the page shows right after loading, such as a batch that can be undone, must be in the
    // engine before this call. The reference returned is good until the next open() replaces the
    // page.
    DuplicatesPage& open(QSize size = {960, 720}) {
        page = std::make_unique<DuplicatesPage>(engine, panels, workspace);
        page->resize(size);
        page->show();
        // The function returns a reference, so a fatal ASSERT, which needs a void function, cannot
        // stand here; a failed wait is recorded and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return page->model().loaded(); }));
        settle();
        return *page;
    }
    // Waits for the scan's end, so it suits an engine without a closed gate. Tests that look at a
    // running scan call the model's scan() themselves.
    void scan() {
        page->model().scan();
        EXPECT_TRUE(waitUntil([&] { return !page->model().scanning(); })) << "the scan";
        settle();
    }
    static void settle() {
        // Handling one event can queue others, hence several passes. The number is fixed and waits
        // for no condition, so work on another thread has to be awaited with waitUntil before
        // this.
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    }
    QString statValue(const QString& name) {
        for (auto* tile : page->findChildren<design::StatTile*>())
            if (tile->objectName() == name) return tile->value();
        return {};
    }
    // Visibility is judged relative to the page, so a label that exists but is hidden is left out
    // and an absent text shows up as an empty vector.
    std::vector<QString> texts(const QString& name) {
        std::vector<QString> out;
        for (auto* label : page->findChildren<design::TextLabel*>(name))
            if (label->isVisibleTo(page.get())) out.push_back(label->text());
        return out;
    }
};

TEST(DuplicatesPage, PhaseTexts) {
    test::LocaleGuard english("en_US");
    // Each case gives a phase, two counts and a path. Listing shows just the first count, 1234 as
    // 1,234; hashing and fingerprinting show both; comparing and done show neither, so 64 and 130
    // must not appear in the text.
    const std::pair<engine::ScanProgress, QString> cases[] = {
        {{engine::ScanPhase::listing, 1234, 0, ""}, QStringLiteral("Listing files\u2026 1,234")},
        {{engine::ScanPhase::hashing, 3, 1200, "/a"}, QStringLiteral("Comparing contents 3 of 1,200")},
        {{engine::ScanPhase::fingerprinting, 0, 7, "/a"}, QStringLiteral("Looking at images 0 of 7")},
        {{engine::ScanPhase::comparing, 64, 130, ""}, QStringLiteral("Matching similar images\u2026")},
        {{engine::ScanPhase::done, 1, 1, ""}, QStringLiteral("Done")},
    };
    for (const auto& [progress, text] : cases) EXPECT_EQ(DuplicatesPage::phaseText(progress), text);
}

TEST(DuplicatesPage, FoldersAndTheScanButton) {
    PageFixture f;
    auto& page = f.open();
    EXPECT_EQ(f.texts(QStringLiteral("folderPath")), std::vector<QString>{QStringLiteral("/home/u/Pictures")});
    EXPECT_EQ(page.scanButton()->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(page.scanButton()->isEnabled());
    EXPECT_FALSE(page.cancelButton()->isVisible());
    EXPECT_FALSE(page.undoButton()->isVisible());

    // The button is searched inside the folder list, and its spoken name uses the last part of the
    // path, Pictures, not the whole of it.
    auto* remove = page.folderList()->findChild<QAbstractButton*>(QStringLiteral("removeFolder"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove Pictures from the list"));
    remove->click();
    f.settle();
    EXPECT_EQ(f.texts(QStringLiteral("noFolders")), std::vector<QString>{QStringLiteral("Add a folder to check.")});
    EXPECT_FALSE(page.scanButton()->isEnabled());
    // The shortcut is a second way to start a scan and has to obey the same condition as the
    // button: with the only folder removed there is nothing to check.
    QTest::keyClick(&page, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(page.model().scanning()) << "Ctrl+R does nothing while Scan is disabled";

    page.similarBox()->setChecked(false);
    EXPECT_FALSE(page.sensitivity()->isVisibleTo(&page));
    page.similarBox()->setChecked(true);
    // 25 lies above the range, so the box settles on 20, and the model must hold that limited
    // value and not the one asked for.
    page.sensitivity()->setValue(25);
    EXPECT_EQ(page.sensitivity()->value(), 20);
    EXPECT_EQ(page.model().threshold(), 20);
}

TEST(DuplicatesPage, WhileScanning) {
    PageFixture f;
    // The gate keeps the fake scan from finishing, which leaves time to inspect the page in
    // between. It has to be in place before scan() is called.
    f.engine->hold = std::make_shared<test::Gate>("the scan to be let go");
    auto& page = f.open();
    page.model().scan();
    f.settle();
    EXPECT_EQ(page.scanButton()->text(), QStringLiteral("Scanning\u2026"));
    EXPECT_FALSE(page.scanButton()->isEnabled());
    EXPECT_TRUE(page.cancelButton()->isVisible());
    EXPECT_FALSE(page.addFolderButton()->isEnabled());
    EXPECT_FALSE(page.similarBox()->isEnabled());
    EXPECT_FALSE(page.sensitivity()->isEnabled());
    EXPECT_TRUE(page.spinner()->isVisible());
    // Spinner and skeleton stand together here; the next test finds the skeleton hidden once a
    // phase text is showing.
    EXPECT_TRUE(page.skeleton()->isVisible());
    EXPECT_EQ(page.skeleton()->width(), 180);
    f.engine->hold->open();
    ASSERT_TRUE(waitUntil([&] { return !page.model().scanning(); }));
    f.settle();
    EXPECT_FALSE(page.progressRow()->isVisible());
    EXPECT_EQ(page.scanButton()->text(), QStringLiteral("Scan again"));
}

TEST(DuplicatesPage, ProgressShowsABarOnlyWithATotal) {
    PageFixture f;
    // A total of 0 means the amount of work is not known yet, so the page can show a spinner and a
    // running count but no bar.
    f.engine->events = {{engine::ScanPhase::listing, 200, 0, ""}};
    f.engine->hold = std::make_shared<test::Gate>("the scan to be let go");
    auto& page = f.open();
    page.model().scan();
    // The label appears while the gate is still closed, so the checks below see the page in the
    // middle of the scan.
    ASSERT_TRUE(waitUntil([&] { return page.phaseLabel()->isVisible(); }));
    EXPECT_TRUE(page.spinner()->isVisible());
    EXPECT_FALSE(page.progressBar()->isVisible());
    EXPECT_FALSE(page.skeleton()->isVisible());
    EXPECT_EQ(page.phaseLabel()->text(), QStringLiteral("Listing files\u2026 200"));
    f.engine->hold->open();
    ASSERT_TRUE(waitUntil([&] { return !page.model().scanning(); }));

    f.engine->events = {{engine::ScanPhase::hashing, 3, 10, "/a"}};
    // The first gate is already open and would let this scan run through, so the second scan gets
    // a gate of its own.
    f.engine->hold = std::make_shared<test::Gate>("the second scan");
    page.model().scan();
    ASSERT_TRUE(waitUntil([&] { return page.progressBar()->isVisible(); }));
    EXPECT_FALSE(page.spinner()->isVisible());
    // With a total the bar replaces the spinner and takes the event's numbers as they are: 3 of
    // 10.
    EXPECT_EQ(page.progressBar()->value(), 3);
    EXPECT_EQ(page.progressBar()->maximum(), 10);
    f.engine->hold->open();
    ASSERT_TRUE(waitUntil([&] { return !page.model().scanning(); }));
}

TEST(DuplicatesPage, NothingFound) {
    PageFixture f;
    // One file and no groups: the count picks the singular, "1 file", in the sentence looked for
    // below.
    f.engine->report.filesScanned = 1;
    auto& page = f.open();
    f.scan();
    auto* empty = page.results()->findChild<design::EmptyState*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(page.actionBar()->isVisible());
    // The empty state holds several texts, and the sentence may be in whichever label, so one
    // match among them is enough.
    bool said = false;
    for (auto* label : empty->findChildren<design::TextLabel*>())
        said =
            said || label->text() ==
                        QStringLiteral("Checked 1 file. Add another folder or turn on similar images to look further.");
    EXPECT_TRUE(said);
}

TEST(DuplicatesPage, FiguresSectionsAndTheActionBar) {
    PageFixture f;
    // The three groups have 2, 3 and 4 files. One file of each is kept, so the extras are 1 + 2 +
    // 3 = 6, and the space is 1000 + 2 × 10 + 3 × 1 = 1023 bytes, shown as 1 KB.
    const auto two = exactGroup({dupFile("/p/a", 1000), dupFile("/p/b", 1000)});
    const auto three = exactGroup({dupFile("/q/a", 10), dupFile("/q/b", 10), dupFile("/q/c", 10)});
    const auto four = exactGroup({dupFile("/r/a", 1), dupFile("/r/b", 1), dupFile("/r/c", 1), dupFile("/r/d", 1)});
    f.engine->report.exactGroups = {two, three, four};
    f.engine->report.filesScanned = 9;
    f.engine->report.skipped = {{"/p/link", "symlink (not followed)"}};
    auto& page = f.open();
    f.scan();
    const auto tiles = page.findChildren<design::StatTile*>();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0]->value(), QStringLiteral("3"));
    EXPECT_EQ(tiles[1]->value(), QStringLiteral("6"));
    EXPECT_EQ(f.statValue(QStringLiteral("spaceRecoverable")), QStringLiteral("1 KB"));
    EXPECT_EQ(f.texts(QStringLiteral("summary")),
              std::vector<QString>{QStringLiteral("Checked 9 files and skipped 1 protected, package or linked item. "
                                                  "Similar images are not identical, so they are left out of the "
                                                  "cleanup until you include them.")});
    // Checked before the loop, which would pass without testing anything if there were no headers.
    EXPECT_FALSE(page.findChildren<design::SectionHeader*>().isEmpty());
    for (auto* header : page.findChildren<design::SectionHeader*>())
        EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("IDENTICAL COPIES")) << "no similar groups: no section";
    EXPECT_TRUE(page.actionBar()->isVisible());
    EXPECT_EQ(page.actionBar()->countLine(), QStringLiteral("6 extra copies \u00B7 1 KB"));
    EXPECT_EQ(page.actionBar()->groupsLine(),
              QStringLiteral("From 3 groups. Files go to the Trash and can be put back."));
    EXPECT_EQ(page.actionBar()->moveButton()->text(), QStringLiteral("Move 6 extras to Trash\u2026"));

    // Another keeper changes the figure, not its detail.
    page.model().setKeeper(three.id, "/q/a");
    // The files within a group are equally large, so whichever is kept the sum stays at 1023
    // bytes.
    page.model().setKeeper(two.id, "/p/b");
    f.settle();
    EXPECT_EQ(f.statValue(QStringLiteral("spaceRecoverable")), QStringLiteral("1 KB"));
    // With every group excluded the bar stays and counts to zero; the move button keeps its text
    // but is disabled, as there is nothing to plan.
    for (const auto* g : {&two, &three, &four}) page.model().setIncluded(*g, false);
    f.settle();
    EXPECT_EQ(page.actionBar()->countLine(), QStringLiteral("0 extra copies \u00B7 Zero KB"));
    EXPECT_EQ(page.actionBar()->groupsLine(),
              QStringLiteral("From 0 groups. Files go to the Trash and can be put back."));
    EXPECT_EQ(page.actionBar()->moveButton()->text(), QStringLiteral("Move 0 extras to Trash\u2026"));
    EXPECT_FALSE(page.actionBar()->moveButton()->isEnabled());
    // Only the pair is included again: one extra of 1000 bytes, which also checks the singular
    // forms "copy" and "extra".
    page.model().setIncluded(two, true);
    f.settle();
    EXPECT_EQ(page.actionBar()->countLine(), QStringLiteral("1 extra copy \u00B7 1 KB"));
    EXPECT_EQ(page.actionBar()->moveButton()->text(), QStringLiteral("Move 1 extra to Trash\u2026"));
}

TEST(DuplicatesPage, AGroupCardShowsItsKeeperAndWhatWillMove) {
    PageFixture f;
    // The sizes differ on purpose: keeping the first file frees 5 bytes and keeping the second
    // frees 7, so the recoverable text tells which one is the keeper.
    const auto exact = exactGroup({dupFile("/p/first.txt", 7), dupFile("/p/second.txt", 5)});
    const auto similar = similarGroup({dupFile("/s/a.jpg", 30), dupFile("/s/b.jpg", 20)}, 4);
    f.engine->report.exactGroups = {exact};
    f.engine->report.similarGroups = {similar};
    // Cards are built only near the viewport. The tall window brings both groups into view, so
    // that card() finds each of them without scrolling.
    auto& page = f.open({1100, 2400});
    f.scan();
    GroupCard* card = page.card(exact.id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->headerText(), QStringLiteral("2 copies"));
    EXPECT_EQ(card->recoverableText(), QStringLiteral("5 bytes recoverable"));
    EXPECT_EQ(card->keeperText(), QStringLiteral("Keeping first.txt: ") + design::qs(exact.why()));
    EXPECT_TRUE(card->includeBox()->isChecked());
    // Tiles are built later than their card, so tile(0) and tile(1) may be used only once both
    // exist.
    ASSERT_TRUE(waitUntil([&] { return card->grid()->builtTileCount() == 2; }));
    auto* keeperTile = static_cast<FileTile*>(card->grid()->tile(0));
    auto* otherTile = static_cast<FileTile*>(card->grid()->tile(1));
    EXPECT_TRUE(keeperTile->isKeeper());
    EXPECT_TRUE(otherTile->willMove());
    EXPECT_EQ(otherTile->sizeLine(), QStringLiteral("5 bytes")) << "a file that is no picture shows only its size";
    EXPECT_EQ(otherTile->accessibleName(), QStringLiteral("second.txt, 5 bytes, will move to the Trash"));

    // Picking the other file: the user's choice, the suggestion named.
    QTest::mouseClick(otherTile, Qt::LeftButton);
    f.settle();
    EXPECT_EQ(card->keeperText(),
              QStringLiteral("Keeping second.txt, your choice. Orvel suggested first.txt: ") + design::qs(exact.why()));
    EXPECT_EQ(card->recoverableText(), QStringLiteral("7 bytes recoverable"));
    // The same two tile pointers are read after the choice, so the card has to update its tiles in
    // place; building them anew would leave the pointers dangling. From here on keeperTile, named
    // for its first role, is the file that would move.
    EXPECT_TRUE(otherTile->isKeeper());
    EXPECT_TRUE(keeperTile->isSuggested());
    // Entries are addressed by position, 0 for keeping and 4 for showing the folder, so a new
    // entry placed before them means changing these numbers.
    QMenu* menu = otherTile->makeMenu();
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "Keep This Copy, for the keeper";
    EXPECT_EQ(menu->actions().at(4)->text(), QStringLiteral("Show in Folder"));
    menu->actions().at(4)->trigger();
    EXPECT_EQ(f.recorder.workspace.back(), "reveal /p/second.txt");

    // Excluded: nothing is marked to move.
    card->includeBox()->setChecked(false);
    f.settle();
    EXPECT_FALSE(keeperTile->willMove());
    EXPECT_FALSE(page.model().included().contains(exact.id));

    // The ranking folds out with one star.
    EXPECT_FALSE(card->scoresShown());
    card->toggleScores();
    EXPECT_TRUE(card->scoresShown());
    const auto lines = card->scoreLines();
    ASSERT_EQ(lines.size(), 2);
    // The star marks the suggested file and stays with it, although the user has chosen second.txt
    // by now.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\u2605 first.txt: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  second.txt: ")));

    GroupCard* similarCard = page.card(similar.id);
    ASSERT_NE(similarCard, nullptr);
    EXPECT_EQ(similarCard->headerText(), QStringLiteral("2 copies | Not identical, difference up to 4/64"));
    // A similar group starts out excluded, unlike the identical one above, because its files are
    // not the same.
    EXPECT_FALSE(similarCard->includeBox()->isChecked());
}

TEST(DuplicatesPage, TheSheetListsEveryPathAndOnlyItsButtonsAct) {
    PageFixture f;
    // a2 belongs to both groups. Group a keeps a1 and would move a2, but group b keeps a2 and
    // moves b2. Being a keeper anywhere wins, so a2 stays and b2 is the only file that moves.
    const auto a = exactGroup({dupFile("/p/a1", 5), dupFile("/p/a2", 5)});
    const auto b = similarGroup({dupFile("/p/a2", 5, 2), dupFile("/p/b2", 5, 1)});
    f.engine->report.exactGroups = {a};
    f.engine->report.similarGroups = {b};
    auto& page = f.open();
    f.scan();
    page.model().setKeeper(a.id, "/p/a1");
    page.model().setKeeper(b.id, "/p/a2");
    // Similar groups are left out until included, and without this line the plan would have no
    // similar group to warn about.
    page.model().setIncluded(b, true);
    page.actionBar()->moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    auto* sheet = page.sheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Move 1 file to the Trash?"));
    ASSERT_NE(sheet->warning(), nullptr) << "a similar group is planned";
    EXPECT_EQ(sheet->paths()->toPlainText(),
              QStringLiteral("KEPT (2)\n/p/a1\n/p/a2\n\nMOVED TO TRASH (1)\n/p/b2\n\nSTAYING (chosen as keeper in "
                             "another group)\n/p/a2"));
    EXPECT_TRUE(sheet->paths()->isReadOnly());
    // Return must not confirm by accident, since the sheet is about to move files. Escape below
    // does cancel, and no plan has reached the engine.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(page.model().pending()) << "Return presses neither button";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !page.model().pending(); }));
    EXPECT_FALSE(f.engine->lastPlan);

    page.actionBar()->moveButton()->click();
    // This is a new sheet. The pointer taken from the first one is not used again; the page is
    // asked each time.
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    const auto* confirm = qobject_cast<design::OrvelButton*>(page.sheet()->confirmButton());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->style(), design::OrvelButton::Style::destructive);
    page.sheet()->confirmButton()->click();
    // Both conditions are needed: the sheet can close before the cleanup has finished, and
    // lastPlan is read right after.
    ASSERT_TRUE(waitUntil([&] { return page.sheet() == nullptr && !page.model().busy(); }));
    ASSERT_TRUE(f.engine->lastPlan);
    EXPECT_EQ(f.engine->lastPlan->trashPaths(), std::vector<std::string>{"/p/b2"});
    f.settle();
    ASSERT_NE(page.infoNotice(), nullptr);
    // The report narrowed: the similar group lost a file and is gone, and the figures say so.
    const auto tiles = page.findChildren<design::StatTile*>();
    ASSERT_EQ(tiles.size(), 3u);
    // Two groups became one. Group a still has both its files because a2 stayed, while group b is
    // left with a2 alone and one file makes no group.
    EXPECT_EQ(tiles[0]->value(), QStringLiteral("1"));
}

TEST(DuplicatesPage, NoticesAndUndo) {
    PageFixture f;
    // Set before open(), as the button is expected right after loading. The two entries differ in
    // their flag, and the button counts just one of them.
    f.engine->restorable =
        engine::JournalBatch{"B", {}, {{"/a", "/t/a", 1, false, ""}, {"/b", "/t/b", 1, true, ""}}, {}};
    auto& page = f.open();
    EXPECT_TRUE(page.undoButton()->isVisible());
    EXPECT_EQ(page.undoButton()->text(), QStringLiteral("Undo last cleanup (1)"));

    f.engine->report.exactGroups = {exactGroup({dupFile("/p/k", 1), dupFile("/p/x", 1)})};
    f.scan();
    // The engine fails the cleanup with an error, which gives the page its error notice; the undo
    // that follows adds the message beside it.
    f.engine->cleanup = [](const engine::TrashPlan&) -> engine::CleanupResult {
        throw engine::DuplicateCleanupError::journalWriteFailed("Read-only file system");
    };
    page.model().requestTrash();
    page.model().confirm(*page.model().pending());
    ASSERT_TRUE(waitUntil([&] { return !page.model().busy(); }));
    // Nothing can be restored after this, so once the undo is over the button has to disappear.
    f.engine->restorable.reset();
    page.model().undo();
    ASSERT_TRUE(waitUntil([&] { return !page.model().busy(); }));
    f.settle();
    ASSERT_NE(page.errorNotice(), nullptr);
    ASSERT_NE(page.infoNotice(), nullptr);
    EXPECT_LT(page.errorNotice()->y(), page.infoNotice()->y()) << "the error stands above the message";
    EXPECT_FALSE(page.undoButton()->isVisible());
    page.infoNotice()->findChild<QAbstractButton*>(QStringLiteral("dismissMessage"))->click();
    f.settle();
    // The two notices are independent: dismissing the message must leave the error standing.
    EXPECT_EQ(page.infoNotice(), nullptr);
    EXPECT_NE(page.errorNotice(), nullptr);
}

TEST(DuplicatesPage, FitsTheSmallestWindow) {
    PageFixture f;
    std::vector<engine::DuplicateGroup> groups;
    // 300 groups make far more cards than fit in the window, so a list that built them all would
    // exceed the limit of 20 below.
    for (int i = 0; i < 300; ++i)
        groups.push_back(exactGroup(
            {dupFile("/g" + std::to_string(i) + "/a", 100 + i), dupFile("/g" + std::to_string(i) + "/b", 100 + i)}));
    f.engine->report.exactGroups = groups;
    auto& page = f.open({750, 560});
    f.scan();
    EXPECT_LE(page.results()->builtRowCount(), 20) << "cards exist only near the viewport";
    // If the content's smallest width were larger than the window, the cards would be cut off or
    // need scrolling sideways.
    EXPECT_LE(page.scrollArea()->widget()->minimumSizeHint().width(), 750);
    EXPECT_TRUE(page.actionBar()->isVisible());
    EXPECT_GT(page.actionBar()->height(), 0);
    // The bar has to end inside the page even at this height, or the button that moves the files
    // could not be reached.
    EXPECT_LE(page.actionBar()->geometry().bottom(), page.height());
}

} // namespace
} // namespace orvel::app::duplicates
