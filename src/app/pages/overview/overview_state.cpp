/*
 * Gathers what the overview shows without blocking the interface. A refresh runs in two stages:
 * volumes are read in the background, stored and announced, then the optional hooks start a rescan
 * and reload the storage history, and only after that is the status read and announced. The
 * readers are free functions that work on a copy of Sources and return plain values, so background
 * work doesn't touch OverviewState's members. Those are written in the completion callbacks,
 * before the matching signal is emitted.
 */
#include "app/pages/overview/overview_state.h"

#include <QPointer>

#include <mutex>

#include "activity/activity_store.h"
#include "app/services/background.h"
#include "design/orvel_text.h"
#include "platform/app_paths.h"
#include "platform/file_identity.h"
#include "platform/fs_ops.h"

namespace orvel::app::overview {

using activity::ActivityKind;
using activity::ActivityRecord;

namespace {

// The manifest may hold 200,000 entries and the page wants only the check
// summary: the file is decoded again only when it is another file than at the
// last read (every write replaces it whole).
std::optional<vault::LastCheckSummary> lastVaultCheck() {
    struct Read {
        std::string path;
        platform::FileIdentity identity;
        std::optional<vault::LastCheckSummary> summary;
    };
    // Shared by all calls, which may come from several background reads at once. The lock is held
    // during the load too, so a second caller waits and reuses the result instead of decoding the
    // file again.
    static std::mutex lock;
    static std::optional<Read> last;
    vault::VaultManifestStore store;
    // Taken before the load on purpose. If the file is replaced in between, the remembered
    // identity is the old one, and the next call sees a mismatch and reads again.
    const auto identity = platform::identityOf(store.filePath());
    std::lock_guard guard(lock);
    if (last && identity && last->path == store.filePath() && last->identity == *identity) return last->summary;
    auto manifest = store.load();
    auto summary = manifest ? manifest->lastCheck : std::nullopt;
    // Only a successful load of an identified file is remembered; after a failure the next call
    // tries again.
    if (identity && manifest) last = Read{store.filePath(), *identity, summary};
    return summary;
}

} // namespace

// The journal source keeps a reference to the store, so the store must outlive every copy of these
// Sources, including those held by background work.
Sources Sources::live(activity::ActivityStore& activity) {
    Sources sources;
    sources.volumes = [] { return storage::VolumeLister::mounted(); };
    sources.exists = [](const std::string& path) { return !path.empty() && platform::lexists(path); };
    sources.journal = [&activity](int limit) { return activity.list(activity::ActivityFilter{}, limit, 0).records; };
    sources.history = [] { return device::BackupHistoryStore().list(); };
    sources.backupRoots = [] {
        const auto roots = iosbackup::BackupDiscovery::standardRoots({}, platform::AppPaths::homeFolder());
        return iosbackup::BackupDiscovery::discover(roots).roots;
    };
    sources.vaultCheck = [] { return lastVaultCheck(); };
    return sources;
}

VolumeReading readVolumes(const Sources& sources, const std::optional<std::string>& vaultPath) {
    VolumeReading reading;
    reading.volumes = sources.volumes();
    // Without a vault path the field keeps its default, so "none chosen" isn't reported as a
    // lookup. An empty path counts as not existing and isn't looked up.
    if (vaultPath) reading.vaultExists = !vaultPath->empty() && sources.exists(*vaultPath);
    return reading;
}

// Picks the later of the two records. History wins a tie: with both at 10:00 it stays, while a
// journal entry at 10:01 replaces it. If the history time can't be read, any journal entry with a
// readable time wins.
std::optional<LastBackup> lastBackupOf(const std::optional<device::BackupRecord>& newestHistory,
                                       const std::optional<ActivityRecord>& backupActivity) {
    std::optional<LastBackup> last;
    if (newestHistory) {
        LastBackup fromHistory;
        fromHistory.when = activity::ActivityDates::date(newestHistory->finishedAt);
        fromHistory.device = newestHistory->deviceName;
        fromHistory.detail = design::OrvelText::bytes(newestHistory->bytes);
        fromHistory.ok = newestHistory->result == device::BackupResult::complete;
        // A backup that isn't complete shows its result after the size, separated by a dot.
        if (!fromHistory.ok) fromHistory.detail += " · " + std::string(platform::rawValue(newestHistory->result));
        last = fromHistory;
    }
    if (backupActivity) {
        const auto activityDate = activity::ActivityDates::date(backupActivity->at);
        const auto historyDate = last ? last->when : std::nullopt;
        // An unreadable time counts as the distant past on either side.
        if (activityDate && (!historyDate || *activityDate > *historyDate)) {
            LastBackup fromJournal;
            fromJournal.when = activityDate;
            fromJournal.device = "iPhone";
            fromJournal.detail = backupActivity->detail.empty() ? std::string(activity::label(backupActivity->result))
                                                                : backupActivity->detail;
            fromJournal.ok = backupActivity->result == activity::ActivityResult::ok;
            last = fromJournal;
        }
    }
    return last;
}

// One denied root decides the answer, even after an ok one: {ok, denied} gives denied. Without a
// denial a single ok is enough for granted, and an empty list gives noBackupFolder.
FullDiskState fullDiskState(const std::vector<iosbackup::BackupRoot>& roots) {
    using State = iosbackup::BackupRoot::State;
    bool anyOk = false;
    for (const auto& root : roots) {
        if (root.state == State::denied) return FullDiskState::denied;
        anyOk = anyOk || root.state == State::ok;
    }
    return anyOk ? FullDiskState::granted : FullDiskState::noBackupFolder;
}

StatusReading readStatus(const Sources& sources) {
    StatusReading reading;
    const std::vector<ActivityRecord> records = sources.journal(journalLimit);
    std::optional<ActivityRecord> backupActivity;
    // Takes the first match of each kind, so the journal has to deliver the newest records first.
    // A verification or backup beyond journalLimit records isn't found here.
    for (const ActivityRecord& record : records) {
        if (!reading.lastVerification && record.kind == ActivityKind::verification) reading.lastVerification = record;
        if (!backupActivity && record.kind == ActivityKind::deviceBackup) backupActivity = record;
        if (reading.lastVerification && backupActivity) break;
    }
    // This source may be left unset; the others are called without a check.
    if (sources.vaultCheck) reading.lastVaultCheck = sources.vaultCheck();
    const std::vector<device::BackupRecord> history = sources.history();
    // The first history entry is taken as the newest.
    reading.lastBackup = lastBackupOf(history.empty() ? std::nullopt : std::optional(history.front()), backupActivity);
    const std::vector<iosbackup::BackupRoot> roots = sources.backupRoots();
    reading.fullDisk = fullDiskState(roots);
    for (const auto& root : roots)
        if (root.state == iosbackup::BackupRoot::State::denied) reading.deniedFolders.push_back(root.path);
    // The lower of the two counts protects a short journal: with two records, two are copied even
    // if recentCount is larger.
    reading.recent.assign(records.begin(), records.begin() + std::min<size_t>(records.size(), recentCount));
    return reading;
}

bool rescanOnShow(bool hasReport, bool scanning) {
    return !hasReport && !scanning;
}

OverviewState::OverviewState(Sources sources, Hooks hooks, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), hooks_(std::move(hooks)) {}

void OverviewState::show(bool hasReport, bool scanning) {
    refresh(rescanOnShow(hasReport, scanning));
}

void OverviewState::refresh(bool rescan) {
    // Read here, before the work starts, so that the hook isn't called from the background.
    const std::optional<std::string> vaultPath = hooks_.vaultPath ? hooks_.vaultPath() : std::nullopt;
    runInBackground(
        this, [sources = sources_, vaultPath] { return readVolumes(sources, vaultPath); },
        [this, rescan](VolumeReading reading) {
            volumes_ = std::move(reading.volumes);
            vaultExists_ = reading.vaultExists;
            volumesLoaded_ = true;
            emit volumesChanged();
            // The rescan waits until the volumes have been announced, so the disk figures appear
            // before it begins.
            if (rescan && hooks_.rescan) hooks_.rescan();
            // The history hook may call back much later, when this object is already gone; the
            // guarded pointer then turns the call into nothing.
            QPointer<OverviewState> self(this);
            auto next = [self] {
                if (self) self->loadStatus();
            };
            if (hooks_.reloadStorageHistory)
                hooks_.reloadStorageHistory(next);
            else
                next();
        });
}

// Second stage of a refresh. All fields are replaced before the one signal, so listeners never see
// a mix of old and new status.
void OverviewState::loadStatus() {
    runInBackground(
        this, [sources = sources_] { return readStatus(sources); },
        [this](StatusReading reading) {
            recent_ = std::move(reading.recent);
            recentLoaded_ = true;
            lastVerification_ = std::move(reading.lastVerification);
            lastVaultCheck_ = reading.lastVaultCheck;
            lastBackup_ = std::move(reading.lastBackup);
            fullDisk_ = reading.fullDisk;
            deniedFolders_ = reading.deniedFolders;
            statusLoaded_ = true;
            emit statusChanged();
        });
}

// Prefers the volume that holds the home folder and falls back to the first one listed. The result
// is empty only when neither is found, as before the first reading.
std::optional<storage::VolumeInfo> OverviewState::startVolume(const std::string& home) const {
    if (auto holding = storage::VolumeLister::volumeContaining(home, volumes_)) return holding;
    if (volumes_.empty()) return std::nullopt;
    return volumes_.front();
}

std::optional<storage::VolumeInfo> OverviewState::vaultVolume(const std::optional<std::string>& vaultPath) const {
    if (!vaultPath) return std::nullopt;
    return storage::VolumeLister::volumeContaining(*vaultPath, volumes_);
}

} // namespace orvel::app::overview
