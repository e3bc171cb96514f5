/*
 * Drives a DevicesPage through mouse clicks, key presses and menu actions, with fake iPhone tools
 * and generated backups in a temporary home. The fixture's page is wired to lambdas that read the
 * fixture's members when called, so a test writes its backups and sets the tools flag first, then
 * calls show(), and may change the folder panel's answer later. Discovery, listing, unlocking,
 * verifying and exporting finish some time after they start, so outcomes are checked after
 * settled() or waitUntil, while in-between states are checked before any wait. Results are read
 * from the widgets, the page's store and the recording workspace.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <filesystem>

#include "app/pages/devices/backup_browser.h"
#include "app/pages/devices/device_backup_card.h"
#include "app/pages/devices/device_backup_model.h"
#include "app/pages/devices/devices_page.h"
#include "app/pages/devices/devices_store.h"
#include "app/pages/devices/devices_tables.h"
#include "app/pages/devices/unlock_sheet.h"
#include "app/shell/workspace.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/search_field.h"
#include "design/text_label.h"
#include "device/fake_tools.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "platform/task_pool.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

namespace fs = std::filesystem;
namespace ios = test::ios;
using device::test::Scenario;

// Stands in for the desktop: it keeps what would go to the file manager or the clipboard, so that
// a test can compare it afterwards. URLs are dropped and reported as not opened.
class RecordingWorkspace : public Workspace {
public:
    using Workspace::revealInFileManager;
    // An override hides the other base overloads of its name, so the using-declaration above keeps
    // them callable. One call adds one entry whatever the number of paths, which tells one reveal
    // of two items from two reveals of one.
    void revealInFileManager(const QStringList& paths) override { revealed.push_back(paths); }
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString& text) override { copied.push_back(text); }
    std::vector<QStringList> revealed;
    std::vector<QString> copied;
};

// Owns what the page borrows. The lambdas below capture this, so the fixture must stay where it
// was built and outlive the page and its model.
struct PageFixture {
    test::TempHome home;
    RecordingWorkspace workspace;
    // Built from home, which therefore has to be declared above it: members are initialised in
    // declaration order. The history store below depends on home in the same way.
    platform::UserDefaults defaults{home.path("defaults.json")};
    std::shared_ptr<device::BackupHistoryStore> history =
        std::make_shared<device::BackupHistoryStore>(home.path("history.json"));
    // What the folder panel returns. Left empty, it acts as a panel the user cancelled.
    std::optional<QString> panelAnswer;
    std::vector<FilePanels::FolderRequest> requests;
    std::unique_ptr<DevicesPage> page;
    // Read each time the model locates the tools, so a test that wants a page without tools clears
    // it before show().
    bool withTools = true;

    std::string vaultBackups() const { return home.path("Vault/Device Backups"); }

    // Builds a real model around fake surroundings: a fake tool location, a vault in the temporary
    // home, and a history the fixture can still reach because the pointer is shared.
    DeviceBackupModel* makeModel(QObject* parent) {
        DeviceBackupModel::Locate locate = [this] {
            device::ToolStatus status;
            status.available = withTools;
            if (withTools) status.location = device::test::fakeLocation();
            status.message = withTools ? "iPhone tools found." : "The iPhone tools are not installed.";
            return status;
        };
        DeviceBackupModel::DependencyFactory deps = [this](device::BackupDependencies::LauncherProvider provider) {
            device::BackupDependencies d;
            d.launcher = std::move(provider);
            d.history = history;
            d.verify = {};
            d.activity = [](const activity::NewActivity&) {};
            // Reports 2^50 bytes free for any path, so the free space of the machine running the
            // tests plays no part. The int64_t is needed because shifting a 32-bit int by 50 is
            // undefined.
            d.freeBytes = [](const std::string&) { return int64_t{1} << 50; };
            return d;
        };
        return new DeviceBackupModel(
            std::move(locate), nullptr, [this] { return std::optional(vaultBackups()); }, defaults, history, deps, {},
            parent);
    }

    // Builds and shows the page. Showing matters: isVisible() stays false for a child of a window
    // that is not shown, so the visibility checks would fail without it. Backups a test wants in
    // the first discovery must be on disk before this call.
    DevicesPage& show() {
        FilePanels panels;
        // Answers at once instead of opening a dialog that would block the test. The answer is
        // read at call time, so it can be set between show() and the click that needs it.
        panels.chooseFolderFor = [this](const FilePanels::FolderRequest& request) {
            requests.push_back(request);
            return panelAnswer;
        };
        page = std::make_unique<DevicesPage>(workspace, panels, [this](QObject* parent) { return makeModel(parent); });
        page->resize(1100, 1400);
        page->show();
        return *page;
    }
    // The page goes first, so that it starts no more work, and then both pools are drained.
    // Members are destroyed after this body ends, so tasks still running find home and history in
    // place.
    ~PageFixture() {
        page.reset();
        orvel::platform::WorkerPool::shared().waitForIdle();
        DevicesStore::sizePool()->waitForIdle();
    }
};

// Searches all descendants by object name and type. The result is null when nothing matches, so
// callers that use it directly rely on the widget being there.
template <class T>
T* child(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// Takes null as not visible, so a check passes both for a hidden widget and for one that was never
// built.
bool visible(QWidget* w) {
    return w && w->isVisible();
}

// Returns at once when nothing is running, so it has to follow the call that starts the work. It
// knows nothing of backup sizes or of a backup being opened; those need a wait of their own. A
// failed assertion leaves this helper but not the test that called it.
void settled(DevicesStore& store) {
    ASSERT_TRUE(test::qt::waitUntil([&] {
        return !store.discovering() && !store.listing() && !store.unlocking() && !store.verifying() &&
               !store.exporting();
    })) << "the store never settled";
}

// One long session in which each stage uses what the stage before left behind: the finished backup
// is what the rescan finds, and the opened backup is what gets searched, exported and verified.
TEST(DevicesPage, ANewUserBacksUpFindsOpensExportsVerifiesAndCloses) {
    PageFixture f;
    // Lies outside the vault folder, so the first discovery does not list it and the page starts
    // empty.
    const std::string templateFolder = f.home.path("template");
    ios::buildBackup(
        templateFolder,
        {{.domain = "CameraRollDomain", .relativePath = "Media/DCIM/100APPLE/IMG_0001.JPG", .content = "jpeg one"},
         {.domain = "CameraRollDomain", .relativePath = "Media/DCIM/100APPLE/IMG_0002.JPG", .content = "jpeg two"},
         {.relativePath = "Documents/notes.txt", .content = "text"}});
    // Both scenarios are named locals so that they last to the end of the test; a temporary would
    // be gone after its own statement.
    Scenario backupScenario("ORVEL_FAKE_BACKUP_SCENARIO", "complete");
    Scenario backupTemplate("ORVEL_FAKE_BACKUP_TEMPLATE", templateFolder);
    auto& page = f.show();
    auto& store = page.store();

    // First appearance: a discovery, then the empty state and no count.
    EXPECT_TRUE(store.discovering() || store.discovered());
    settled(store);
    EXPECT_TRUE(visible(child<QWidget>(page, "emptyBackups")));
    EXPECT_FALSE(visible(page.backupsTable()));
    EXPECT_FALSE(visible(page.historyTable()));

    // The card polls the fake tools: a paired iPhone that can be backed up.
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.device().snapshot().state == device::DeviceState::paired; },
                                    std::chrono::seconds(30)));
    // At this instant the card may be waiting for its next poll or may be in the middle of a
    // check, so either one counts.
    EXPECT_EQ(page.card()->pollTimer().isActive() || page.device().checking(), true);
    auto* start = child<design::OrvelButton>(page, "startBackup");
    // Looks the button up again on every try, so that a button replaced in the meantime is not
    // used through an old pointer.
    ASSERT_TRUE(test::qt::waitUntil([&] {
        start = child<design::OrvelButton>(page, "startBackup");
        return start && start->isEnabled();
    })) << "Back up now never became possible";
    EXPECT_EQ(start->text(), "Back up now");
    QTest::mouseClick(start, Qt::LeftButton);
    // Not running is also true before the backup has begun, so the history entry is what proves
    // that one has ended.
    ASSERT_TRUE(test::qt::waitUntil([&] { return !page.device().history().empty() && !page.device().running(); },
                                    std::chrono::seconds(30)))
        << "the backup never finished";
    ASSERT_TRUE(test::qt::waitUntil([&] { return visible(page.historyTable()); }));
    EXPECT_EQ(page.historyTable()->historyModel()->rowCount(), 1);
    EXPECT_EQ(page.historyTable()->height(), 68);
    EXPECT_EQ(page.historyTable()->historyModel()->index(0, HistoryTableModel::status).data().toString(), "Complete");

    // Rescan finds the new backup in the folder Orvel wrote it to.
    page.rescan();
    // Checked before any wait, while the discovery is still under way. Once it has settled, the
    // button is enabled again.
    EXPECT_FALSE(page.rescanButton()->isEnabled());
    settled(store);
    ASSERT_EQ(page.backupsTable()->backupsModel()->rowCount(), 1);
    EXPECT_TRUE(page.rescanButton()->isEnabled());
    EXPECT_EQ(page.backupsTable()->height(), 68);
    // Sizes are measured on a separate pool after the discovery, and settled() does not cover
    // them.
    ASSERT_TRUE(test::qt::waitUntil([&] { return store.sizes().size() == 1; }));

    // Open it, pick a category, search, choose two files and export them.
    page.backupsTable()->selectRow(0);
    page.backupsTable()->openSelection();
    // No flag in settled() stands for opening, so the browser has to exist first; the next call
    // then waits for its first listing.
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.browser() != nullptr; }));
    settled(store);
    auto* browser = page.browser();
    EXPECT_FALSE(page.backupsTable()->isVisibleTo(&page));
    EXPECT_EQ(child<design::TextLabel>(*browser, "fileCount")->text(), "3 files");
    QTest::mouseClick(child<QAbstractButton>(*browser, "category-photos"), Qt::LeftButton);
    settled(store);
    // The category leaves out notes.txt, so the three files become two. Both remaining names
    // contain "IMG", so the search further down keeps the total at 2.
    EXPECT_EQ(store.total(), 2);
    auto* exportAll = child<design::OrvelButton>(*browser, "exportAll");
    ASSERT_TRUE(visible(exportAll));
    EXPECT_EQ(exportAll->text(), "Export all Photos (2)\u2026");
    QTest::keyClicks(browser->searchField()->lineEdit(), "IMG");
    QTest::keyClick(browser->searchField()->lineEdit(), Qt::Key_Return);
    settled(store);
    EXPECT_EQ(store.total(), 2);
    browser->fileTable()->selectAll();
    EXPECT_EQ(store.selection().size(), 2u);
    EXPECT_EQ(child<design::OrvelButton>(*browser, "exportSelected")->text(), "Export 2 files\u2026");
    const std::string out = f.home.path("Exported");
    fs::create_directories(out);
    // Must be set before the click, because the panel gives its answer while the click is being
    // handled.
    f.panelAnswer = QString::fromStdString(out);
    QTest::mouseClick(child<design::OrvelButton>(*browser, "exportSelected"), Qt::LeftButton);
    settled(store);
    auto* notice = child<design::Notice>(*browser, "exportNotice");
    ASSERT_TRUE(visible(notice));
    EXPECT_EQ(store.exportMessage(), "Exported 2 files to " + out + ".");

    // Copy Path names the clicked rows only.
    std::unique_ptr<QMenu> menu(browser->menuFor({0}));
    // menuFor hands over a menu the caller has to delete. It is asked for with row 0 alone while
    // two rows are selected, so the export entry still counts the selection of two.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Export 2 files\u2026");
    menu->actions()[1]->trigger();
    ASSERT_EQ(f.workspace.copied.size(), 1u);
    EXPECT_EQ(f.workspace.copied[0], "CameraRollDomain/Media/DCIM/100APPLE/IMG_0001.JPG");

    // Verify, then Close.
    QTest::mouseClick(child<design::OrvelButton>(*browser, "verify"), Qt::LeftButton);
    settled(store);
    // The report is a widget that may appear after the store has finished, so it gets its own
    // wait.
    ASSERT_TRUE(test::qt::waitUntil([&] { return child<design::Notice>(*browser, "verifyReport") != nullptr; }));
    QTest::mouseClick(child<design::OrvelButton>(*browser, "closeBackup"), Qt::LeftButton);
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.browser() == nullptr; }));
    EXPECT_TRUE(visible(page.backupsTable()));
}

// Takes one encrypted backup through an empty, a wrong and a right password, then dismisses the
// sheet that verifying puts up, once with Escape and once from code.
TEST(DevicesPage, AnEncryptedBackupAsksThroughTheSheetAndKeepsNoPassword) {
    PageFixture f;
    f.withTools = false;
    ios::FixtureOptions options;
    options.encrypted = true;
    // Looks like markup on purpose: the model has to give the name back character for character.
    options.deviceName = "<b>Bold</b> <img src=x>";
    ios::buildBackup(f.vaultBackups() + "/locked", {{.relativePath = "<i>name</i>.txt", .content = "x"}}, options);
    auto& page = f.show();
    auto& store = page.store();
    settled(store);
    ASSERT_EQ(page.backupsTable()->backupsModel()->rowCount(), 1);
    auto* model = page.backupsTable()->backupsModel();
    EXPECT_EQ(model->index(0, BackupsTableModel::device).data().toString(), "<b>Bold</b> <img src=x>");
    EXPECT_EQ(model->index(0, BackupsTableModel::action).data().toString(), "Unlock\u2026");

    page.backupsTable()->selectRow(0);
    page.backupsTable()->openSelection();
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.unlockSheet() != nullptr; }));
    auto* sheet = page.unlockSheet();
    auto* submit = child<design::OrvelButton>(*sheet, "submit");
    EXPECT_FALSE(submit->isEnabled()) << "an empty password cannot be submitted";
    // Return in the field is a second way to submit that does not pass through the disabled
    // button, so it is tried separately.
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_FALSE(store.unlocking());

    QTest::keyClicks(sheet->field(), "wrong");
    EXPECT_EQ(sheet->field()->echoMode(), QLineEdit::Password);
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // Checked before waiting for the answer, so it is the submit itself that empties the field.
    EXPECT_TRUE(sheet->field()->text().isEmpty()) << "the field empties on submit";
    // Nor does its undo history keep what was typed, even shown in clear.
    sheet->field()->setEchoMode(QLineEdit::Normal);
    // In a password echo mode undo merely clears a QLineEdit, so this check tells something only
    // with the echo mode set to Normal.
    sheet->field()->undo();
    EXPECT_TRUE(sheet->field()->text().isEmpty()) << "undo gives nothing back";
    sheet->field()->setEchoMode(QLineEdit::Password);
    EXPECT_EQ(submit->text(), "Checking\u2026");
    settled(store);
    ASSERT_TRUE(visible(child<design::Notice>(*sheet, "unlockError")));
    EXPECT_EQ(store.unlockError(), "That password does not open this backup.");

    // Relies on the field having been emptied: otherwise the text would now be "wrongcorrect
    // horse".
    QTest::keyClicks(sheet->field(), "correct horse");
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.browser() != nullptr; }));
    EXPECT_EQ(page.unlockSheet(), nullptr);
    settled(store);

    // Verify asks again; Escape dismisses and clears the store's sheet state.
    QTest::mouseClick(child<design::OrvelButton>(*page.browser(), "verify"), Qt::LeftButton);
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.unlockSheet() != nullptr; }));
    QTest::keyClicks(page.unlockSheet()->field(), "typed");
    QTest::keyClick(page.unlockSheet()->field(), Qt::Key_Escape);
    EXPECT_FALSE(store.unlockTarget());
    EXPECT_FALSE(store.unlockError());
    EXPECT_FALSE(store.unlocking());

    // Text set from a literal sits in read-only memory: emptying it must not write there.
    QTest::mouseClick(child<design::OrvelButton>(*page.browser(), "verify"), Qt::LeftButton);
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.unlockSheet() != nullptr; }));
    page.unlockSheet()->field()->setText(QStringLiteral("set by code"));
    // Writing into the literal's storage would normally crash, so getting past this call is the
    // real check.
    page.unlockSheet()->reject();
    EXPECT_FALSE(store.unlockTarget());
}

// Lists one backup from the vault and one from a remembered folder, and shows that just the second
// can be taken off the list.
TEST(DevicesPage, AChosenFolderCanBeRemovedFromTheList) {
    PageFixture f;
    f.withTools = false;
    ios::buildBackup(f.vaultBackups() + "/own", {});
    const std::string chosen = f.home.path("Phones/00008101-AAAA");
    ios::buildBackup(chosen, {});
    // Goes into UserDefaults::standard(), not the fixture's defaults member, which feeds the
    // device model alone. It names the parent folder, not the backup inside it, and must be set
    // before show().
    platform::UserDefaults::standard().set(DevicesStore::rememberedFoldersKey,
                                           nlohmann::json::array({f.home.path("Phones")}));
    auto& page = f.show();
    settled(page.store());
    auto* table = page.backupsTable();
    ASSERT_EQ(table->backupsModel()->rowCount(), 2);
    // Finds a row by path, so the test does not depend on the order of the two. The fixed bound of
    // 2 is backed by the row count asserted above.
    auto rowOf = [&](const std::string& path) {
        for (int r = 0; r < 2; ++r)
            if (table->backupsModel()->rows()[static_cast<size_t>(r)].info.path == path) return r;
        return -1;
    };
    std::unique_ptr<QMenu> own(table->menuFor({rowOf(f.vaultBackups() + "/own")}));
    for (auto* action : own->actions()) EXPECT_NE(action->text(), "Remove from List");
    std::unique_ptr<QMenu> menu(table->menuFor({rowOf(chosen)}));
    ASSERT_EQ(menu->actions().back()->text(), "Remove from List");
    menu->actions().back()->trigger();
    // Gives updates still in the event queue a turn before the rows are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(table->backupsModel()->rowCount(), 1);
    // The menu belonged to the backup inside Phones, yet the remembered parent folder is what gets
    // forgotten.
    EXPECT_TRUE(DevicesStore::rememberedFolders().empty());
}

// Uses a dated, an undated and an old-format backup to check the order of rows, which menu entries
// appear for one row or several, and which requests to open are refused.
TEST(DevicesPage, TablesMenusAndPrimaryActions) {
    PageFixture f;
    f.withTools = false;
    ios::FixtureOptions dated;
    dated.date2001 = 700'000'000;
    ios::buildBackup(f.vaultBackups() + "/a", {}, dated);
    ios::FixtureOptions undated;
    undated.deviceName = "Zed";
    ios::buildBackup(f.vaultBackups() + "/b", {}, undated);
    // Two files holding just "x" are enough for the folder to be listed, with a format other than
    // manifestDb.
    fs::create_directories(f.vaultBackups() + "/legacy");
    test::writeFile(f.vaultBackups() + "/legacy/Manifest.plist", "x");
    test::writeFile(f.vaultBackups() + "/legacy/Manifest.mbdb", "x");
    auto& page = f.show();
    settled(page.store());
    auto* table = page.backupsTable();
    auto* model = table->backupsModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, BackupsTableModel::date).data(Qt::ToolTipRole).toString().isEmpty(), false);
    EXPECT_EQ(model->index(2, BackupsTableModel::date).data().toString(), "Unknown") << "no date comes last";

    // Found by format because its row depends on the sort order. The -1 is caught by the assertion
    // below before it can be used as an index.
    int legacy = -1;
    for (int r = 0; r < 3; ++r)
        if (model->rows()[static_cast<size_t>(r)].info.format != iosbackup::BackupFormat::manifestDb) legacy = r;
    ASSERT_GE(legacy, 0);
    EXPECT_EQ(model->index(legacy, BackupsTableModel::action).data(Qt::ToolTipRole).toString(),
              "This backup format cannot be opened");
    std::unique_ptr<QMenu> one(table->menuFor({legacy}));
    ASSERT_EQ(one->actions().size(), 4); // open, divider, reveal, copy
    EXPECT_FALSE(one->actions()[0]->isEnabled());
    table->selectRow(legacy);
    // Opening without the menu is a separate path and must refuse too: neither a session nor an
    // unlock sheet may result.
    table->openSelection();
    EXPECT_FALSE(page.store().session());
    EXPECT_FALSE(page.store().unlockTarget());

    std::unique_ptr<QMenu> two(table->menuFor({0, 1}));
    // With two rows the open entry and the divider are gone, which leaves reveal at 0 and copy at
    // 1.
    ASSERT_EQ(two->actions().size(), 2);
    two->actions()[0]->trigger();
    two->actions()[1]->trigger();
    ASSERT_EQ(f.workspace.revealed.size(), 1u);
    EXPECT_EQ(f.workspace.revealed[0].size(), 2);
    ASSERT_EQ(f.workspace.copied.size(), 1u);
    EXPECT_EQ(f.workspace.copied[0],
              QString::fromStdString(model->rows()[0].info.path + "\n" + model->rows()[1].info.path));

    // Status does not sort: the order and the indicator stay; Device sorts in code-point order.
    auto* header = table->horizontalHeader();
    const auto firstBefore = model->rows()[0].info.id;
    // Has the effect of a click on the Status header. The indicator must return to Date, the
    // column sorted before, with the first row unchanged.
    header->setSortIndicator(BackupsTableModel::status, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sortIndicatorSection(), BackupsTableModel::date);
    EXPECT_EQ(model->rows()[0].info.id, firstBefore);
    header->setSortIndicator(BackupsTableModel::device, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sortIndicatorSection(), BackupsTableModel::device);
    EXPECT_EQ(model->rows()[0].info.deviceName, "Test iPhone");
    EXPECT_EQ(model->rows()[1].info.deviceName, "Zed");
    // The code points of the first letters are T 84, Z 90 and l 108, so "legacy" comes last.
    // Ignoring case would put it first.
    EXPECT_EQ(model->rows()[2].info.folderName, "legacy") << "upper case sorts before lower case";

    table->selectAll();
    // Some of these rows could be opened singly, so it is the number chosen that stops this.
    table->openSelection(); // more than one chosen: nothing
    EXPECT_FALSE(page.store().session());
}

} // namespace
} // namespace orvel::app
