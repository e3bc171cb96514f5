#pragma once
// The state and actions behind the Duplicates page: the folders and scan
// settings, a scan with its latest progress, the latest
// report with one keeper per group and the groups included in the clean-up,
// the plan put up for confirmation, the clean-up and its undo. Slow work runs
// on the worker; results reach the model only while it exists.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "app/services/background.h"
#include "duplicates/duplicate_cleaner.h"
#include "duplicates/duplicate_scanner.h"
#include "duplicates/trash_plan.h"
#include "platform/cancel_flag.h"

namespace orvel::app {
struct FilePanels;
}

namespace orvel::app::duplicates {

namespace engine = orvel::duplicates;

// What the model asks of the duplicate finder; tests give a fake. Every call
// but the constructor's runs on a worker thread.
class DuplicatesEngine {
public:
    virtual ~DuplicatesEngine() = default;
    // The organizer's vault folder when it has one, else the user's Pictures.
    virtual std::string defaultFolder() = 0;
    // The built-in protected paths of the home, then the organizer's own.
    virtual std::vector<std::string> protectedPaths() = 0;
    virtual engine::ScanReport scan(const engine::ScanOptions& options, platform::CancelFlag cancel,
                                    const engine::ScanProgressHandler& progress) = 0;
    // Throws DuplicateCleanupError when nothing could be recorded, so nothing moved.
    virtual engine::CleanupResult execute(const engine::TrashPlan& plan,
                                          const std::vector<std::string>& protectedPaths) = 0;
    virtual engine::RestoreResult restore(const engine::JournalBatch& batch) = 0;
    virtual std::optional<engine::JournalBatch> lastRestorable() = 0;

    // The scanner, the default journal and the shared activity journal.
    static std::shared_ptr<DuplicatesEngine> standard(activity::ActivityStore& activity);
};

// A plan waiting for the user's confirmation; a new id opens the sheet afresh.
struct PendingTrash {
    QUuid id;
    engine::TrashPlan plan;
    bool includesSimilar() const;
};

class DuplicatesModel : public QObject {
    Q_OBJECT
public:
    DuplicatesModel(std::shared_ptr<DuplicatesEngine> engine, FilePanels& panels, QObject* parent = nullptr);
    ~DuplicatesModel() override;

    const std::vector<std::string>& folders() const { return folders_; }
    int64_t threshold() const { return threshold_; }
    void setThreshold(int64_t value);
    bool findSimilar() const { return findSimilar_; }
    void setFindSimilar(bool on);
    const std::optional<engine::ScanReport>& report() const { return report_; }
    bool scanning() const { return scanning_; }
    const std::optional<engine::ScanProgress>& progress() const { return progress_; }
    const std::map<std::string, std::string>& keepers() const { return keepers_; }
    // The group's keeper: the chosen one, else the suggestion.
    std::string keeperOf(const engine::DuplicateGroup& group) const;
    void setKeeper(const std::string& groupID, const std::string& path);
    const std::set<std::string>& included() const { return included_; }
    const std::optional<PendingTrash>& pending() const { return pending_; }
    void clearPending();
    const std::optional<QString>& message() const { return message_; }
    void clearMessage();
    const std::optional<QString>& error() const { return error_; }
    void clearError();
    bool busy() const { return busy_; }
    const std::optional<engine::JournalBatch>& undoBatch() const { return undoBatch_; }
    // The default folder and the undo batch have been read.
    bool loaded() const { return loaded_; }

    void addFolder();
    void remove(const std::string& folder);
    void scan();
    void cancelScan();
    void setIncluded(const engine::DuplicateGroup& group, bool on);
    int64_t includedGroupCount() const;
    // None when a chosen keeper is no file of its group; empty without a report.
    std::optional<engine::TrashPlan> currentPlan() const;
    void requestTrash();
    void confirm(const PendingTrash& pending);
    void undo();

    // The notice after a clean-up and after an undo.
    static QString cleanupMessage(const engine::CleanupResult& result);
    static QString undoMessage(const engine::RestoreResult& result);

signals:
    void foldersChanged();
    void settingsChanged();
    void scanningChanged();
    void progressChanged();
    void reportChanged();
    void choicesChanged(); // keepers or included groups
    void pendingChanged();
    void noticesChanged(); // message or error
    void busyChanged();
    void undoBatchChanged();
    void loadedChanged();

private:
    void apply(engine::ScanReport report);
    void drop(const std::set<std::string>& paths);
    void setUndoBatch(std::optional<engine::JournalBatch> batch);
    void setBusy(bool busy);

    std::shared_ptr<DuplicatesEngine> engine_;
    FilePanels& panels_;
    std::vector<std::string> folders_;
    int64_t threshold_ = 6;
    bool findSimilar_ = true;
    std::optional<engine::ScanReport> report_;
    bool scanning_ = false;
    std::optional<engine::ScanProgress> progress_;
    std::map<std::string, std::string> keepers_;
    std::set<std::string> included_;
    std::optional<PendingTrash> pending_;
    std::optional<QString> message_;
    std::optional<QString> error_;
    bool busy_ = false;
    std::optional<engine::JournalBatch> undoBatch_;
    bool loaded_ = false;
    platform::CancelFlag scanCancel_;
    std::optional<LatestProgress<engine::ScanProgress>> feed_; // of the scan under way
};

} // namespace orvel::app::duplicates
