#pragma once
// What the library page asks of the photo library engine; tests give a
// scripted stand-in. scan, findDuplicates and backup start their work on the
// shared worker pool (the engine's asynchronous entries) and stop early once
// their task is cancelled; progress is called on the worker.
// markAlreadyBackedUp and preview read files and are called on a worker; the
// rest run on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/backup_planner.h"
#include "library/backup_runner.h"
#include "library/duplicate_finder.h"
#include "library/legacy_migration.h"
#include "library/media_scanner.h"
#include "platform/run_blocking.h"

namespace orvel::app {

class LibraryEngine {
public:
    virtual ~LibraryEngine() = default;

    virtual platform::BlockingTask<library::ScanSummary> scan(library::ScanOptions options,
                                                              library::MediaScanner::Progress progress) = 0;
    // Every item hashed.
    virtual platform::BlockingTask<library::DuplicateReport>
    findDuplicates(std::vector<library::MediaItem> items, library::DuplicateFinder::Progress progress) = 0;
    // The options' sync store is the engine's own.
    virtual platform::BlockingTask<library::BackupResult> backup(library::BackupOptions options,
                                                                 library::BackupRunner::Progress progress) = 0;

    // 0 when the folder can be listed, else the errno of opening it.
    virtual int listError(const std::string& folder) = 0;
    virtual std::vector<library::MediaItem> markAlreadyBackedUp(std::vector<library::MediaItem> items,
                                                                const std::string& sourceKey,
                                                                const std::string& outputPath) = 0;
    // Stops placing items once cancel is set; the partial preview is for discarding.
    virtual library::MergePreview preview(const std::string& output, const std::vector<library::MediaItem>& items,
                                          const platform::CancelFlag& cancel) = 0;
    // The organizer settings' vault folder, read fresh; none when unset.
    virtual std::optional<std::string> vaultFolder() = 0;
    // The earlier product's settings files not yet copied into Orvel's support folder.
    virtual library::MigrationPlan planMigration() = 0;
    virtual library::MigrationOutcome runMigration(const library::MigrationPlan& plan) = 0;

    // The engine over the real files, the sync history of the process
    // environment and the support folder.
    static std::shared_ptr<LibraryEngine> standard();
};

} // namespace orvel::app
