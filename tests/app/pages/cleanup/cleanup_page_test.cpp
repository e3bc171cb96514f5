/*
 * Drives the clean-up page, its confirm sheet and its result notice as real widgets and checks
 * what they show. The page tests build a model over a made-up home, show the page, click, and call
 * settle() before reading results, because scans and clean-ups end later and replaced widgets are
 * deleted later still. A click on the move or empty button opens a sheet; confirming it starts the
 * run, and the run's outcome becomes the notice. The sheet and notice tests build their input by
 * hand instead. Tests that compare formatted sizes, counts or ages first hold a LocaleGuard for
 * en_US.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/pages/cleanup/category_card.h"
#include "app/pages/cleanup/cleanup_page.h"
#include "app/pages/cleanup/confirm_sheet.h"
#include "app/pages/cleanup/result_notice.h"
#include "cleanup_page_fixture.h"
#include "core/organizer_settings.h"
#include "design/badge.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "support/locale_guard.h"

namespace orvel::app {
namespace {

using namespace cleanup;
using test::cleanup_page::CleanupWorld;

// The badge order is kept, so callers can cut off the leading badges with mid().
QStringList texts(const std::vector<design::Badge*>& badges) {
    QStringList list;
    for (auto* badge : badges) list << badge->text();
    return list;
}

// Builds a candidate without touching the disk. Only the root "trash" gives the trash kind; other
// roots count as caches. So item("trash", "t0") is a 1000-byte trash item at /h/trash/t0. The
// optional fields start empty, and a test that needs an age fills them in.
CleanupCandidate item(const std::string& rootID, const std::string& name, int64_t bytes = 1000) {
    const auto kind = rootID == "trash" ? CleanupKind::trash : CleanupKind::cache;
    return {rootID, rootID, kind, "/h/" + rootID + "/" + name, name, bytes, std::nullopt, false, std::nullopt};
}

// Waits until the model neither scans nor runs a clean-up, then brings the widgets up to date. It
// must not be called while something holds a run back, since it would wait the full 20 seconds and
// fail.
void settle(CleanupPage& page) {
    // ASSERT_TRUE returns from this helper alone: after a time-out the failure is recorded, but
    // the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model().scanning() && !page.model().busy(); }, 20000));
    // What the page posted, and the widgets it replaced, are dealt with now.
    QCoreApplication::processEvents();
    // With no event loop running, processEvents() leaves deferred deletions pending, so they are
    // sent by type. Without this, a later findChildren() could still count widgets that were
    // already given up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A Trash row says when the item went to the Trash; a cache row when it was last used.
TEST(CandidateRow, AgeOfTrashAndCacheItems) {
    test::LocaleGuard english("en_US");
    // One fixed time serves both to build the ages and to judge them, so "19 min." cannot slip to
    // 20 between the two.
    const TimePoint now = Clock::now();
    const auto daysAgo = [&](int days) { return now - std::chrono::hours(24 * days); };
    struct Case {
        const char* root;
        std::optional<TimePoint> modified, deleted;
        const char* text;
    };
    // The first row has both times: changed 19 minutes ago, deleted 3 days ago, and the deletion
    // wins. The second shows that the modification time is no fallback for a Trash item. The last
    // two do the same for a cache item, with and without a time.
    const Case cases[] = {
        {"trash", now - std::chrono::minutes(19), daysAgo(3), "Deleted 3 days ago"},
        {"trash", daysAgo(3), std::nullopt, "Deletion date unknown"},
        {"trash", std::nullopt, now, "Deleted just now"},
        {"user-caches", now - std::chrono::minutes(19), std::nullopt, "Used 19 min. ago"},
        {"user-caches", std::nullopt, std::nullopt, "Age unknown"},
    };
    for (const auto& c : cases) {
        CleanupCandidate candidate = item(c.root, "x");
        candidate.lastModified = c.modified;
        candidate.deletedAt = c.deleted;
        EXPECT_EQ(candidateAge(candidate, now), QString::fromUtf8(c.text)) << c.text;
    }
}

// One page goes through selecting, the dry-run box, a real run and its result. Each step builds on
// the selection left by the one before, so the steps cannot be reordered freely.
TEST(CleanupPage, CardButtonsFollowTheSelectionAndTheRun) {
    test::LocaleGuard english("en_US");
    CleanupWorld world;
    // Four files give three cards: .cache holds two items, mozilla and one, while DerivedData and
    // the npm cache hold one each.
    world.home.file(".cache/mozilla/x", 20'000)
        .file(".cache/one/x", 8'000)
        .file("Library/Developer/Xcode/DerivedData/App-x/y", 4'000)
        .file(".npm/_cacache/index-v5/z", 4'000);
    // Ties the mozilla item to firefox, which makes it the one item in use on the first card.
    world.apps =
        std::make_shared<test::cleanup_page::FakeApps>(std::map<std::string, std::string>{{"mozilla", "firefox"}});
    test::cleanup_page::NullWorkspace workspace;
    CleanupPage page(world.model(), workspace);
    page.resize(1100, 900);
    page.show();
    settle(page);

    // The cards are fetched once and used until the run is under way, so the test also relies on
    // the page keeping its card widgets while the selection changes.
    const auto& cards = page.categoryCards();
    ASSERT_EQ(cards.size(), 3u);
    std::vector<std::string> symbols;
    for (auto* card : cards) symbols.push_back(CategoryCard::symbolFor(card->root().id));
    EXPECT_EQ(symbols, (std::vector<std::string>{"internaldrive", "hammer", "shippingbox"}));
    auto* caches = cards[0];
    // Only the leading badge is compared; others may follow it.
    EXPECT_EQ(texts(caches->badges()).mid(0, 1), QStringList{"1 in use"});
    EXPECT_FALSE(caches->inUseNotice()->isHidden());
    EXPECT_TRUE(cards[1]->inUseNotice()->isHidden());
    EXPECT_FALSE(caches->selectNoneButton()->isEnabled());
    EXPECT_TRUE(caches->selectAllButton()->isEnabled());
    EXPECT_EQ(page.actionText(), "Nothing selected");
    EXPECT_FALSE(page.moveButton()->isEnabled());
    EXPECT_EQ(page.summaryTiles()[1]->detail(), QString("Nothing selected"));

    // Select all takes the item in use as well, hence 2 selected. That item is left out only when
    // the clean-up runs.
    caches->selectAllButton()->click();
    settle(page);
    EXPECT_EQ(texts(caches->badges()).mid(0, 2), (QStringList{"1 in use", "2 selected"}));
    EXPECT_FALSE(caches->selectAllButton()->isEnabled());
    EXPECT_TRUE(caches->selectNoneButton()->isEnabled());
    EXPECT_EQ(texts(cards[1]->badges()).size(), 1) << "other cards are untouched";
    EXPECT_TRUE(page.actionText().startsWith("2 items selected, "));
    EXPECT_TRUE(page.moveButton()->isEnabled());
    EXPECT_EQ(page.summaryTiles()[1]->detail(), QString("2 items"));

    // A row's check box toggles its item alone.
    cards[1]->rows()[0]->checkBox()->click();
    settle(page);
    // Two items from the first card and one from the second make three.
    EXPECT_EQ(page.model().selection().paths().size(), 3u);

    // The box is switched on to see the button text and off again, so the run below really moves
    // items.
    page.dryRunBox()->click();
    settle(page);
    EXPECT_EQ(page.moveButton()->text(), "Move to Trash (dry run)\u2026");
    page.dryRunBox()->click();
    settle(page);

    // While a clean-up runs: Select all and the age button wait, Select none and the rows do not.
    page.moveButton()->click();
    settle(page);
    ASSERT_TRUE(page.sheet());
    EXPECT_TRUE(page.sheet()->skippedNotice());
    // The gate is held before the confirm click. Held afterwards, the run could already be over
    // when the buttons are checked.
    world.gate->hold();
    page.sheet()->confirmButton()->click();
    // settle() would not do here: it waits for the run to end, which the held gate prevents.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model().busy(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.rescanButton()->isEnabled());
    EXPECT_FALSE(page.moveButton()->isEnabled());
    // Nothing on the third card is selected, so it is the run and not the selection that disables
    // its Select all.
    EXPECT_FALSE(cards[2]->selectAllButton()->isEnabled());
    EXPECT_FALSE(cards[2]->olderButton()->isEnabled());
    EXPECT_TRUE(caches->selectNoneButton()->isEnabled());
    EXPECT_TRUE(caches->rows()[0]->checkBox()->isEnabled());
    EXPECT_TRUE(page.dryRunBox()->isEnabled());
    world.gate->release();
    settle(page);
    ASSERT_TRUE(page.resultNotice());
    // Three items were selected and the one in use was skipped, which leaves 2 moved. The skipped
    // item is reported in the notice and leaves the selection too.
    EXPECT_EQ(page.resultNotice()->result().title, "Moved 2 items to the Trash");
    EXPECT_EQ(page.resultNotice()->skipped().size(), 1u);
    EXPECT_TRUE(page.model().selection().paths().empty());
}

TEST(CleanupPage, SkeletonsUntilTheFirstMeasurement) {
    CleanupWorld world;
    test::cleanup_page::NullWorkspace workspace;
    CleanupPage page(CleanupModel::make(world.deps()), workspace);
    // No event has been processed yet, so these checks see the page just as its constructor left
    // it.
    EXPECT_EQ(page.findChildren<design::Skeleton*>().size(), 6);
    EXPECT_EQ(page.summaryTiles()[0]->detail(), QString("Measuring…"));
    EXPECT_TRUE(page.actionBar()->isHidden());
    page.show();
    settle(page);
    EXPECT_TRUE(page.model().loaded());
    // This count depends on settle() having carried out the deferred deletions.
    EXPECT_EQ(page.findChildren<design::Skeleton*>().size(), 0);
    EXPECT_EQ(page.rescanButton()->text(), "Rescan");
}

TEST(CleanupPage, TrashListShowsFiftyRowsAndTheSheetAllItems) {
    test::LocaleGuard english("en_US");
    // Both sides of the limit: 50 items fill the list exactly and need no further line, while 51
    // still show 50 rows plus a line for the one left over.
    for (int count : {50, 51}) {
        CleanupWorld world;
        world.trashItems(count);
        test::cleanup_page::NullWorkspace workspace;
        CleanupPage page(world.model(), workspace);
        page.show();
        settle(page);
        EXPECT_EQ(page.trashRows().size(), 50u);
        QStringList labels;
        for (auto* label : page.trashBody()->findChildren<design::TextLabel*>()) labels << label->text();
        // Comparing with count == 51 checks that the line is there for 51 items and absent for 50.
        EXPECT_EQ(labels.contains("\u2026and 1 more, all listed before you confirm."), count == 51);
        EXPECT_EQ(page.actionBar()->isHidden(), true) << "no cache items, no action bar";
        // A Trash row has no check box, because the Trash is emptied as a whole and not by
        // selection.
        EXPECT_FALSE(page.trashRows()[0]->checkBox());
        page.emptyTrashButton()->click();
        settle(page);
        ASSERT_TRUE(page.sheet());
        // The sheet must get the full list, not the rows on show: for 51 items it holds 51
        // candidates.
        EXPECT_EQ(page.sheet()->action().candidates.size(), static_cast<size_t>(count));
        // Rejecting the sheet must also drop the pending clean-up from the model, or the page
        // would still have one waiting.
        page.sheet()->reject();
        settle(page);
        EXPECT_FALSE(page.model().pending());
    }
}

TEST(ConfirmSheet, ListsEveryPathUpToAThousand) {
    test::LocaleGuard english("en_US");
    PendingCleanup trash{"id", CleanupKind::trash, {}, {}};
    // 1,500 items of 1000 bytes make 1,500,000 bytes, shown as 1.5 MB in decimal units. The list
    // stops at 1,000 lines, so 500 remain for the closing line.
    for (int i = 0; i < 1500; ++i) trash.candidates.push_back(item("trash", "t" + std::to_string(i)));
    ConfirmSheet big(trash, false, {}, {});
    EXPECT_EQ(big.heading(), "Empty the Trash: 1,500 items, 1.5 MB?");
    EXPECT_EQ(big.pathLines().size(), 1000u);
    ASSERT_TRUE(big.moreLine());
    EXPECT_EQ(big.moreLine()->text(), "\u2026and 500 more");
    EXPECT_EQ(big.confirmButton()->text(), "Empty Trash");
    // A removal is confirmed with the destructive look; a dry run removes nothing.
    EXPECT_EQ(big.confirmButton()->style(), design::OrvelButton::Style::destructive);
    EXPECT_EQ(big.total(), "Total 1.5 MB in 1,500 items");

    // The second argument marks a dry run; the same items then get another button text and the
    // plain primary look.
    ConfirmSheet dry(trash, true, {}, {});
    EXPECT_EQ(dry.confirmButton()->text(), "Run dry run");
    EXPECT_EQ(dry.confirmButton()->style(), design::OrvelButton::Style::primary);

    PendingCleanup caches{"id",
                          CleanupKind::cache,
                          {item("derived-data", "A-1"), item("derived-data", "B-2"), item("user-caches", "misc")},
                          {}};
    // Two of the three items are blocked, both by the same app. The heading still counts all
    // three, 3 KB, and the message names the app once.
    caches.blocked = {{caches.candidates[0], "Xcode"}, {caches.candidates[1], "Xcode"}};
    int cancelled = 0, confirmed = 0;
    ConfirmSheet sheet(
        caches, false, [&] { ++cancelled; }, [&] { ++confirmed; });
    EXPECT_EQ(sheet.heading(), "Move 3 items to the Trash, 3 KB?");
    EXPECT_EQ(sheet.confirmButton()->text(), "Move to Trash");
    EXPECT_EQ(sheet.confirmButton()->style(), design::OrvelButton::Style::destructive);
    ASSERT_TRUE(sheet.skippedNotice());
    EXPECT_FALSE(sheet.moreLine());
    // Lines keep the order of the candidates: the first is blocked and struck out, the third is
    // not.
    EXPECT_TRUE(sheet.pathLines()[0]->font().strikeOut());
    EXPECT_FALSE(sheet.pathLines()[2]->font().strikeOut());
    EXPECT_EQ(ConfirmSheet::skippedMessage(caches.blocked), "Xcode is running. Quit it first to include these.");
    // Names are sorted and repeats dropped: B, A, A becomes "A, B", and two names switch the
    // sentence to the plural.
    EXPECT_EQ(ConfirmSheet::skippedMessage({{item("user-caches", "org.b.B"), "B"},
                                            {item("user-caches", "org.a.A"), "A"},
                                            {item("user-caches", "org.a.A.x"), "A"}}),
              "A, B are running. Quit them first to include these.");
    sheet.show();
    // Escape counts as cancelling: one call of the cancel callback and none of the confirm
    // callback.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, 0);
}

TEST(ResultNotice, TilesAndPathsFollowTheReceipt) {
    test::LocaleGuard english("en_US");
    const auto at = Clock::now();
    // The two sizes are the bytes before and after. A dry run changes nothing, so both are 3000,
    // and the first tile shows what would move.
    CacheCleanupOutcome dry{"1",
                            CleanupReceipt::make(CleanupKind::cache, 3000, 3000, 10, 10, {"/a", "/b"}, "m", true, at),
                            "t",
                            {},
                            CacheCleanupOutcome::Tone::info};
    ResultNotice dryNotice(dry, {});
    EXPECT_EQ(ResultNotice::firstLabel(dry.receipt), "Would move");
    EXPECT_EQ(dryNotice.tiles().size(), 3u);
    EXPECT_EQ(dryNotice.tiles()[0]->value(), "3 KB");
    EXPECT_EQ(dryNotice.tiles()[1]->value(), "3 KB");
    EXPECT_EQ(dryNotice.pathsToggle()->text(), "2 paths");
    // The paths stay hidden until the toggle is clicked, and then appear one per line.
    EXPECT_FALSE(dryNotice.showPaths());
    dryNotice.pathsToggle()->click();
    EXPECT_TRUE(dryNotice.showPaths());
    EXPECT_EQ(dryNotice.pathsText()->toPlainText(), "/a\n/b");

    // 5000 bytes before and 2000 after: the first tile shows the difference, 3 KB, and the second
    // the 2 KB still there.
    CacheCleanupOutcome erased{
        "2",
        CleanupReceipt::make(CleanupKind::trash, 5000, 2000, std::nullopt, 10, {"/t"}, "m", false, at),
        "t",
        {"Skipped one", "Skipped two"},
        CacheCleanupOutcome::Tone::warn};
    int dismissed = 0;
    ResultNotice erasedNotice(erased, [&] { ++dismissed; });
    EXPECT_EQ(ResultNotice::firstLabel(erased.receipt), "Erased");
    EXPECT_EQ(erasedNotice.tiles().size(), 2u);
    EXPECT_EQ(erasedNotice.tiles()[0]->value(), "3 KB") << "what left, not what was there";
    EXPECT_EQ(erasedNotice.tiles()[1]->value(), "2 KB");
    EXPECT_EQ(erasedNotice.skipped().size(), 2u);
    EXPECT_EQ(erasedNotice.pathsToggle()->text(), "1 path");
    // Takes the first button found inside the notice as the dismiss button. Another button placed
    // before it would be clicked instead.
    erasedNotice.notice()->findChild<design::OrvelButton*>()->click();
    EXPECT_EQ(dismissed, 1);

    // With no paths there is no toggle at all, rather than one that reads "0 paths".
    CacheCleanupOutcome none{"3",
                             CleanupReceipt::make(CleanupKind::cache, 0, 0, {}, {}, {}, "m", false, at),
                             "t",
                             {},
                             CacheCleanupOutcome::Tone::ok};
    ResultNotice noPaths(none, {});
    EXPECT_EQ(ResultNotice::firstLabel(none.receipt), "Moved to Trash");
    EXPECT_FALSE(noPaths.pathsToggle());
}

} // namespace
} // namespace orvel::app

namespace orvel::app {
namespace {

// XDG_CACHE_HOME naming a folder of the person's own files (here the vault)
// is not taken: the page cleans ~/.cache and says why.
TEST(CleanupPage, ACacheVariableNamingAFolderOfOwnFilesIsNotTaken) {
    test::LocaleGuard english("en_US");
    test::TempHome temp;
    test::FakeHome home(temp);
    home.file("Vault/thesis.odt", 10).file(".cache/app/x", 10);
    core::OrganizerSettings settings;
    settings.vaultPath = temp.home() + "/Vault";
    // The settings must be on disk before system() is called, because the saved vault path is what
    // marks the folder as the person's own.
    settings.save(core::OrganizerSettings::defaultFileURL());
    ::setenv("XDG_CACHE_HOME", (temp.home() + "/Vault").c_str(), 1);
    // The variable is set just for this call, as the cache folder is chosen here and not when the
    // page is built.
    auto deps = CleanupModelDeps::system();
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(deps.allowlist.roots().front().path, temp.home() + "/.cache");
    ASSERT_TRUE(deps.cacheNotice);
    test::cleanup_page::NullWorkspace workspace;
    CleanupPage page(CleanupModel::make(std::move(deps)), workspace);
    // The notice is found by its object name, so renaming it in the page breaks this lookup.
    auto* notice = page.findChild<design::Notice*>(QStringLiteral("cacheNotice"));
    ASSERT_TRUE(notice);
    // The texts of all labels in the notice are collected, so the check does not depend on which
    // label carries the sentence.
    QStringList lines;
    for (auto* label : notice->findChildren<design::TextLabel*>()) lines << label->text();
    EXPECT_TRUE(lines.contains(QString::fromStdString("XDG_CACHE_HOME names " + temp.home() +
                                                      "/Vault, which holds your own files or settings, so Orvel "
                                                      "measures and cleans " +
                                                      temp.home() + "/.cache instead.")))
        << lines.join("|").toStdString();
}

} // namespace
} // namespace orvel::app
