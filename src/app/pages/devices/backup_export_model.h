#pragma once
// The state behind the export sheet: the counts of what the opened backup
// holds, the chosen kinds, formats and folder, a running export with its
// latest progress, and its summary or error. Lives on the main thread; the
// counting and the export run on workers. A running export keeps the model
// (and the backup) alive until it ends, so closing the sheet never loses a
// result; counting stops when the sheet closes (stopCounting) and keeps nothing alive.
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/services/background.h"
#include "app/services/file_panels.h"
#include "iosbackup/export_types.h"
#include "platform/cancel_flag.h"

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

    // Every kind's count, once all have been counted.
    const std::optional<iosbackup::ExportCounts>& counts() const { return counts_; }
    // The counts so far: a kind can be exported as soon as its own count arrived.
    const iosbackup::ExportCounts& countsSoFar() const { return countsSoFar_; }
    bool counted(iosbackup::ExportKind kind) const { return counted_.count(kind) > 0; }
    bool counting() const { return counting_; }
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

    // Counts once, on a worker; ticks each kind with something in it as its count arrives.
    void load();
    // Ends the counting (the sheet closes): what arrived stays.
    void stopCounting() const { countCancel_.cancel(); }
    void chooseDestination();
    void start();
    void stop() const { cancellation_->cancel(); }
    void showInFinder();
    // What showInFinder reveals: the run folder, or the destination when nothing was written.
    std::optional<std::string> revealTarget() const;

    ~BackupExportModel() override;

signals:
    void changed();

private:
    BackupExportModel(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels, Workspace& workspace);
    void setProgress(iosbackup::ExportProgress progress);
    void countArrived(iosbackup::ExportKind kind, const iosbackup::ExportCounts& soFar);

    WorkPin<BackupExportModel> pin_;
    std::shared_ptr<iosbackup::BackupSession> session_;
    FilePanels panels_;
    Workspace& workspace_;
    bool loadAsked_ = false;
    bool counting_ = false;
    const platform::CancelFlag countCancel_ = platform::CancelFlag::make();
    iosbackup::ExportCounts countsSoFar_;
    std::set<iosbackup::ExportKind> counted_;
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
