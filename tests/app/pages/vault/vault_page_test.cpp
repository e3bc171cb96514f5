/*
 * Checks the Vault page's wordings as plain function calls, then runs the real page and its tables
 * over a temporary vault. Tests change the model or press a widget, let the event loop run so that
 * the page catches up, and then read what is shown. Background work needs a wait on the model
 * first, followed by another turn of the event loop. Calls to the desktop end in a recording
 * workspace, whose list of lines is what the tests compare.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include "app/pages/vault/check_results.h"
#include "app/pages/vault/health_tab.h"
#include "app/pages/vault/large_tab.h"
#include "app/pages/vault/vault_page.h"
#include "app/pages/vault/vault_texts.h"
#include "app/shell/workspace.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_segmented.h"
#include "design/plain_text.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "platform/iso_time.h"
#include "support/locale_guard.h"
#include "support_qt/qt_wait.h"
#include "support_qt/text_recorder.h"
#include "vault_fixture.h"

namespace orvel::app {
namespace {

using design::OrvelTone;
using orvel::test::writeFile;
using test::VaultFixture;
using vault::VaultProgress;
using Phase = VaultProgress::Phase;

// Writes each call down as a verb and its argument, so tests can compare text and nothing opens on
// the desktop. The using declaration keeps the base class's other overloads of the reveal call
// visible, which the override would otherwise hide.
class ListWorkspace : public Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList& paths) override { calls << "reveal " + paths.join(","); }
    bool open(const QUrl& url) override {
        calls << "open " + url.toLocalFile();
        return true;
    }
    void copyToClipboard(const QString& text) override { calls << "copy " + text; }
    QStringList calls;
};

// The result is dereferenced unchecked, so the text must be a valid ISO time.
vault::TimePoint at(const char* iso) {
    return *platform::parseIso(iso);
}

TEST(VaultTexts, HeroProgressAndReceiptWordings) {
    // Thousands separators and dates below follow the locale, so "1,234" and "Jan 1, 2025" need
    // this one.
    orvel::test::LocaleGuard english("en_US");
    core::OrganizerSettings none, set;
    set.vaultPath = "/home/u/Vault";
    vault::VaultManifestFile m;
    m.createdAt = at("2025-01-01T10:00:00Z");
    const auto now = at("2025-01-02T10:00:00Z");
    // A baseline exists but no folder is set, and the missing folder wins.
    EXPECT_EQ(VaultTexts::hero(none, m, now).title, "No vault folder set") << "the folder test comes first";
    EXPECT_EQ(VaultTexts::hero(set, std::nullopt, now),
              (VaultTexts::Hero{OrvelTone::neutral, "No baseline yet",
                                "Record what /home/u/Vault looks like now. Later checks compare against it."}));
    // A baseline that was never checked is neither healthy nor a warning.
    EXPECT_EQ(VaultTexts::hero(set, m, now).tone, OrvelTone::info);
    // The platform's medium date and short time, as every page writes a moment.
    EXPECT_TRUE(VaultTexts::hero(set, m, now).detail.startsWith("Baseline from Jan 1, 2025, "))
        << VaultTexts::hero(set, m, now).detail.toStdString();
    // Check time and current time are equal, hence "just now", and the fraction 1.0 reads as 100%.
    // The two findings are not suspicious ones, so the tone stops at a warning.
    m.lastCheck = vault::LastCheckSummary{now, 1.0, 3, 3, 0, 0, 0, 2, 0};
    const auto twoNew = VaultTexts::hero(set, m, now);
    EXPECT_EQ(twoNew.tone, OrvelTone::warn);
    EXPECT_EQ(twoNew.title, "2 issues");
    EXPECT_TRUE(
        twoNew.detail.startsWith(QString::fromUtf8("Last checked just now \u00b7 100% re-read \u00b7 Baseline from ")));
    // A single suspicious file is enough to raise the tone from warning to danger.
    m.lastCheck->suspicious = 1;
    EXPECT_EQ(VaultTexts::hero(set, m, now).tone, OrvelTone::danger);
    m.lastCheck = vault::LastCheckSummary{now, 0.05, 3, 3, 0, 0, 0, 0, 0};
    // No issues reads as healthy even when a sample of 5% was read. The detail line has to carry
    // that share.
    EXPECT_EQ(VaultTexts::hero(set, m, now).title, "Healthy");
    // The leading space keeps a longer number such as 25% from matching.
    EXPECT_TRUE(VaultTexts::hero(set, m, now).detail.contains(" 5% re-read"));

    // Each row pairs a progress state and job with its line. A total of 0 still reads as listing,
    // even in the hashing phase, so no share is worked out without a total. Shares are rounded: 2
    // of 3 gives 67%, 1 of 200 is 0.5% and shows as 1%, and 1,234 of 5,000 is 24.68% and shows as
    // 25%. The job picks the verb, "Checking" or "Reading".
    const struct {
        std::optional<VaultProgress> progress;
        VaultJob job;
        const char* text;
    } lines[] = {
        {std::nullopt, VaultJob::check, "Starting\u2026"},
        {VaultProgress{Phase::listing, 1234, 0, 0, "a"}, VaultJob::baseline, "Listing files\u2026 1,234"},
        {VaultProgress{Phase::hashing, 3, 0, 0, ""}, VaultJob::baseline, "Listing files\u2026 3"},
        {VaultProgress{Phase::hashing, 1, 3, 0, ""}, VaultJob::check, "Checking 1 of 3 files \u00b7 33%"},
        {VaultProgress{Phase::hashing, 2, 3, 0, ""}, VaultJob::baseline, "Reading 2 of 3 files \u00b7 67%"},
        {VaultProgress{Phase::hashing, 1, 200, 0, ""}, VaultJob::check, "Checking 1 of 200 files \u00b7 1%"},
        {VaultProgress{Phase::hashing, 1234, 5000, 0, ""}, VaultJob::check, "Checking 1,234 of 5,000 files \u00b7 25%"},
    };
    for (const auto& l : lines) EXPECT_EQ(VaultTexts::progress(l.progress, l.job), QString::fromUtf8(l.text));

    const std::vector<vault::TrashOutcome> receipt{{"/v/a", "/t/a", std::nullopt},
                                                   {"/v/b", std::nullopt, "Protected location: not touched."}};
    // Counts just the files that were moved: one of the two outcomes carries an error and is named
    // in the message instead.
    EXPECT_EQ(VaultTexts::receiptTitle(receipt), "Moved 1 file to the Trash");
    EXPECT_EQ(VaultTexts::receiptMessage(receipt), "You can put them back from the Trash in your file manager.\n"
                                                   "/v/b: Protected location: not touched.");
    EXPECT_EQ(VaultTexts::receiptTitle({{"/v/b", std::nullopt, "x"}}), "Moved 0 files to the Trash");
    // The values fit 26 pixels a row plus 36 fixed, up to the given maximum: 1 row gives 62, 18
    // rows give 504, and 20 rows would need 556 but stop at 420.
    EXPECT_EQ(VaultTexts::tableHeight(1, 420), 62);
    EXPECT_EQ(VaultTexts::tableHeight(20, 420), 420);
    EXPECT_EQ(VaultTexts::tableHeight(18, 520), 504);
    const auto issue = [](vault::VaultIssueKind kind) { return vault::VaultIssue{kind, "", "", ""}; };
    // Suspicious ranks above missing, and missing above unreadable. The issue table relies on this
    // order to put the worst finding first.
    EXPECT_GT(VaultTexts::severity(issue(vault::VaultIssueKind::suspicious)),
              VaultTexts::severity(issue(vault::VaultIssueKind::missing)));
    EXPECT_GT(VaultTexts::severity(issue(vault::VaultIssueKind::missing)),
              VaultTexts::severity(issue(vault::VaultIssueKind::unreadable)));
    EXPECT_EQ(VaultTexts::severity(issue(vault::VaultIssueKind::added)), 0);
}

TEST(VaultPage, HeaderFollowsTheTabAndTheJobAndCtrlRRunsOnlyWhatIsEnabled) {
    VaultFixture f;
    f.settings.vaultPath.reset();
    ListWorkspace workspace;
    VaultPage page(f.model(), workspace, nullptr);
    page.resize(960, 640);
    // A widget reports itself visible only once its window is shown, so the visibility checks
    // below depend on this.
    page.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.createButton()->isVisible());
    EXPECT_FALSE(page.createButton()->isEnabled()) << "no vault folder";
    EXPECT_FALSE(page.checkButton()->isVisible());
    EXPECT_FALSE(page.cancelButton()->isVisible());
    // The primary action must respect the disabled button. If it went straight to the model, the
    // shortcut could do what the button refuses.
    page.runPrimary();
    EXPECT_EQ(page.model().job(), VaultJob::none);
    EXPECT_TRUE(page.health()->openSettings()->isVisible());
    EXPECT_EQ(page.health()->heroTitle()->text(), "No vault folder set");

    page.model().setTab(VaultTab::large);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.findButton()->isVisible());
    EXPECT_FALSE(page.findButton()->isEnabled()) << "no folder to look in";
    EXPECT_TRUE(page.large()->empty(2)->isVisible()) << "Choose a folder";
}

TEST(VaultPage, TryAgainChecksOnHealthAndFindsOnLargeFiles) {
    VaultFixture f;
    // 64 MiB keeps the jobs running long enough to look at the page while they work.
    writeFile(f.vault + "/a.txt", std::string(64 * 1048576, 'a'));
    ListWorkspace workspace;
    VaultPage page(f.model(), workspace, nullptr);
    page.show();
    QCoreApplication::processEvents();
    // No baseline yet: no size to tell, rather than a size of nothing.
    EXPECT_EQ(page.health()->tile(1)->value(), QStringLiteral("None yet"));
    EXPECT_EQ(page.health()->tile(1)->detail(), QStringLiteral("No baseline yet"));
    page.model().createBaseline();
    // A single turn of the event loop, not a wait: the page must show the running job before it
    // ends.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.cancelButton()->isVisible());
    EXPECT_FALSE(page.createButton()->isEnabled());
    VaultFixture::idle(page.model());
    QCoreApplication::processEvents();
    // Once a baseline exists, the header offers a check in place of creating one.
    EXPECT_TRUE(page.checkButton()->isVisible());
    // 64 MiB is 67,108,864 bytes, shown in decimal megabytes.
    EXPECT_EQ(page.health()->tile(1)->value(), QStringLiteral("67.1 MB"));

    page.model().setCheckMode(CheckMode::full);
    // The same call that did nothing without a folder now starts a check, because the button it
    // stands for is enabled.
    page.runPrimary();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.checkButton()->text(), QString::fromUtf8("Checking\u2026"));
    EXPECT_FALSE(page.checkButton()->isEnabled());
    EXPECT_TRUE(page.health()->progressBlock()->isVisible());
    // The mode is locked while a check runs.
    EXPECT_FALSE(page.health()->checkModeControl()->isEnabled());
    page.model().cancel();
    VaultFixture::idle(page.model());
    QCoreApplication::processEvents();
    // The cancelled check leaves a message, which the page shows as a notice.
    EXPECT_TRUE(page.health()->messageNotice()->isVisible());

    // An error from anything: "Try again" on the health tab starts a check.
    f.settings.vaultPath.reset();
    // The second page loads the baseline saved by the first. Creating one fails for lack of a
    // folder and raises the error, while a check can still start because a baseline is there.
    VaultPage other(f.model(), workspace, nullptr);
    other.show();
    other.model().createBaseline();
    QCoreApplication::processEvents();
    ASSERT_TRUE(other.errorNotice()->isVisible());
    auto buttons = other.errorNotice()->findChildren<design::OrvelButton*>();
    // With exactly one button in the notice, the click below is sure to reach "Try again".
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    EXPECT_EQ(other.model().job(), VaultJob::check);
    // Lets the check finish before the fixture and its folder go away.
    VaultFixture::idle(other.model());
}

TEST(VaultPage, TheTrashSheetShowsTheExactFilesAndTheReceiptTheOutcome) {
    VaultFixture f;
    writeFile(f.vault + "/big.bin", std::string(3000, 'x'));
    writeFile(f.vault + "/refuse.bin", std::string(2000, 'x'));
    ListWorkspace workspace;
    VaultPage page(f.model(), workspace, nullptr);
    page.show();
    page.model().setTab(VaultTab::large);
    // Finding large files needs no baseline, so none is created here.
    page.model().scan();
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !page.model().scanning(); }));
    QCoreApplication::processEvents();
    LargeTab* tab = page.large();
    EXPECT_TRUE(tab->tableCard()->isVisible());
    // Every name has a file icon, also where no icon theme is installed.
    const QModelIndex name = tab->table()->model()->index(0, LargeFilesModel::name);
    EXPECT_FALSE(qvariant_cast<QIcon>(name.data(Qt::DecorationRole)).isNull());
    EXPECT_EQ(tab->selectionText()->text(), "Select files to act on them. Ctrl-click or Shift-click selects several.");
    EXPECT_FALSE(tab->trashButton()->isEnabled());
    // Without a selection the reveal button is hidden, while the Trash button stays in view but
    // disabled.
    EXPECT_FALSE(tab->revealButton()->isVisible());

    tab->table()->selectAll();
    QCoreApplication::processEvents();
    // Selecting rows in the table must reach the model, since the Trash request is built from the
    // model's selection.
    EXPECT_EQ(page.model().selected().size(), 2u);
    // 3000 and 2000 bytes, summed over the selected files.
    EXPECT_EQ(tab->selectionText()->text(), QString::fromUtf8("2 files selected \u00b7 5 KB"));
    tab->trashButton()->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.sheet());
    EXPECT_EQ(page.sheet()->heading(), "Move 2 files to the Trash?");
    // Return is a habitual key, so for a destructive step it must leave the request pending.
    // Confirming takes a press of the button itself.
    QTest::keyClick(page.sheet(), Qt::Key_Return);
    EXPECT_TRUE(page.model().pendingTrash()) << "Return does not confirm";
    EXPECT_EQ(page.sheet()->confirmButton()->style(), design::OrvelButton::Style::destructive);
    page.sheet()->confirmButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.model().pendingTrash());
    EXPECT_FALSE(page.sheet());
    // The sheet closes at once but the outcome arrives later, so the receipt is waited for.
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return tab->receipt()->isVisible(); }));
    // Both files were attempted. The recording Trash notes a path before it refuses it.
    EXPECT_EQ(f.trash->moved.size(), 2u);

    // The refused file is still listed, so it can be requested again.
    page.model().setSelected({f.vault + "/refuse.bin"});
    page.model().requestTrash();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.sheet());
    EXPECT_EQ(page.sheet()->heading(), "Move 1 file to the Trash?");
    // Escape withdraws the request from the model as well as closing the sheet.
    QTest::keyClick(page.sheet(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.model().pendingTrash());
}

// A baseline of two files, then an edit, a removal and a new file, and a full
// check: the table of the three findings.
IssueTable* checkedEditGoneAndNew(VaultFixture& f, VaultPage& page) {
    writeFile(f.vault + "/edited.txt", "e");
    writeFile(f.vault + "/gone.txt", "g");
    page.model().createBaseline();
    // The baseline must be complete before the files change, or it could record the new state and
    // the check would find nothing.
    VaultFixture::idle(page.model());
    // The size grows from 1 to 6 bytes, which makes this an ordinary edit rather than a suspicious
    // change.
    writeFile(f.vault + "/edited.txt", "edited");
    ::unlink((f.vault + "/gone.txt").c_str());
    writeFile(f.vault + "/new.txt", "n");
    page.model().setCheckMode(CheckMode::full);
    page.model().check();
    VaultFixture::idle(page.model());
    // The page fills its table from the finished report in the event loop, so the rows are not
    // there until this has run.
    QCoreApplication::processEvents();
    // The table belongs to the page, so the pointer is good for as long as the page lives.
    return page.health()->results()->table();
}

TEST(IssueTable, TheMenuOffersWhatThePickedIssuesAllow) {
    VaultFixture f;
    ListWorkspace workspace;
    VaultPage page(f.model(), workspace, nullptr);
    IssueTable* table = checkedEditGoneAndNew(f, page);
    ASSERT_EQ(table->issueModel()->rowCount(), 3);
    // The menu tests below name issues by id, but rows are sorted by severity: missing, edited,
    // new.
    EXPECT_EQ(table->issueModel()->issueAt(0).kind, vault::VaultIssueKind::missing) << "highest severity first";

    // Flattens a menu to text, with "-" for a separator and " (off)" after a disabled entry, so
    // one comparison covers order, wording and state.
    const auto labels = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-")
                                          : action->text() + (action->isEnabled() ? "" : " (off)"));
        return out;
    };
    // An id is the kind, a colon and the path inside the vault. One edited file among the picked
    // issues is enough to offer accepting, and two paths turn the copy entry plural.
    EXPECT_EQ(labels(table->menuFor({"edited:edited.txt", "new:new.txt"})),
              (QStringList{"Show in Folder", "Copy Paths", "-", "Accept Change"}));
    // A missing file has nothing to show in a folder, but its path can still be copied.
    EXPECT_EQ(labels(table->menuFor({"missing:gone.txt"})), (QStringList{"Show in Folder (off)", "Copy Path"}));
    EXPECT_EQ(labels(table->menuFor({})), (QStringList{"Show in Folder (off)", "Copy Path"}));
    // Entry 1 is the copy action. It takes missing files too and joins the full paths with line
    // breaks.
    table->menuFor({"edited:edited.txt", "missing:gone.txt"})->actions()[1]->trigger();
    EXPECT_EQ(workspace.calls.back(),
              QString::fromStdString("copy " + f.vault + "/edited.txt\n" + f.vault + "/gone.txt"));
    // Revealing drops the missing file and passes on the one that exists.
    table->revealIds({"missing:gone.txt", "new:new.txt"});
    EXPECT_EQ(workspace.calls.back(), QString::fromStdString("reveal " + f.vault + "/new.txt"));
}

// An explanation longer than its cell ends after a whole word, with an ellipsis;
// the tooltip keeps it whole.
TEST(IssueTable, ExplanationsAreShortenedAfterAWholeWord) {
    VaultFixture f;
    ListWorkspace workspace;
    VaultPage page(f.model(), workspace, nullptr);
    IssueTable* table = checkedEditGoneAndNew(f, page);
    // Counts the rows visited, because the loop would pass without checking anything if the table
    // were empty.
    int rows = 0;
    for (int row = 0; row < table->issueModel()->rowCount(); ++row, ++rows) {
        const QModelIndex what = table->model()->index(row, IssueTableModel::what);
        const QString whole = what.data().toString();
        // Every explanation is longer than the widest of these cells, so an ellipsis is expected
        // at each width.
        for (const int width : {180, 320, 400}) {
            const QString shown = orvel::test::qt::paintedText(table, what, QSize(width, 26));
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << width << ": " << shown.toStdString();
            // Takes off the ellipsis, leaving the part that must match the start of the full text.
            const QString kept = shown.chopped(1);
            EXPECT_TRUE(whole.startsWith(kept)) << shown.toStdString();
            // The first character that was cut away. If it is a letter, the cut fell inside a
            // word.
            const QChar next = whole.at(kept.size());
            EXPECT_TRUE(next.isSpace() || next.isPunct()) << "cut inside a word: " << shown.toStdString();
        }
        EXPECT_EQ(what.data(Qt::ToolTipRole).toString(), design::plainToolTip(whole));
    }
    EXPECT_EQ(rows, 3);
}

// Each painted button of the actions cell has its own tooltip and accessible
// name, and assistive technology presses the one it names.
TEST(IssueTable, EachActionButtonHasItsOwnTipAndName) {
    VaultFixture f;
    ListWorkspace workspace;
    VaultPage page(f.model(), workspace, nullptr);
    // The buttons are painted rather than being widgets, so their rectangles and tooltips need a
    // table that is laid out and shown.
    page.resize(1000, 900);
    page.show();
    IssueTable* table = checkedEditGoneAndNew(f, page);
    ASSERT_EQ(table->issueModel()->rowCount(), 3);
    const auto names = [&](int row) {
        QStringList out;
        for (const auto& control : table->rowControls(row)) out << control.name + " | " + control.tip;
        return out;
    };
    const QString acceptTip = QString::fromUtf8(IssueTable::acceptTip);
    // Rows by severity: missing, edited, new.
    EXPECT_EQ(names(0), QStringList{});
    EXPECT_EQ(names(1),
              (QStringList{"Accept edited.txt | " + acceptTip, "Show edited.txt in Folder | Show in Folder"}));
    // A new file can be shown but has no accept button of its own in the row.
    EXPECT_EQ(names(2), QStringList{"Show new.txt in Folder | Show in Folder"});

    // Sends a tooltip request for a point in the table and returns the text shown, or an empty
    // string. Tooltips are shared by the whole application, so the last one has to be gone first
    // or its text would be read as the answer.
    const auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        EXPECT_TRUE(orvel::test::qt::waitUntil([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const auto controls = table->rowControls(1);
    EXPECT_EQ(tipAt(controls[0].rect.center()), design::plainToolTip(acceptTip));
    EXPECT_EQ(tipAt(controls[1].rect.center()), design::plainToolTip(QStringLiteral("Show in Folder")));
    const QRect cell = table->visualRect(table->issueModel()->index(1, IssueTableModel::actions));
    // Two pixels from the cell's right edge lies outside both buttons. The cell itself has no
    // tooltip to fall back on.
    EXPECT_EQ(tipAt(QPoint(cell.right() - 2, cell.center().y())), QString()) << "beside the buttons";
    // The file cell shows its full path as the tooltip.
    EXPECT_EQ(tipAt(table->visualRect(table->issueModel()->index(1, IssueTableModel::file)).center()),
              design::plainToolTip(QString::fromStdString(f.vault + "/edited.txt")));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
    ASSERT_TRUE(list);
    // Assistive technology sees one child for each row, and the row's buttons as children of that
    // row.
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface* row = list->child(1);
    // The row's name joins the kind, the file and the text of column 2, so it can be understood
    // without visiting the cells.
    EXPECT_EQ(row->text(QAccessible::Name),
              "Edited, edited.txt, " + table->issueModel()->index(1, 2).data().toString());
    ASSERT_EQ(row->childCount(), 2);
    EXPECT_EQ(row->child(0)->text(QAccessible::Name), "Accept edited.txt");
    EXPECT_EQ(row->child(1)->role(), QAccessible::Button);
    // Showing comes before accepting, because accepting removes the row that these interfaces
    // describe.
    row->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(workspace.calls.back(), QString::fromStdString("reveal " + f.vault + "/edited.txt"));
    row->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Accepting runs through the model and finishes later. The row count then drops from 3 to 2.
    EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return table->issueModel()->rowCount() == 2; }))
        << "the edit is accepted";
}

TEST(VaultPage, RevealShowsOnlyPathsThatStillExist) {
    VaultFixture f;
    writeFile(f.vault + "/here.txt", "h");
    ListWorkspace workspace;
    revealExisting(workspace, {f.vault + "/gone.txt"});
    // With no existing path left, the workspace is not called at all, rather than with an empty
    // list.
    EXPECT_TRUE(workspace.calls.isEmpty());
    // The remaining paths go out in a single call and keep their order. A folder counts as
    // existing just like a file.
    revealExisting(workspace, {f.vault + "/gone.txt", f.vault + "/here.txt", f.vault});
    EXPECT_EQ(workspace.calls, QStringList{QString::fromStdString("reveal " + f.vault + "/here.txt," + f.vault)});
}

} // namespace
} // namespace orvel::app
