/*
 * Checks the export of messages, notes and other kinds from a phone backup, first through the
 * model and then through its sheet. A fixture writes a small backup into a temporary home, opens
 * it as a session and answers the folder panel from a variable. The usual path is to wait for the
 * counts, which tick the kinds found, choose a folder, start, and wait for the end before reading
 * the summary or error. Counting and exporting run on worker threads, so results are read only
 * after such a wait.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <set>

#include "app/pages/devices/backup_export_model.h"
#include "app/pages/devices/backup_export_sheet.h"
#include "app/shell/workspace.h"
#include "iosbackup/discovery.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/export_fixture.h"
#include "platform/task_pool.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

namespace fs = std::filesystem;
namespace ios = test::ios;
using iosbackup::ExportKind;

// Records the paths that would be revealed and opens nothing, so no file manager starts during a
// test run.
class RecordingWorkspace : public Workspace {
public:
    void revealInFileManager(const QStringList& paths) override {
        for (const QString& path : paths) revealed.push_back(path.toStdString());
    }
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
    std::vector<std::string> revealed;
};

// Owns what the model uses. The panel callback keeps a pointer to this object, so a test declares
// the fixture before the model; it is then destroyed after it.
struct Fixture {
    test::TempHome home;
    RecordingWorkspace workspace;
    // The next answer of the folder panel, read when the panel is shown, so a test can change it
    // between calls. Empty means the user cancelled.
    std::optional<QString> panelAnswer;
    int panelsShown = 0;

    // Writes the files as a backup and opens it. The folder is the same for each call, so a test
    // makes one session per fixture.
    std::shared_ptr<iosbackup::BackupSession> session(const std::vector<ios::FixtureFile>& files) {
        const std::string folder = home.path("backup");
        ios::buildBackup(folder, files);
        return iosbackup::BackupSession::open(
            iosbackup::BackupDiscovery::inspect(folder, iosbackup::BackupRootKind::picked), nullptr);
    }
    FilePanels panels() {
        FilePanels p;
        p.chooseFolderFor = [this](const FilePanels::FolderRequest& request) {
            ++panelsShown;
            EXPECT_EQ(request.message, "Choose a folder for the exported files.");
            EXPECT_EQ(request.acceptLabel, "Choose");
            EXPECT_TRUE(request.canCreate);
            return panelAnswer;
        };
        return p;
    }
    std::shared_ptr<BackupExportModel> model(const std::vector<ios::FixtureFile>& files) {
        return BackupExportModel::make(session(files), panels(), workspace);
    }
};

// Starts the counting and waits for the complete counts. It cannot be used where one kind never
// finishes, since counts() then stays empty.
void loaded(BackupExportModel& model) {
    model.load();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model.counts().has_value(); })) << "the counts never came";
}

// Returns at once if nothing is running, even when a start was refused, so callers check summary()
// or error() afterwards.
void finished(BackupExportModel& model) {
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model.running(); }, std::chrono::seconds(60)))
        << "the export never ended";
}

TEST(BackupExportModel, CountsOnceTicksWhatIsThereAndExports) {
    Fixture f;
    auto model = f.model(ios::fullExportBackup(f.home.path("scratch")));
    // No start is possible before the counts are in, as nothing is ticked and no folder is chosen.
    EXPECT_FALSE(model->canStart());
    loaded(*model);
    EXPECT_EQ(model->counts()->messages, 7);
    EXPECT_EQ(model->counts()->conversations, 2);
    // The backup holds all five kinds, so counting ticks all five.
    EXPECT_EQ(model->selected().size(), 5u);

    model->setSelected(ExportKind::notes, false);
    model->load(); // counted once: the user's choice stays
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selected().count(ExportKind::notes), 0u);
    EXPECT_FALSE(model->canStart()); // no folder yet

    f.panelAnswer = QString::fromStdString(f.home.path("Exports"));
    model->chooseDestination();
    EXPECT_TRUE(model->canStart());
    model->start();
    // running() is already true when start() returns, without an event in between; that is what
    // makes the second start() below harmless.
    EXPECT_TRUE(model->running());
    EXPECT_FALSE(model->canStart());
    model->start(); // ignored while running
    finished(*model);
    ASSERT_TRUE(model->summary());
    // Five kinds were ticked and notes was taken out, which leaves four items.
    EXPECT_EQ(model->summary()->items.size(), 4u);
    EXPECT_FALSE(model->error());
    model->showInFinder();
    ASSERT_EQ(f.workspace.revealed.size(), 1u);
    EXPECT_EQ(f.workspace.revealed[0], model->summary()->outputFolder);
    EXPECT_TRUE(fs::is_directory(model->summary()->outputFolder));
}

TEST(BackupExportModel, NothingToExportFailureRetryAndTheRevealTarget) {
    Fixture f;
    // The only file belongs to no kind that can be exported, so nothing gets ticked.
    auto model = f.model({{.relativePath = "other", .content = "x"}});
    loaded(*model);
    EXPECT_TRUE(model->selected().empty());
    EXPECT_FALSE(model->canStart());

    // A folder inside the backup is refused before anything is made.
    f.panelAnswer = QString::fromStdString(f.home.path("backup/inside"));
    model->chooseDestination();
    // Ticked by hand although the backup has no calls: with nothing ticked the run could not
    // start, and the folder would never be checked.
    model->setSelected(ExportKind::calls, true);
    model->start();
    finished(*model);
    EXPECT_EQ(model->error(), "Exports cannot be written inside the backup folder.");
    EXPECT_FALSE(model->summary());
    EXPECT_FALSE(fs::exists(f.home.path("backup/inside")));

    // Cancelling the panel keeps the folder and the error; choosing clears the error.
    f.panelAnswer.reset();
    model->chooseDestination();
    EXPECT_TRUE(model->error());
    f.panelAnswer = QString::fromStdString(f.home.path("out"));
    model->chooseDestination();
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->canStart());
    // The ticked kind is not in the backup, so the run ends normally with no files written. Its
    // empty run folder is removed, and revealTarget() falls back to the chosen folder.
    model->start();
    finished(*model);
    ASSERT_TRUE(model->summary());
    EXPECT_EQ(model->summary()->filesWritten, 0);
    EXPECT_EQ(model->revealTarget(), f.home.path("out")); // the run folder is gone
}

TEST(BackupExportModel, StopEndsWithACancelledSummary) {
    Fixture f;
    auto model = f.model(ios::fullExportBackup(f.home.path("scratch")));
    loaded(*model);
    f.panelAnswer = QString::fromStdString(f.home.path("out"));
    model->chooseDestination();
    model->stop(); // once stopped, every later start of this model ends before its first kind
    model->start();
    finished(*model);
    ASSERT_TRUE(model->summary());
    EXPECT_TRUE(model->summary()->cancelled);
    EXPECT_TRUE(model->summary()->items.empty());
}

TEST(BackupExportSheet, TextsOfCountsAndResults) {
    using iosbackup::ExportCounts;
    // No counts yet gives a single space, while counts that lack the kind say it is not in the
    // backup. A count of zero is a third case, "0 contacts" below.
    EXPECT_EQ(BackupExportSheet::countText(ExportKind::messages, std::nullopt), " ");
    EXPECT_EQ(BackupExportSheet::countText(ExportKind::notes, ExportCounts{}), "Not in this backup");
    EXPECT_EQ(BackupExportSheet::countText(ExportKind::messages, ExportCounts{.messages = 1, .conversations = 1}),
              "1 message in 1 conversation");
    EXPECT_EQ(BackupExportSheet::countText(ExportKind::messages, ExportCounts{.messages = 1234, .conversations = 56}),
              "1,234 messages in 56 conversations");
    EXPECT_EQ(BackupExportSheet::countText(ExportKind::contacts, ExportCounts{.contacts = 0}), "0 contacts");
    EXPECT_EQ(BackupExportSheet::itemLine({.kind = ExportKind::calendar, .count = 3, .groups = 1}),
              "3 events in 1 calendar");
    EXPECT_EQ(BackupExportSheet::itemLine({.kind = ExportKind::messages, .count = 1, .groups = 1}),
              "1 message, 1 conversation");
    // An error takes the place of the count.
    EXPECT_EQ(BackupExportSheet::itemLine({.kind = ExportKind::calls, .error = "Stopped."}), "Stopped.");
    EXPECT_EQ(BackupExportSheet::itemLine({.kind = ExportKind::notes, .notInBackup = true}), "Not in this backup");
}

TEST(BackupExportSheet, EscapeStopsARunningExportInsteadOfClosing) {
    Fixture f;
    auto model = f.model(ios::fullExportBackup(f.home.path("scratch")));
    int closed = 0;
    BackupExportSheet sheet(model, [&] { ++closed; });
    sheet.show();
    // load() is not called here: showing the sheet is enough to start the counting.
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->counts().has_value(); }));
    auto boxes = sheet.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 5u);
    for (auto* box : boxes) EXPECT_TRUE(box->isChecked());
    // The first box in the sheet belongs to messages; clicking it must reach the model's
    // selection.
    boxes[0]->click();
    EXPECT_EQ(model->selected().count(ExportKind::messages), 0u);

    f.panelAnswer = QString::fromStdString(f.home.path("out"));
    model->chooseDestination();
    // Every worker is held, so the export is still waiting to run when Escape
    // arrives, however fast or loaded the machine.
    // Shared: a holder the busy pool starts only after this test returned must
    // still find the gate, open.
    auto workers = std::make_shared<test::Gate>("the test to free the workers");
    auto& pool = orvel::platform::WorkerPool::shared();
    // One waiting job per worker. A single free worker could pick up the export and finish it
    // before Escape.
    for (size_t i = 0; i < pool.width(); ++i) pool.start([workers] { workers->wait(); });
    model->start();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(model->cancellation().isCancelled());
    EXPECT_EQ(closed, 0);
    // The gate has to open before finished(), or the export would never get a worker and the wait
    // would time out.
    workers->open();
    finished(*model);
    EXPECT_TRUE(model->summary()->cancelled);
    // With no export running, the same key now closes the sheet.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

// A kind can be exported as soon as its own count is in, and closing the
// sheet stops the counting: a hostile database never holds either.
TEST(BackupExportSheet, KindsCountedCanExportAndClosingStopsTheCounting) {
    Fixture f;
    // The view takes the place of the calls table and produces rows 1, 2, 3 and so on without end,
    // so counting it never finishes by itself.
    const std::string runaway = "CREATE VIEW ZCALLRECORD AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                                "FROM n) SELECT i AS ZDATE FROM n;";
    auto model = f.model(
        {{.relativePath = "Library/SMS/sms.db", .content = ios::databaseBytes(f.home.path("sms"), ios::smsSql())},
         {.relativePath = "Library/CallHistoryDB/CallHistory.storedata",
          .content = ios::databaseBytes(f.home.path("calls"), runaway)}});
    {
        // The inner block closes the sheet: its destructor runs at the closing brace, while the
        // model lives on for the checks below.
        BackupExportSheet sheet(model, [] {});
        sheet.show();
        // Waits for messages alone, since the full counts will not come.
        ASSERT_TRUE(test::qt::waitUntil([&] { return model->counted(ExportKind::messages); }));
        f.panelAnswer = QString::fromStdString(f.home.path("out"));
        model->chooseDestination();
        EXPECT_EQ(model->selected(), std::set<ExportKind>{ExportKind::messages});
        if (!model->counted(ExportKind::calls)) {
            EXPECT_TRUE(model->canStart()) << "the calls are still being counted";
        }
    }
    ASSERT_TRUE(test::qt::waitUntil([&] { return !model->counting(); })) << "closing did not stop the counting";
    // Stopped counting leaves calls uncounted and the overall counts empty, yet messages, already
    // counted, can still be exported.
    EXPECT_FALSE(model->counted(ExportKind::calls));
    EXPECT_FALSE(model->counts());
    EXPECT_TRUE(model->canStart());
}

// The result card holds wrapped notes: at the sheet's fixed width every line
// must get its full height, with no label drawn over another.
TEST(BackupExportSheet, TheResultGetsTheHeightItsWrappedLinesNeed) {
    Fixture f;
    auto model = f.model(ios::fullExportBackup(f.home.path("scratch")));
    BackupExportSheet sheet(model, [] {});
    sheet.show();
    ASSERT_TRUE(test::qt::waitUntil([&] { return model->counts().has_value(); }));
    f.panelAnswer = QString::fromStdString(f.home.path("out"));
    model->chooseDestination();
    model->start();
    finished(*model);
    ASSERT_TRUE(model->summary());
    // Lets the layout place the result card; before this the labels may still have their old
    // sizes.
    QApplication::processEvents();
    std::vector<QRect> placed;
    for (auto* label : sheet.findChildren<QLabel*>()) {
        // Hidden and empty labels draw nothing, so their rectangles do not matter.
        if (!label->isVisibleTo(&sheet) || label->text().isEmpty()) continue;
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
        // Labels sit in different parents, so their positions are mapped to the sheet before they
        // are compared.
        const QRect at(label->mapTo(&sheet, QPoint(0, 0)), label->size());
        for (const QRect& other : placed)
            EXPECT_FALSE(at.intersects(other)) << "overlaps: " << label->text().toStdString();
        // Added only after the comparison, because a label would otherwise overlap itself. This
        // way each pair is compared once.
        placed.push_back(at);
    }
}

} // namespace
} // namespace orvel::app
