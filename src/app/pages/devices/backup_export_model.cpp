/*
 * Turns the choices made for a backup export into one background run and keeps what comes of it.
 * load() counts the backup's contents on a worker and ticks kinds as their counts land; the
 * setters and chooseDestination() supply the rest, until canStart() lets start() through. Workers
 * do not write the fields: their results come back as calls on the model, which stores them and
 * then announces changed().
 */
#include "app/pages/devices/backup_export_model.h"

#include <algorithm>

#include "app/shell/workspace.h"
#include "iosbackup/backup_exporter.h"
#include "iosbackup/errors.h"
#include "iosbackup/session.h"
#include "platform/enum_text.h"
#include "platform/paths.h"

namespace orvel::app {

std::shared_ptr<BackupExportModel> BackupExportModel::make(std::shared_ptr<iosbackup::BackupSession> session,
                                                           FilePanels panels, Workspace& workspace) {
    // deleteLater: the last holder may let go inside one of the model's own calls.
    std::shared_ptr<BackupExportModel> model(new BackupExportModel(std::move(session), std::move(panels), workspace),
                                             [](BackupExportModel* m) { m->deleteLater(); });
    // Binding needs the finished shared_ptr, which the constructor cannot have yet, so it happens
    // here; start() relies on it when it calls pin_.hold().
    model->pin_.bind(model);
    return model;
}

BackupExportModel::BackupExportModel(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                                     Workspace& workspace)
    : session_(std::move(session)), panels_(std::move(panels)), workspace_(workspace),
      cancellation_(std::make_shared<const iosbackup::ExportCancellation>()) {}

BackupExportModel::~BackupExportModel() {
    stopCounting();
}

// The emptiness test matters because all_of is true for an empty set. A kind ticked before its
// count arrived holds the start back: with messages and notes selected and just messages counted,
// the result is false until countArrived() records notes.
bool BackupExportModel::canStart() const {
    if (running_ || !destination_ || selected_.empty()) return false;
    return std::all_of(selected_.begin(), selected_.end(), [this](auto kind) { return counted(kind); });
}

void BackupExportModel::setSelected(std::set<iosbackup::ExportKind> kinds) {
    if (kinds == selected_) return;
    selected_ = std::move(kinds);
    emit changed();
}

// Edits a copy and hands it to the set overload, so ticking a kind that is already in the set
// compares equal there and emits nothing.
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
    if (loadAsked_) return;
    loadAsked_ = true;
    counting_ = true;
    emit changed();
    // Holds the backup, not the model: closing the sheet stops the counting
    // and drops whatever was still to come.
    QPointer<BackupExportModel> guard(this);
    runInBackground(
        this,
        [session = session_, cancel = countCancel_, guard] {
            iosbackup::BackupExporter::counts(
                *session, cancel, [&](iosbackup::ExportKind kind, const iosbackup::ExportCounts& soFar) {
                    postTo(guard, [kind, soFar](BackupExportModel& model) { model.countArrived(kind, soFar); });
                });
        },
        [this] {
            counting_ = false;
            emit changed();
        });
}

// The new snapshot replaces the earlier one as a whole. A count above zero ticks the kind; an
// absent kind and a count of 0 both read as 0 and leave the selection alone. counts_ is filled
// once as many distinct kinds were counted as exist, and a repeated kind does not bring that
// closer.
void BackupExportModel::countArrived(iosbackup::ExportKind kind, const iosbackup::ExportCounts& soFar) {
    countsSoFar_ = soFar;
    counted_.insert(kind);
    if (soFar.count(kind).value_or(0) > 0) selected_.insert(kind);
    if (counted_.size() == platform::all<iosbackup::ExportKind>().size()) counts_ = soFar;
    emit changed();
}

void BackupExportModel::chooseDestination() {
    if (!panels_.chooseFolderFor) return;
    const auto chosen =
        panels_.chooseFolderFor({QStringLiteral("Choose"), QStringLiteral("Choose a folder for the exported files."),
                                 /*canCreate=*/true, destination_ ? QString::fromStdString(*destination_) : QString(),
                                 QStringLiteral("Choose an Export Folder")});
    // No answer from the panel leaves folder and error alone, while an empty path clears the
    // folder. A fresh choice also drops the last error, so picking the same folder again still has
    // to emit when an error was showing.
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

    // A copy of the choices as they stand now: setters called during the run do not reach the
    // worker.
    iosbackup::ExportOptions options{.kinds = selected_,
                                     .messagesFormat = messagesFormat_,
                                     .contactsFormat = contactsFormat_,
                                     .notesFormat = notesFormat_,
                                     .timeZone = "",
                                     .now = std::chrono::system_clock::now()};
    // Pinned until the result is stored: a sheet closed meanwhile keeps it.
    pin_.hold();
    const LatestProgress<iosbackup::ExportProgress> progress(
        this, [](BackupExportModel& model, iosbackup::ExportProgress event) { model.setProgress(std::move(event)); });
    runInBackground(
        this,
        [session = session_, destination = *destination_, options, cancellation = cancellation_, progress] {
            struct Outcome {
                std::optional<iosbackup::ExportSummary> summary;
                std::string error;
            } outcome;
            // Exceptions become text on the worker, which leaves the completion two cases: a
            // summary or an error. IOSBackupError is caught first so that its description() is
            // used instead of what().
            try {
                outcome.summary = iosbackup::BackupExporter::exportBackup(
                    *session, destination, options, *cancellation,
                    [&progress](const iosbackup::ExportProgress& event) { progress.publish(event); });
            } catch (const iosbackup::IOSBackupError& e) {
                outcome.error = e.description();
            } catch (const std::exception& e) {
                outcome.error = e.what();
            }
            return outcome;
        },
        [this](auto outcome) {
            // Cleared before changed() goes out, so listeners see the end of the run together with
            // its summary or error.
            running_ = false;
            if (outcome.summary)
                summary_ = std::move(outcome.summary);
            else
                error_ = outcome.error;
            emit changed();
            // Comes last because it may drop the final reference to the model, and nothing here
            // touches the model afterwards.
            pin_.release();
        });
}

// With 3 files written to /out/run the answer is /out/run; with 0 it is /out, and without a
// summary there is none.
std::optional<std::string> BackupExportModel::revealTarget() const {
    if (!summary_) return std::nullopt;
    if (summary_->filesWritten >= 1) return summary_->outputFolder;
    return platform::parentPath(summary_->outputFolder);
}

void BackupExportModel::showInFinder() {
    if (auto target = revealTarget()) workspace_.revealInFileManager(QString::fromStdString(*target));
}

} // namespace orvel::app
