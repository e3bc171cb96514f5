// Opens the export sheet over a generated backup, as a new user would meet it.
//   backup_export_sheet_demo                     interactive (folder panel, export, Stop, Show in Folder)
//   backup_export_sheet_demo --screenshots DIR   one PNG per phase, offscreen
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <filesystem>
#include <iostream>

#include "app/pages/devices/backup_export_sheet.h"
#include "app/shell/workspace.h"
#include "design/palette.h"
#include "design/theme_environment.h"
#include "iosbackup/discovery.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/export_fixture.h"

using namespace orvel;
namespace ios = orvel::test::ios;

namespace {

// Keeps the sheet's actions away from the real desktop: reveals are printed, opening is refused
// and copied text is dropped.
class PrintingWorkspace : public app::Workspace {
public:
    void revealInFileManager(const QStringList& paths) override {
        for (const auto& p : paths) std::cout << "reveal " << p.toStdString() << "\n";
    }
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

// Writes the files out as a backup under root, then opens it through the same inspection a folder
// picked by the user would get. The files must be on disk before inspect looks at the folder.
std::shared_ptr<iosbackup::BackupSession> backup(const std::string& root, const std::vector<ios::FixtureFile>& files) {
    ios::buildBackup(root, files);
    return iosbackup::BackupSession::open(iosbackup::BackupDiscovery::inspect(root, iosbackup::BackupRootKind::picked),
                                          nullptr);
}

// Keeps the event loop turning until the condition holds or ms milliseconds have passed. It
// doesn't report which of the two happened, so after a timeout the caller simply goes on with the
// state as it is.
void spin(const std::function<bool()>& until, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!until() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Pending events are handled first so that the latest model state is on the sheet, and the height
// is fitted before the grab because the phases differ in content.
void shot(app::BackupExportSheet& sheet, const QString& dir, const char* name) {
    QApplication::processEvents();
    sheet.fitHeight();
    sheet.grab().save(dir + "/" + name + ".png");
    std::cout << name << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string work = QDir::tempPath().toStdString() + "/orvel-export-demo";
    std::filesystem::remove_all(work);
    const std::string scratch = work + "/scratch";
    PrintingWorkspace workspace;
    const bool screenshots = argc == 3 && std::string(argv[1]) == "--screenshots";
    app::FilePanels panels = app::FilePanels::dialogs();
    std::string destination = work + "/Exports";
    // A real folder dialog would wait for a user, so the screenshot run answers at once. The
    // lambda refers to destination itself, so changing that variable later changes what the next
    // chooseDestination() gets.
    if (screenshots)
        panels.chooseFolderFor = [&](const app::FilePanels::FolderRequest&) {
            return std::optional(QString::fromStdString(destination));
        };
    auto full = backup(work + "/full", ios::fullExportBackup(scratch));
    if (!screenshots) {
        auto* sheet = app::openBackupExportSheet(full, panels, workspace, nullptr);
        design::setEnvironmentPalette(sheet, design::Palette::light());
        // Closing the sheet ends the interactive run.
        QObject::connect(sheet, &QDialog::finished, &application, &QApplication::quit);
        return application.exec();
    }
    const QString dir = argv[2];
    // Saving a picture doesn't create folders, so the target has to exist first.
    QDir().mkpath(dir);
    // Gives each run a model and sheet of its own, so no folder choice or result carries over; the
    // sheets over the full backup share one session.
    auto sheetFor = [&](std::shared_ptr<iosbackup::BackupSession> session) {
        auto model = app::BackupExportModel::make(std::move(session), panels, workspace);
        auto* sheet = new app::BackupExportSheet(model, [] {});
        design::setEnvironmentPalette(sheet, design::Palette::light());
        sheet->show();
        return sheet;
    };

    auto* sheet = sheetFor(full);
    // Taken without waiting for the counts, while the backup is still being read.
    shot(*sheet, dir, "1-reading");
    spin([&] { return sheet->model().counts().has_value(); });
    shot(*sheet, dir, "2-choosing-no-folder");
    sheet->model().chooseDestination();
    shot(*sheet, dir, "3-choosing");
    sheet->model().start();
    shot(*sheet, dir, "4-running-starting");
    // A quick export may end before any progress is seen, so the end of the run also stops the
    // wait; in that case picture 5 is skipped.
    spin([&] { return sheet->model().progress().has_value() || !sheet->model().running(); });
    if (sheet->model().running()) shot(*sheet, dir, "5-running-progress");
    spin([&] { return !sheet->model().running(); });
    shot(*sheet, dir, "6-finished");

    auto* stopped = sheetFor(full);
    spin([&] { return stopped->model().counts().has_value(); });
    stopped->model().chooseDestination();
    stopped->model().start();
    // Stopping only once progress has shown interrupts an export that is really under way.
    spin([&] { return stopped->model().progress().has_value() || !stopped->model().running(); });
    stopped->model().stop();
    // stop() is only a request here; the run's end is awaited before the picture.
    spin([&] { return !stopped->model().running(); });
    shot(*stopped, dir, "7-stopped");

    // Messages that belong to no conversation: counted, but nothing to write.
    auto empty =
        backup(work + "/empty",
               {{.relativePath = "Library/SMS/sms.db",
                 .content = ios::databaseBytes(scratch, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text, date, "
                                                        "handle_id); CREATE TABLE chat (ROWID INTEGER PRIMARY KEY);"
                                                        "CREATE TABLE chat_message_join (chat_id, message_id);"
                                                        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id);"
                                                        "INSERT INTO message VALUES (1, 'lost', 1, 0);")}});
    // Message 1 has no row in chat_message_join, so the count finds it but no conversation leads
    // to it.
    auto* nothing = sheetFor(empty);
    spin([&] { return nothing->model().counts().has_value(); });
    nothing->model().chooseDestination();
    nothing->model().start();
    spin([&] { return !nothing->model().running(); });
    shot(*nothing, dir, "8-nothing-exported");

    // This folder lies inside the backup being exported, which is how the failed state is brought
    // about. It must be set before chooseDestination() reads it.
    destination = work + "/full/inside";
    auto* failed = sheetFor(full);
    spin([&] { return failed->model().counts().has_value(); });
    failed->model().chooseDestination();
    failed->model().start();
    spin([&] { return !failed->model().running(); });
    shot(*failed, dir, "9-failed");
    return 0;
}
