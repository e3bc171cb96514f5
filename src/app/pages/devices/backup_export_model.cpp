#include "app/pages/devices/backup_export_model.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include "app/shell/workspace.h"
#include "iosbackup/backup_exporter.h"
#include "iosbackup/errors.h"
#include "iosbackup/session.h"
#include "platform/enum_text.h"
#include "platform/paths.h"

namespace orvel::app {

namespace {

// Runs fn on the main thread.
template <typename Fn>
void onMainThread(Fn fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Progress of one run, coalesced: the worker keeps only the latest event and
// posts one delivery while none is pending.
struct ProgressMailbox {
    std::mutex lock;
    std::optional<iosbackup::ExportProgress> latest;
    bool posted = false;
};

} // namespace

std::shared_ptr<BackupExportModel> BackupExportModel::make(std::shared_ptr<iosbackup::BackupSession> session,
                                                           FilePanels panels, Workspace& workspace) {
    // deleteLater: the last holder may be a worker thread.
    std::shared_ptr<BackupExportModel> model(new BackupExportModel(std::move(session), std::move(panels), workspace),
                                             [](BackupExportModel* m) { m->deleteLater(); });
    model->self_ = model;
    return model;
}

BackupExportModel::BackupExportModel(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                                     Workspace& workspace)
    : session_(std::move(session)), panels_(std::move(panels)), workspace_(workspace),
      cancellation_(std::make_shared<const iosbackup::ExportCancellation>()) {}

bool BackupExportModel::canStart() const {
    return !running_ && destination_ && !selected_.empty() && counts_;
}

void BackupExportModel::setSelected(std::set<iosbackup::ExportKind> kinds) {
    if (kinds == selected_) return;
    selected_ = std::move(kinds);
    emit changed();
}

void BackupExportModel::setSelected(iosbackup::ExportKind kind, bool on) {
    auto kinds = selected_;
    if (on)
        kinds.insert(kind);
    else
        kinds.erase(kind);
    setSelected(std::move(kinds));
}

void BackupExportModel::setMessagesFormat(iosbackup::MessagesFormat format) {
    if (format == messagesFormat_) return;
    messagesFormat_ = format;
    emit changed();
}

void BackupExportModel::setContactsFormat(iosbackup::ContactsFormat format) {
    if (format == contactsFormat_) return;
    contactsFormat_ = format;
    emit changed();
}

void BackupExportModel::setNotesFormat(iosbackup::NotesFormat format) {
    if (format == notesFormat_) return;
    notesFormat_ = format;
    emit changed();
}

void BackupExportModel::setDestination(std::optional<std::string> folder) {
    if (folder == destination_) return;
    destination_ = std::move(folder);
    emit changed();
}

void BackupExportModel::load() {
    if (counts_ || loading_) return;
    loading_ = true;
    auto self = self_.lock();
    QThreadPool::globalInstance()->start([self, session = session_]() mutable {
        auto counts = iosbackup::BackupExporter::counts(*session);
        onMainThread([self = std::move(self), counts]() {
            self->loading_ = false;
            self->counts_ = counts;
            std::set<iosbackup::ExportKind> present;
            for (auto kind : platform::all<iosbackup::ExportKind>())
                if (counts.count(kind).value_or(0) > 0) present.insert(kind);
            self->selected_ = present;
            emit self->changed();
        });
    });
}

void BackupExportModel::chooseDestination() {
    if (!panels_.chooseFolderFor) return;
    const auto chosen =
        panels_.chooseFolderFor({QStringLiteral("Choose"), QStringLiteral("Choose a folder for the exported files."),
                                 /*canCreate=*/true, destination_ ? QString::fromStdString(*destination_) : QString()});
    if (!chosen) return;
    const bool changedAny = error_.has_value() || destination_ != chosen->toStdString();
    destination_ = chosen->isEmpty() ? std::nullopt : std::optional(chosen->toStdString());
    error_.reset();
    if (changedAny) emit changed();
}

void BackupExportModel::setProgress(iosbackup::ExportProgress progress) {
    progress_ = std::move(progress);
    emit changed();
}

void BackupExportModel::start() {
    if (!canStart() || !destination_) return;
    running_ = true;
    error_.reset();
    summary_.reset();
    progress_.reset();
    emit changed();

    iosbackup::ExportOptions options{.kinds = selected_,
                                     .messagesFormat = messagesFormat_,
                                     .contactsFormat = contactsFormat_,
                                     .notesFormat = notesFormat_,
                                     .timeZone = "",
                                     .now = std::chrono::system_clock::now()};
    auto self = self_.lock();
    auto mailbox = std::make_shared<ProgressMailbox>();
    QThreadPool::globalInstance()->start([self, session = session_, destination = *destination_, options,
                                          cancellation = cancellation_, mailbox]() mutable {
        auto report = [self, mailbox](const iosbackup::ExportProgress& event) {
            std::lock_guard guard(mailbox->lock);
            mailbox->latest = event;
            if (mailbox->posted) return;
            mailbox->posted = true;
            onMainThread([self, mailbox] {
                std::optional<iosbackup::ExportProgress> event;
                {
                    std::lock_guard guard(mailbox->lock);
                    event = std::move(mailbox->latest);
                    mailbox->latest.reset();
                    mailbox->posted = false;
                }
                if (event) self->setProgress(std::move(*event));
            });
        };
        std::optional<iosbackup::ExportSummary> summary;
        std::string error;
        try {
            summary = iosbackup::BackupExporter::exportBackup(*session, destination, options, *cancellation, report);
        } catch (const iosbackup::IOSBackupError& e) {
            error = e.description();
        } catch (const std::exception& e) {
            error = e.what();
        }
        onMainThread([self = std::move(self), summary = std::move(summary), error]() mutable {
            self->running_ = false;
            if (summary)
                self->summary_ = std::move(summary);
            else
                self->error_ = error;
            emit self->changed();
        });
    });
}

std::optional<std::string> BackupExportModel::revealTarget() const {
    if (!summary_) return std::nullopt;
    if (summary_->filesWritten >= 1) return summary_->outputFolder;
    return platform::parentPath(summary_->outputFolder);
}

void BackupExportModel::showInFinder() {
    if (auto target = revealTarget()) workspace_.revealInFileManager(QString::fromStdString(*target));
}

} // namespace orvel::app
