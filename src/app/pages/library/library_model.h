#pragma once
// The state and actions behind the Library page: the source and library
// folders (kept in the user defaults), the source pipeline (media scan,
// identical-content check, marks of files already in the library), the merge
// preview, the copy into year and month folders, the library read for
// browsing by month, and the copy of the earlier product's settings files.
// Slow work runs on workers and comes back on the main thread; a model that
// is gone by then drops it. Every change is signalled only when a value
// really changed.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/pages/library/library_engine.h"
#include "app/pages/library/library_sections.h"
#include "app/services/background.h"
#include "platform/enum_text.h"

namespace orvel::app {

struct FilePanels;

enum class LibraryPhase { idle, scanning, hashing, ready, backingUp, done };
std::span<const platform::EnumName<LibraryPhase>> enumNames(LibraryPhase);

class LibraryModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSourceKey = "orvel.library.source";
    static constexpr const char* kOutputKey = "orvel.library.output";

    // Restores both folders from the user defaults; without a library folder
    // there, takes the organizer's vault folder when it exists. Starts no work.
    LibraryModel(std::shared_ptr<LibraryEngine> engine, FilePanels& panels, QObject* parent = nullptr);
    ~LibraryModel() override;

    const std::optional<std::string>& source() const { return source_; }
    const std::optional<std::string>& output() const { return output_; }
    void setSource(std::optional<std::string> folder);
    void setOutput(std::optional<std::string> folder);
    bool outputFromVault() const { return outputFromVault_; }

    bool includeImages() const { return includeImages_; }
    bool includeVideos() const { return includeVideos_; }
    bool includePrivate() const { return includePrivate_; }
    bool includeScreenshots() const { return includeScreenshots_; }
    void setIncludeImages(bool on);
    void setIncludeVideos(bool on);
    void setIncludePrivate(bool on);
    void setIncludeScreenshots(bool on);
    bool skipBackedUp() const { return skipBackedUp_; }
    // Also recomputes the preview.
    void setSkipBackedUp(bool on);

    LibraryPhase phase() const { return phase_; }
    bool busy() const;
    const std::optional<library::ScanProgress>& scanProgress() const { return scanProgress_; }
    int hashDone() const { return hashDone_; }
    int hashTotal() const { return hashTotal_; }
    const std::vector<library::MediaItem>& items() const { return items_; }
    const std::optional<library::ScanSummary>& summary() const { return summary_; }
    const std::optional<library::DuplicateReport>& duplicates() const { return duplicates_; }
    const std::optional<library::MergePreview>& preview() const { return preview_; }
    const std::optional<library::BackupProgress>& backupProgress() const { return backupProgress_; }
    const std::optional<library::BackupResult>& result() const { return result_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& syncNote() const { return syncNote_; }
    const std::optional<library::MigrationPlan>& migrationPlan() const { return migrationPlan_; }
    const std::optional<library::MigrationOutcome>& migrationOutcome() const { return migrationOutcome_; }
    void setMigrationPlan(std::optional<library::MigrationPlan> plan);
    void setMigrationOutcome(std::optional<library::MigrationOutcome> outcome);

    // The files still to copy, in scan order.
    std::vector<library::MediaItem> pending() const;
    int64_t pendingCount() const;
    int64_t alreadyBackedUp() const;
    std::optional<std::string> outputProblem() const;

    const std::vector<library::MediaItem>& libraryItems() const { return libraryItems_; }
    bool libraryLoading() const { return libraryLoading_; }
    bool libraryLoaded() const { return libraryLoaded_; }
    // The library folder could not be read: shown instead of an empty library.
    const std::optional<std::string>& libraryError() const { return libraryError_; }
    const std::vector<LibrarySection>& sections(LibraryFilter filter) const;
    int64_t libraryPhotoCount() const;
    int64_t libraryVideoCount() const;

    // The home's "Pictures" when something is there.
    static std::optional<std::string> picturesFolder();
    // The sentence for a folder that could not be opened.
    static std::string unreadableMessage(const std::string& path, int error);
    // The folder conflict between a source and a library folder, if any.
    static std::optional<std::string> folderConflict(const std::optional<std::string>& source,
                                                     const std::optional<std::string>& output);

    void pickSource();
    void pickOutput();
    void usePictures();
    void resetResults();
    void refreshPreview();
    void scan();
    void cancel();
    void startBackup();
    void loadLibrary();
    void runMigration();
    // Plans the settings copy afresh and forgets the last outcome (each time the page is shown).
    void planMigration();

signals:
    void foldersChanged(); // source, output, outputFromVault
    void optionsChanged(); // the include switches and skipBackedUp
    void phaseChanged();
    void scanProgressChanged();
    void hashProgressChanged();
    void resultsChanged(); // items, summary, duplicates, preview
    void backupChanged();  // backupProgress, result, syncNote
    void errorChanged();
    void migrationChanged();
    void libraryChanged();

private:
    void setPhase(LibraryPhase phase);
    void setError(std::optional<std::string> error);
    std::optional<std::string> pickFolder(const QString& prompt, const QString& message);
    void startScan(int generation, const std::string& sourceFolder);
    void startHashing(int generation, std::string sourceFolder, library::ScanSummary summary);
    // Stops the copy preview under way and numbers the next; returns that number.
    int supersedePreview();
    // What a run still under way reports from now on no longer reaches the page.
    void endProgress();

    std::shared_ptr<LibraryEngine> engine_;
    FilePanels& panels_;
    std::optional<std::string> source_;
    std::optional<std::string> output_;
    bool outputFromVault_ = false;
    bool includeImages_ = true;
    bool includeVideos_ = true;
    bool includePrivate_ = false;
    bool includeScreenshots_ = false;
    bool skipBackedUp_ = true;
    LibraryPhase phase_ = LibraryPhase::idle;
    std::optional<library::ScanProgress> scanProgress_;
    int hashDone_ = 0;
    int hashTotal_ = 0;
    std::vector<library::MediaItem> items_;
    std::optional<library::ScanSummary> summary_;
    std::optional<library::DuplicateReport> duplicates_;
    std::optional<library::MergePreview> preview_;
    std::optional<library::BackupProgress> backupProgress_;
    std::optional<library::BackupResult> result_;
    std::optional<std::string> error_;
    std::optional<std::string> syncNote_;
    std::optional<library::MigrationPlan> migrationPlan_;
    std::optional<library::MigrationOutcome> migrationOutcome_;
    platform::CancelFlag task_;
    std::optional<LatestProgress<library::ScanProgress>> scanFeed_;
    std::optional<LatestProgress<std::pair<int, int>>> hashFeed_; // done, total
    std::optional<LatestProgress<library::BackupProgress>> backupFeed_;
    int generation_ = 0;        // of the source pipeline and the copy; a reset drops late results
    int previewGeneration_ = 0; // of the sync marks and the copy preview; a newer one drops older results
    platform::CancelFlag previewTask_;

    std::vector<library::MediaItem> libraryItems_;
    bool libraryLoading_ = false;
    bool libraryLoaded_ = false;
    std::optional<std::string> libraryError_;
    std::map<LibraryFilter, std::vector<LibrarySection>> librarySections_;
    platform::CancelFlag browseTask_;
    int browseGeneration_ = 0;
};

} // namespace orvel::app
