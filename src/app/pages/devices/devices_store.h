#pragma once
// The state behind "Backups on this computer" and the backup browser: discovery and
// folder sizes, picking a folder by hand, opening and unlocking a backup, the
// paged file list with its filters and a selection across pages, verifying and
// exporting files. Lives on the main thread; the reading runs on workers.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/file_panels.h"
#include "iosbackup/categories.h"
#include "iosbackup/discovery.h"
#include "iosbackup/manifest.h"
#include "iosbackup/secret_bytes.h"
#include "iosbackup/session.h"
#include "iosbackup/verifier.h"
#include "platform/task_pool.h"

namespace orvel::app {

class Workspace;

class DevicesStore : public QObject {
    Q_OBJECT
public:
    enum class UnlockPurpose { open, verify };
    static constexpr int pageSize = 100;
    static constexpr int verifySamples = 50;

    // The extra folders searched besides the system's backup folder (the ones
    // Orvel's own backups go to); asked at each discovery.
    using ExtraRoots = std::function<std::vector<iosbackup::RootCandidate>()>;

    DevicesStore(FilePanels panels, Workspace& workspace, ExtraRoots extraRoots = {}, QObject* parent = nullptr);
    ~DevicesStore() override;

    const std::vector<iosbackup::BackupInfo>& backups() const { return backups_; }
    const std::vector<iosbackup::BackupRoot>& roots() const { return roots_; }
    bool discovering() const { return discovering_; }
    bool discovered() const { return discovered_; }
    const std::map<std::string, int64_t>& sizes() const { return sizes_; }
    const std::optional<iosbackup::BackupInfo>& unlockTarget() const { return unlockTarget_; }
    UnlockPurpose unlockPurpose() const { return unlockPurpose_; }
    const std::optional<std::string>& unlockError() const { return unlockError_; }
    bool unlocking() const { return unlocking_; }
    const std::shared_ptr<iosbackup::BackupSession>& session() const { return session_; }
    const std::optional<iosbackup::BackupSummary>& summary() const { return summary_; }
    const std::optional<iosbackup::BackupCategoryID>& category() const { return category_; }
    const std::string& search() const { return search_; }
    int64_t pageIndex() const { return pageIndex_; }
    const std::vector<iosbackup::ManifestEntry>& rows() const { return rows_; }
    int64_t total() const { return total_; }
    bool listing() const { return listing_; }
    const std::map<std::string, iosbackup::ManifestEntry>& selection() const { return selection_; }
    const std::optional<std::string>& openError() const { return openError_; }
    const std::optional<std::string>& exportMessage() const { return exportMessage_; }
    bool exportIsError() const { return exportIsError_; }
    bool exporting() const { return exporting_; }
    const std::optional<iosbackup::VerifyReport>& verifyReport() const { return verifyReport_; }
    const std::optional<std::string>& verifyError() const { return verifyError_; }
    bool verifying() const { return verifying_; }
    // A folder picked by hand is being inspected.
    bool picking() const { return picksPending_ > 0; }
    // The system backup folder was withheld (an Orvel folder that refuses is only empty).
    bool fullDiskDenied() const { return deniedSystemFolder(roots_); }
    static bool deniedSystemFolder(const std::vector<iosbackup::BackupRoot>& roots);

    // Written by the browser; nothing is listed until reload().
    void setCategory(std::optional<iosbackup::BackupCategoryID> category);
    void setSearch(const std::string& text);
    void setPageIndex(int64_t index);
    void setSelection(std::map<std::string, iosbackup::ManifestEntry> selection);
    // The sheet dismissed: target, error and busy flag cleared.
    void dismissUnlock();

    void discover();
    // A chosen backup folder, or a folder of several, is listed and
    // remembered for later discoveries until the user removes it.
    void pickBackupFolder();
    // Forgets the chosen folder the backup was listed from and drops the
    // backups it gave; the backups themselves are untouched.
    void removeFromList(const iosbackup::BackupInfo& info);
    // The folders the user chose, oldest first.
    static std::vector<std::string> rememberedFolders();
    static constexpr const char* rememberedFoldersKey = "orvel.devices.backupFolders";
    void begin(const iosbackup::BackupInfo& info);
    // The password is moved to the worker and wiped there.
    void submitUnlock(iosbackup::SecretBytes password);
    void close();
    void reload();
    void selectPage();
    void step(int64_t pages);
    void beginVerify();
    // "export" is a keyword here.
    void exportFiles(const std::vector<iosbackup::ManifestEntry>& entries);
    // Shows the backup folders the user may not read in the file manager.
    void showDeniedFolders();
    static QStringList deniedFolders(const std::vector<iosbackup::BackupRoot>& roots);

    int64_t pageCount() const;
    // The query a search text lists with: spaces and tabs trimmed, none when empty.
    static std::optional<std::string> query(const std::string& search);
    // The user text of a failure.
    static std::string failureText(const std::exception& error);
    static std::string exportOutcome(int64_t written, int64_t skipped, const std::string& firstReason,
                                     const std::string& folder);
    static std::string exportPrompt(int64_t count);

    // Tests: the worker pools to drain.
    static platform::WorkerPool* sizePool();

signals:
    // Some observed value changed.
    void changed();
    // The page of rows (or the selection) was replaced.
    void rowsChanged();
    // A size measurement ended (also one that failed).
    void sizeMeasured();

private:
    template <class T>
    void assign(T& field, T value);
    void publish();
    void open(const iosbackup::BackupInfo& info, std::shared_ptr<iosbackup::SecretBytes> password);
    void runVerify(const iosbackup::BackupInfo& info, std::shared_ptr<iosbackup::SecretBytes> password);
    void measureNext();

    FilePanels panels_;
    Workspace& workspace_;
    ExtraRoots extraRoots_;

    std::vector<iosbackup::BackupInfo> backups_;
    std::vector<iosbackup::BackupRoot> roots_;
    bool discovering_ = false;
    bool discovered_ = false;
    std::map<std::string, int64_t> sizes_;
    std::optional<iosbackup::BackupInfo> unlockTarget_;
    UnlockPurpose unlockPurpose_ = UnlockPurpose::open;
    std::optional<std::string> unlockError_;
    bool unlocking_ = false;
    std::shared_ptr<iosbackup::BackupSession> session_;
    std::optional<iosbackup::BackupSummary> summary_;
    std::optional<iosbackup::BackupCategoryID> category_;
    std::string search_;
    int64_t pageIndex_ = 0;
    std::vector<iosbackup::ManifestEntry> rows_;
    int64_t total_ = 0;
    bool listing_ = false;
    std::map<std::string, iosbackup::ManifestEntry> selection_;
    std::optional<std::string> openError_;
    std::optional<std::string> exportMessage_;
    bool exportIsError_ = false;
    bool exporting_ = false;
    std::optional<iosbackup::VerifyReport> verifyReport_;
    std::optional<std::string> verifyError_;
    bool verifying_ = false;
    uint64_t listToken_ = 0;
    int picksPending_ = 0;

    bool dirty_ = false;
    bool rowsDirty_ = false;
    bool measuring_ = false;
    std::set<std::string> sizeFailed_; // failed in the current round; retried after the next discovery
};

} // namespace orvel::app
