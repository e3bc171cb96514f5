// The duplicate finder as the page reaches it: the scanner, the default undo
// journal, the activity journal it is handed and the organizer settings, read fresh
// at every call that needs them.
#include <QStandardPaths>

#include "activity/activity_store.h"
#include "app/pages/duplicates/duplicates_model.h"
#include "core/organizer_settings.h"
#include "duplicates/duplicate_journal.h"
#include "duplicates/folder_walker.h"
#include "platform/app_paths.h"

namespace orvel::app::duplicates {

namespace {

// Apart from the open journal and the activity store it holds no state, so a settings change made
// between two calls shows in the next one without a restart.
class StandardEngine final : public DuplicatesEngine {
public:
    // The journal is opened here, on the thread that creates the engine, and not in the worker
    // calls. The activity store is only referenced and must outlive this object.
    explicit StandardEngine(activity::ActivityStore& activity)
        : journal_(engine::DuplicateJournal::open(std::nullopt, platform::AppPaths::processEnvironment())),
          activity_(activity) {}

    std::string defaultFolder() override {
        const auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
        // A vault path that is set but empty counts as no vault, here and in scan().
        if (settings.vaultPath && !settings.vaultPath->empty()) return *settings.vaultPath;
        // The desktop's Pictures folder (XDG user dirs), else ~/Pictures.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty()) return pictures.toStdString();
        return platform::AppPaths::homeFolder() + "/Pictures";
    }

    // The two lists are joined without removing duplicates, so a path named in both appears twice.
    std::vector<std::string> protectedPaths() override {
        auto paths = engine::FolderWalker::defaultProtectedPaths(platform::AppPaths::homeFolder());
        const auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
        paths.insert(paths.end(), settings.protectedPaths.begin(), settings.protectedPaths.end());
        return paths;
    }

    engine::ScanReport scan(const engine::ScanOptions& options, platform::CancelFlag cancel,
                            const engine::ScanProgressHandler& progress) override {
        // A copy in the vault is the one a group keeps.
        engine::ScanOptions withVault = options;
        const auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
        // This replaces the keepInside list of the given options and does not add to it; without a
        // vault the caller's list stays as it was. The work is done on a copy because the options
        // are const.
        if (settings.vaultPath && !settings.vaultPath->empty()) withVault.keepInside = {*settings.vaultPath};
        return engine::DuplicateScanner::scanSync(withVault, std::move(cancel), progress);
    }

    engine::CleanupResult execute(const engine::TrashPlan& plan,
                                  const std::vector<std::string>& protectedPaths) override {
        // The activity store goes along by pointer, so the cleaner can use it next to the undo
        // journal. Exceptions are not caught here; the model turns them into its error text.
        return engine::DuplicateCleaner::execute(plan, *journal_, &activity_, protectedPaths);
    }

    engine::RestoreResult restore(const engine::JournalBatch& batch) override {
        return engine::DuplicateCleaner::restore(batch, *journal_, &activity_);
    }

    // The answer can change after execute() and restore(), which is why the model asks again after
    // both.
    std::optional<engine::JournalBatch> lastRestorable() override { return journal_->lastRestorable(); }

private:
    std::shared_ptr<engine::DuplicateJournal> journal_;
    activity::ActivityStore& activity_;
};

} // namespace

// The returned pointer is shared: the model holds one reference and each background job another,
// so the engine stays alive while a job still runs.
std::shared_ptr<DuplicatesEngine> DuplicatesEngine::standard(activity::ActivityStore& activity) {
    return std::make_shared<StandardEngine>(activity);
}

} // namespace orvel::app::duplicates
