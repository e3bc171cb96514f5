#pragma once
// The Vault page's model: the settings snapshot, the manifest in memory, the
// baseline, journal seeding, checks, accepting findings, the large-file scan
// and the guarded move to the Trash. It lives on the main thread; its work runs
// on workers that hold it (WorkPin), so a page closed during a baseline still
// saves it and the result lands in the model.
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/background.h"
#include "core/organizer_settings.h"
#include "core/transfer_journal.h"
#include "vault/large_file_finder.h"
#include "vault/vault_actions.h"
#include "vault/vault_checker.h"
#include "vault/vault_manifest_store.h"
#include "vault/vault_progress.h"

namespace orvel::app {

enum class VaultTab { health, large };
enum class CheckMode { sample, full };
enum class LargeMode { biggest, notAccessed };
enum class VaultJob { none, baseline, check };

// The label each case shows.
QString vaultTabLabel(VaultTab tab);
QString checkModeLabel(CheckMode mode);
QString largeModeLabel(LargeMode mode);

// What the model reaches outside itself; tests pass their own.
struct VaultModelDeps {
    std::function<core::OrganizerSettings()> settings;
    std::shared_ptr<vault::VaultManifestStore> store;
    // Called on a worker.
    std::function<std::vector<core::TransferJournalEntry>()> journal;
    std::function<std::optional<std::string>(const std::string& startAt)> chooseFolder;
    std::shared_ptr<vault::TrashService> trash;
    std::function<vault::TimePoint()> now;
    // Test seams: the walker's hidden-flag hook, and a call on the worker before
    // each file of a baseline is hashed (a demo holds a running job with it).
    vault::VaultWalker::HiddenFlag hidden;
    std::function<void(const std::string& relativePath)> beforeHash;

    // The settings file, the default manifest, the app's transfer journal and the freedesktop Trash.
    static VaultModelDeps system(core::TransferJournal& transfers,
                                 std::function<std::optional<std::string>(const std::string&)> chooseFolder);
};

class VaultModel : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kBytesPerSecond = 150'000'000;
    static constexpr int kCap = vault::VaultManifestStore::defaultCap;
    static constexpr auto kProgressInterval = std::chrono::milliseconds(250);

    static std::shared_ptr<VaultModel> make(VaultModelDeps deps);

    const core::OrganizerSettings& settings() const { return settings_; }
    VaultTab tab() const { return tab_; }
    // False until the manifest file was read (off the main thread).
    bool manifestLoaded() const { return loaded_; }
    const std::optional<vault::VaultManifestFile>& manifest() const { return manifest_; }
    int64_t totalBytes() const { return totalBytes_; }
    const std::optional<vault::VaultCheckReport>& report() const { return report_; }
    VaultJob job() const { return job_; }
    const std::optional<vault::VaultProgress>& progress() const { return progress_; }
    CheckMode checkMode() const { return checkMode_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& folder() const { return folder_; }
    LargeMode largeMode() const { return largeMode_; }
    int topN() const { return topN_; }
    const std::optional<core::CatalogKind>& kind() const { return kind_; }
    int minMB() const { return minMB_; }
    int olderThanDays() const { return olderThanDays_; }
    const std::optional<vault::LargeFileResult>& result() const { return result_; }
    bool scanning() const { return scanning_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::optional<vault::VaultActions::TrashRequest>& pendingTrash() const { return pendingTrash_; }
    const std::vector<vault::TrashOutcome>& trashReceipt() const { return trashReceipt_; }
    // The list of the result that matches largeMode; empty without a result.
    const std::vector<vault::LargeFileItem>& items() const;
    vault::TimePoint now() const;

    void setTab(VaultTab tab);
    void setCheckMode(CheckMode mode);
    void setLargeMode(LargeMode mode);
    void setTopN(int value);
    void setKind(std::optional<core::CatalogKind> kind);
    void setMinMB(int value);
    void setOlderThanDays(int value);
    void setSelected(std::set<std::string> paths);
    void clearMessage();
    void clearError();
    void clearReceipt();
    void clearPendingTrash();

    void createBaseline();
    void addCopiedFiles();
    void check();
    void cancel();
    void accept(const vault::VaultIssue& issue);
    void scan();
    void chooseFolder();
    void requestTrash();
    void confirmTrash(vault::VaultActions::TrashRequest request);

signals:
    void changed();

private:
    explicit VaultModel(VaultModelDeps deps);
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        emit changed();
    }
    void setManifest(std::optional<vault::VaultManifestFile> manifest);
    // A baseline, seeding or check begins: a new job number and cancel flag, message and error cleared.
    void startJob(VaultJob job, bool clearProgress);
    void setProgress(std::optional<vault::VaultProgress> progress) { assign(progress_, std::move(progress)); }
    // The job's progress sink: the newest event reaches the model until the job ends.
    vault::ProgressSink handBack();
    // Runs work on a worker while the model is pinned; on the main thread
    // store(outcome), then the pin is let go. Every piece of the model's work
    // ends here.
    template <class Work, class Store>
    void runPinned(Work work, Store store, platform::WorkerPool* pool = &platform::WorkerPool::shared());
    // runPinned for a baseline, seeding or check: after store, the job ends
    // (its progress closed and cleared).
    template <class Work, class Store>
    void runJob(Work work, Store store);

    VaultModelDeps deps_;
    core::OrganizerSettings settings_;
    std::shared_ptr<vault::VaultManifestStore> store_;
    VaultTab tab_ = VaultTab::health;
    bool loaded_ = false;
    std::optional<vault::VaultManifestFile> manifest_;
    int64_t totalBytes_ = 0;
    std::optional<vault::VaultCheckReport> report_;
    VaultJob job_ = VaultJob::none;
    std::optional<vault::VaultProgress> progress_;
    CheckMode checkMode_ = CheckMode::sample;
    std::optional<std::string> message_;
    std::optional<std::string> error_;
    platform::CancelFlag task_;
    std::string folder_;
    LargeMode largeMode_ = LargeMode::biggest;
    int topN_ = 50;
    std::optional<core::CatalogKind> kind_;
    int minMB_ = 0;
    int olderThanDays_ = 365;
    std::optional<vault::LargeFileResult> result_;
    bool scanning_ = false;
    std::set<std::string> selected_;
    std::optional<vault::VaultActions::TrashRequest> pendingTrash_;
    std::vector<vault::TrashOutcome> trashReceipt_;
    std::optional<LatestProgress<vault::VaultProgress>> feed_; // of the job under way
    WorkPin<VaultModel> pin_;
};

} // namespace orvel::app
