/*
 * Runs one export from folder creation to summary, and separately counts what an export could
 * hold. exportBackup makes the run folder first, builds one context around it and points that
 * context at one kind after another. The context's totals, notes and skipped entries build up
 * across the kinds, while its file list and share of the progress bar are set anew for each. They
 * are copied into the summary after the loop, so a stopped run still reports what it wrote.
 * Counting uses none of this state and makes no run folder.
 */
#include "iosbackup/backup_exporter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "iosbackup/errors.h"
#include "iosbackup/export_context.h"
#include "iosbackup/exporters.h"
#include "iosbackup/extractor.h"
#include "iosbackup/session.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::iosbackup::BackupExporter {

namespace {

using Exporter = ExportItemResult (*)(ExportContext&);

// A kind added to the enum needs its case here too, because exportBackup calls the returned
// pointer as it comes.
Exporter exporterOf(ExportKind kind) {
    switch (kind) {
    case ExportKind::messages: return MessagesExporter::exportKind;
    case ExportKind::contacts: return ContactsExporter::exportKind;
    case ExportKind::notes: return NotesExporter::exportKind;
    case ExportKind::calendar: return CalendarExporter::exportKind;
    case ExportKind::calls: return CallsExporter::exportKind;
    }
    return nullptr;
}

// mkdir is itself the test for a free name, so two runs in the same second cannot share a folder:
// the first gets the plain name, the next " (2)", and so on up to " (999)". Only EEXIST moves on
// to the next number; another failure, such as a missing permission, is thrown at once.
std::string makeRunFolder(const std::string& folder, const ExportOptions& options) {
    const std::string base = folder + "/" + runFolderName(options);
    for (int i = 1; i <= 999; ++i) {
        const std::string path = i == 1 ? base : base + " (" + std::to_string(i) + ")";
        if (::mkdir(path.c_str(), 0755) == 0) return path;
        if (errno != EEXIST) throw classifyErrno(errno, path);
    }
    throw IOSBackupError::io("Could not create an export folder.");
}

// Removes, deepest first, the folders this run made, and only while they are
// empty folders: anything else found there stays.
void removeEmptyRun(const std::string& runFolder) {
    std::vector<std::string> folders = {runFolder};
    // The list grows while it is walked, so a parent always stands before its children and the
    // reverse pass removes children first: run, run/A, run/A/B goes B, A, run. lstat does not
    // follow links, so a link to a folder is not entered and keeps its parent in place.
    for (size_t i = 0; i < folders.size(); ++i)
        for (const auto& name : platform::folderNames(folders[i])) {
            const std::string path = folders[i] + "/" + name;
            if (auto st = platform::lstatPath(path); st && S_ISDIR(st->st_mode)) folders.push_back(path);
        }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
}

} // namespace

std::string runFolderName(const ExportOptions& options) {
    return runFolderPrefix + platform::PatternDateFormatter("yyyy-MM-dd HHmmss", options.timeZone).format(options.now);
}

ExportSummary exportBackup(const BackupSession& session, const std::string& destination, const ExportOptions& options,
                           const ExportCancellation& cancel,
                           const std::function<void(const ExportProgress&)>& progress) {
    const std::string& backup = session.info().path;
    BackupExtractor::checkDestination(destination, backup);
    // The destination is the user's own choice (its links resolved); the run
    // folder and everything below it are then reached without following one.
    const std::string root = BackupExtractor::resolved(destination);
    try {
        platform::makeFolderChainNoFollow("/", root.substr(1));
    } catch (const std::exception& error) {
        throw classifyIOError(error, destination);
    }
    const std::string runFolder = makeRunFolder(root, options);
    // The first check saw the path as given; this one sees the folder really made, under the
    // resolved root, before any kind writes to it.
    BackupExtractor::checkDestination(runFolder, backup);

    ExportContext context(session, options, runFolder, cancel, progress);
    std::vector<ExportKind> kinds;
    for (auto kind : platform::all<ExportKind>())
        if (options.kinds.count(kind)) kinds.push_back(kind);
    const size_t n = kinds.size();
    ExportSummary summary;
    summary.outputFolder = runFolder;
    for (size_t i = 0; i < n; ++i) {
        const ExportKind kind = kinds[i];
        // A stop noticed here adds no item for the kind that had not begun, while a stop in
        // mid-kind, caught below, adds one marked "Stopped."
        if (cancel.isCancelled()) {
            summary.cancelled = true;
            break;
        }
        context.kind = kind;
        // The kinds share the bar equally: of three, the second starts at 1/3 and spans 1/3,
        // however much data it holds.
        context.fractionBase = double(i) / double(n);
        context.fractionSpan = 1.0 / double(n);
        context.currentFiles.clear();
        if (progress) progress({kind, label(kind) + "…", std::min(1.0, double(i) / double(n))});
        try {
            ExportItemResult result = exporterOf(kind)(context);
            result.files = context.currentFiles;
            summary.items.push_back(std::move(result));
        } catch (const ExportCancelled&) {
            summary.items.push_back({kind, 0, 0, context.currentFiles, "Stopped.", false});
            summary.cancelled = true;
            break;
        } catch (const IOSBackupError& error) {
            // An unsafe destination concerns the whole run, not one kind, so it leaves as an
            // exception and no summary is returned.
            if (error.kind() == IOSBackupError::Kind::unsafeDestination) throw;
            summary.items.push_back({kind, 0, 0, context.currentFiles, error.description(), false});
        } catch (const std::exception&) {
            summary.items.push_back({kind, 0, 0, context.currentFiles, "Could not be exported.", false});
        }
    }
    context.kind = std::nullopt;
    context.fractionBase = 0;
    context.fractionSpan = 1;
    if (progress) progress({std::nullopt, summary.cancelled ? "Stopped." : "Done.", 1.0});
    if (context.filesWritten == 0) removeEmptyRun(runFolder);

    summary.filesWritten = context.filesWritten;
    summary.bytesWritten = context.bytesWritten;
    summary.skipped = context.skipped;
    // Several kinds may leave the same note; the first one stays, in the order the notes arrived.
    for (const auto& note : context.notes)
        if (std::find(summary.notes.begin(), summary.notes.end(), note) == summary.notes.end())
            summary.notes.push_back(note);
    return summary;
}

ExportCounts counts(const BackupSession& session, const platform::CancelFlag& cancel,
                    const std::function<void(ExportKind, const ExportCounts&)>& arrived) {
    ExportCounts counts;
    for (const ExportKind kind : platform::all<ExportKind>()) {
        if (cancel.isCancelled()) break;
        ExportCounts one;
        switch (kind) {
        case ExportKind::messages:
            if (auto messages = MessagesExporter::counts(session, cancel)) {
                one.messages = messages->first;
                one.conversations = messages->second;
            }
            break;
        case ExportKind::contacts: one.contacts = ContactsExporter::counts(session, cancel); break;
        case ExportKind::notes: one.notes = NotesExporter::counts(session, cancel); break;
        case ExportKind::calendar: one.events = CalendarExporter::counts(session, cancel); break;
        case ExportKind::calls: one.calls = CallsExporter::counts(session, cancel); break;
        }
        if (cancel.isCancelled()) break; // a kind cut short would read as absent
        // The callback gets the running total, not this kind's figures alone, so a later call
        // repeats what earlier ones reported.
        counts.merge(one);
        if (arrived) arrived(kind, counts);
    }
    return counts;
}

} // namespace orvel::iosbackup::BackupExporter
