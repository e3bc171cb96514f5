#pragma once
// The Overview's own state and its two loads. The page keeps no model beyond
// this: each visit builds a fresh state, which reads the volumes and the vault
// folder, then the journal, the device backup history and the Finder backup
// folder, on workers. Nothing is cancelled; the load that finishes last wins.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "activity/activity_record.h"
#include "device/backup_history.h"
#include "iosbackup/discovery.h"
#include "storage/volumes.h"
#include "vault/vault_manifest_store.h"

namespace orvel::activity {
class ActivityStore;
}

namespace orvel::app {

class ReviewStore;

namespace overview {

using TimePoint = std::chrono::system_clock::time_point;

struct LastBackup {
    std::optional<TimePoint> when; // none when the stored time does not parse
    std::string device;
    std::string detail;
    bool ok = false;
    bool operator==(const LastBackup&) const = default;
};

// Whether Orvel may read the standard backup folders: denied when one exists
// that the user's permissions keep out.
enum class FullDiskState { granted, denied, noBackupFolder };

struct VolumeReading {
    std::vector<storage::VolumeInfo> volumes;
    std::optional<bool> vaultExists; // none without a vault path
};

struct StatusReading {
    std::vector<activity::ActivityRecord> recent; // at most six, newest first
    std::optional<activity::ActivityRecord> lastVerification;
    std::optional<vault::LastCheckSummary> lastVaultCheck;
    std::optional<LastBackup> lastBackup;
    FullDiskState fullDisk = FullDiskState::noBackupFolder;
    std::vector<std::string> deniedFolders; // the roots that could not be read
};

// Where the loads read; every function runs on a worker.
struct Sources {
    std::function<std::vector<storage::VolumeInfo>()> volumes;
    std::function<bool(const std::string&)> exists;
    // The newest journal records, newest first, at most `limit`.
    std::function<std::vector<activity::ActivityRecord>(int limit)> journal;
    // The backup history, newest first.
    std::function<std::vector<device::BackupRecord>()> history;
    // The searched roots of the standard backup folders.
    std::function<std::vector<iosbackup::BackupRoot>()> backupRoots;
    // The summary of the vault's last integrity check; unset reads as none.
    std::function<std::optional<vault::LastCheckSummary>()> vaultCheck;

    // The program's activity journal, the default history file, the home's MobileSync
    // folder, the vault's manifest.
    static Sources live(activity::ActivityStore& activity);
};

inline constexpr int journalLimit = 1000;
inline constexpr int recentCount = 6;

VolumeReading readVolumes(const Sources& sources, const std::optional<std::string>& vaultPath);
StatusReading readStatus(const Sources& sources);

// The newest history record, replaced by a device-backup journal record only
// when that one is strictly newer.
std::optional<LastBackup> lastBackupOf(const std::optional<device::BackupRecord>& newestHistory,
                                       const std::optional<activity::ActivityRecord>& backupActivity);
FullDiskState fullDiskState(const std::vector<iosbackup::BackupRoot>& roots);
// Showing the page scans the inboxes only while no report exists and none runs.
bool rescanOnShow(bool hasReport, bool scanning);

class OverviewState : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The review store's vault path, read on the main thread; none without one.
        std::function<std::optional<std::string>()> vaultPath;
        std::function<void()> rescan;
        // Re-reads the storage history and calls back when it is published.
        std::function<void(std::function<void()> done)> reloadStorageHistory;
    };

    OverviewState(Sources sources, Hooks hooks, QObject* parent = nullptr);

    // What showing the page does.
    void show(bool hasReport, bool scanning);
    // Volumes and vault, the optional rescan, the storage history, then the status.
    void refresh(bool rescan);
    void loadStatus();

    const std::vector<storage::VolumeInfo>& volumes() const { return volumes_; }
    bool volumesLoaded() const { return volumesLoaded_; }
    std::optional<bool> vaultExists() const { return vaultExists_; }
    const std::vector<activity::ActivityRecord>& recent() const { return recent_; }
    bool recentLoaded() const { return recentLoaded_; }
    const std::optional<activity::ActivityRecord>& lastVerification() const { return lastVerification_; }
    const std::optional<vault::LastCheckSummary>& lastVaultCheck() const { return lastVaultCheck_; }
    const std::optional<LastBackup>& lastBackup() const { return lastBackup_; }
    bool statusLoaded() const { return statusLoaded_; }
    std::optional<FullDiskState> fullDisk() const { return fullDisk_; }
    const std::vector<std::string>& deniedFolders() const { return deniedFolders_; }

    // The volume holding the home folder, else the first one.
    std::optional<storage::VolumeInfo> startVolume(const std::string& home) const;
    std::optional<storage::VolumeInfo> vaultVolume(const std::optional<std::string>& vaultPath) const;

signals:
    void volumesChanged();
    void statusChanged();

private:
    Sources sources_;
    Hooks hooks_;
    std::vector<storage::VolumeInfo> volumes_;
    bool volumesLoaded_ = false;
    std::optional<bool> vaultExists_;
    std::vector<activity::ActivityRecord> recent_;
    bool recentLoaded_ = false;
    std::optional<activity::ActivityRecord> lastVerification_;
    std::optional<vault::LastCheckSummary> lastVaultCheck_;
    std::optional<LastBackup> lastBackup_;
    bool statusLoaded_ = false;
    std::optional<FullDiskState> fullDisk_;
    std::vector<std::string> deniedFolders_;
};

} // namespace overview
} // namespace orvel::app
