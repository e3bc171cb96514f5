#pragma once
// One export of an opened backup: checks the destination, makes a new dated
// run folder, runs the chosen kinds in a fixed order (a failing kind becomes
// its result's error and the next one follows), and answers the summary.
#include <functional>
#include <string>

#include "iosbackup/export_types.h"

namespace orvel::iosbackup {

class BackupSession;

namespace BackupExporter {

inline constexpr const char* runFolderPrefix = "Orvel iPhone Export ";

// Synchronous; `progress` is called on this thread once per event and must not block.
ExportSummary exportBackup(const BackupSession& session, const std::string& destination, const ExportOptions& options,
                           const ExportCancellation& cancel,
                           const std::function<void(const ExportProgress&)>& progress);
// Counts the kinds in run order and hands each to `arrived` (on this thread)
// as soon as it is known. Once `cancel` is set it stops and reports nothing
// more; the answer then holds what was reported.
ExportCounts counts(const BackupSession& session, const platform::CancelFlag& cancel = {},
                    const std::function<void(ExportKind, const ExportCounts&)>& arrived = {});
// "Orvel iPhone Export yyyy-MM-dd HHmmss" of the options' moment and zone.
std::string runFolderName(const ExportOptions& options);

} // namespace BackupExporter

} // namespace orvel::iosbackup
