// The photo library engine as the page reaches it.
#include "app/pages/library/library_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/organizer_settings.h"
#include "library/sync_store.h"
#include "platform/app_paths.h"

namespace orvel::app {

namespace {

// Holds no fields, so settings, paths and the store's location are looked up again on each call.
// One instance can therefore be shared between the model and the worker lambdas that copy its
// pointer.
class StandardLibraryEngine final : public LibraryEngine {
public:
    platform::BlockingTask<library::ScanSummary> scan(library::ScanOptions options,
                                                      library::MediaScanner::Progress progress) override {
        return library::MediaScanner::scan(std::move(options), std::move(progress));
    }

    platform::BlockingTask<library::DuplicateReport>
    findDuplicates(std::vector<library::MediaItem> items, library::DuplicateFinder::Progress progress) override {
        // The model copies the report's hashes into its items by id, so unique files need a hash
        // too.
        return library::DuplicateFinder::find(std::move(items), true, std::move(progress));
    }

    platform::BlockingTask<library::BackupResult> backup(library::BackupOptions options,
                                                         library::BackupRunner::Progress progress) override {
        // Replaces whatever store the caller put in. It is built from the same path as the one
        // markAlreadyBackedUp reads, so marks made after a copy see what that copy recorded.
        options.syncStore = store();
        return library::BackupRunner::run(std::move(options), std::move(progress));
    }

    int listError(const std::string& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            // Saved before close, which may change errno. After a failed fdopendir the descriptor
            // is still ours to close; after a successful one closedir closes it.
            const int error = errno;
            ::close(fd);
            return error;
        }
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared first, so an empty folder gives 0; one read is enough to find out.
        errno = 0;
        ::readdir(dir);
        // Kept before closedir can overwrite it.
        const int error = errno;
        ::closedir(dir);
        return error;
    }

    std::vector<library::MediaItem> markAlreadyBackedUp(std::vector<library::MediaItem> items,
                                                        const std::string& sourceKey,
                                                        const std::string& outputPath) override {
        return store().markAlreadyBackedUp(std::move(items), sourceKey, outputPath);
    }

    library::MergePreview preview(const std::string& output, const std::vector<library::MediaItem>& items,
                                  const platform::CancelFlag& cancel) override {
        return library::BackupPlanner::preview(output, items, cancel);
    }

    std::optional<std::string> vaultFolder() override {
        return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).vaultPath;
    }

    library::MigrationPlan planMigration() override {
        return library::LegacyMigration::plan(library::LegacyMigration::defaultAppSupport(),
                                              platform::AppPaths::supportFolder(), false);
    }

    library::MigrationOutcome runMigration(const library::MigrationPlan& plan) override {
        return library::LegacyMigration::run(plan, platform::AppPaths::supportFolder());
    }

private:
    // The environment is read at each use, as the other stores of the page do.
    static library::SyncStore store() {
        return library::SyncStore(library::SyncStore::defaultFilePath(platform::AppPaths::processEnvironment()));
    }
};

} // namespace

std::shared_ptr<LibraryEngine> LibraryEngine::standard() {
    return std::make_shared<StandardLibraryEngine>();
}

} // namespace orvel::app
