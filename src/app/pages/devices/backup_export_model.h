#pragma once
// The state behind the export sheet: the counts of what the opened backup
// holds, the chosen kinds, formats and folder, a running export with its
// latest progress, and its summary or error. Lives on the main thread; the
// counting and the export run on workers. A worker keeps the model (and the
// backup) alive until it ends, so closing the sheet never loses a result.
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/services/file_panels.h"
#include "iosbackup/export_types.h"

namespace orvel::iosbackup {
class BackupSession;
}

namespace orvel::app {

class Workspace;

class BackupExportModel : public QObject {
    Q_OBJECT
public:
    // Always through make(): the model is shared with its workers and deleted on the main thread.
    static std::shared_ptr<BackupExportModel> make(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                                                   Workspace& workspace);

    const std::optional<iosbackup::ExportCounts>& counts() const { return counts_; }
    const std::set<iosbackup::ExportKind>& selected() const { return selected_; }
    iosbackup::MessagesFormat messagesFormat() const { return messagesFormat_; }
    iosbackup::ContactsFormat contactsFormat() const { return contactsFormat_; }
    iosbackup::NotesFormat notesFormat() const { return notesFormat_; }
    const std::optional<std::string>& destination() const { return destination_; }
    bool running() const { return running_; }
    const std::optional<iosbackup::ExportProgress>& progress() const { return progress_; }
    const std::optional<iosbackup::ExportSummary>& summary() const { return summary_; }
    const std::optional<std::string>& error() const { return error_; }
    const iosbackup::ExportCancellation& cancellation() const { return *cancellation_; }
    bool canStart() const;

    void setSelected(std::set<iosbackup::ExportKind> kinds);
    void setSelected(iosbackup::ExportKind kind, bool on);
    void setMessagesFormat(iosbackup::MessagesFormat format);
    void setContactsFormat(iosbackup::ContactsFormat format);
    void setNotesFormat(iosbackup::NotesFormat format);
    void setDestination(std::optional<std::string> folder);

    // Counts once, on a worker; then ticks every kind with something in it.
    void load();
    void chooseDestination();
    void start();
    void stop() const { cancellation_->cancel(); }
    void showInFinder();
    // What showInFinder reveals: the run folder, or the destination when nothing was written.
    std::optional<std::string> revealTarget() const;

signals:
    void changed();

private:
    BackupExportModel(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels, Workspace& workspace);
    void setProgress(iosbackup::ExportProgress progress);

    std::weak_ptr<BackupExportModel> self_;
    std::shared_ptr<iosbackup::BackupSession> session_;
    FilePanels panels_;
    Workspace& workspace_;
    bool loading_ = false;
    std::optional<iosbackup::ExportCounts> counts_;
    std::set<iosbackup::ExportKind> selected_;
    iosbackup::MessagesFormat messagesFormat_ = iosbackup::MessagesFormat::both;
    iosbackup::ContactsFormat contactsFormat_ = iosbackup::ContactsFormat::both;
    iosbackup::NotesFormat notesFormat_ = iosbackup::NotesFormat::markdown;
    std::optional<std::string> destination_;
    bool running_ = false;
    std::optional<iosbackup::ExportProgress> progress_;
    std::optional<iosbackup::ExportSummary> summary_;
    std::optional<std::string> error_;
    const std::shared_ptr<const iosbackup::ExportCancellation> cancellation_;
};

} // namespace orvel::app
