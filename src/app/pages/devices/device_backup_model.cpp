/*
 * Holds the state behind an iPhone backup: the tools, the device snapshot, the destination, the
 * space check and the run in progress. refresh() detects the device on a worker and then calls
 * updatePreflight(), which measures space on another task; start() hands a whole run to a separate
 * pool, and its reports come back through apply() and finished(). Fields that a view reads are
 * changed through assign(), which emits changed. Detection pauses while a run is on, and the end
 * of a run starts a new preflight.
 */
#include "app/pages/devices/device_backup_model.h"

#include <QPointer>

#include "app/services/background.h"
#include "platform/app_paths.h"
#include "platform/saturating.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using namespace orvel::device;

// Empty functions are replaced by the real tool locator, launcher, clock and dependencies, while a
// missing default root just means no default. The history store is used at once and must not be
// null, and `defaults` must outlive the model. No device is looked for here; that takes a
// refresh().
DeviceBackupModel::DeviceBackupModel(Locate locate, MakeLauncher makeLauncher, DefaultRoot defaultRoot,
                                     platform::UserDefaults& defaults, std::shared_ptr<BackupHistoryStore> history,
                                     DependencyFactory dependencies, Clock clock, QObject* parent)
    : QObject(parent), locate_(locate ? std::move(locate) : Locate(ToolLocator::locateInstalled)),
      makeLauncher_(makeLauncher ? std::move(makeLauncher) : MakeLauncher([](const ToolLocation& location) {
          return std::make_shared<SystemToolLauncher>(location);
      })),
      defaultRoot_(std::move(defaultRoot)), defaults_(defaults), historyStore_(std::move(history)),
      deps_(std::move(dependencies)), clock_(clock ? std::move(clock) : Clock(ProgressThrottle::systemNow)) {
    if (!deps_) {
        deps_ = [store = historyStore_](BackupDependencies::LauncherProvider provider) {
            BackupDependencies deps;
            deps.launcher = std::move(provider);
            deps.history = store;
            return deps;
        };
    }
    tools_ = locate_();
    if (auto stored = defaults_.stringValue(destinationDefaultsKey); stored && !(*stored).empty())
        chosenDestination_ = *stored;
    history_ = historyStore_->list();
}

// A run goes on without the model; its late reports find no one.
DeviceBackupModel::~DeviceBackupModel() = default;

// Emits only on a real change, so setting an equal value does not rebuild the views. Directly
// connected slots run before this returns and see the fields as they are at that moment, so the
// order of several assigns is visible outside.
template <class T>
void DeviceBackupModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

// A chosen folder wins. The default is asked for on each call and not stored, so a changed vault
// takes effect without a restart.
std::optional<std::string> DeviceBackupModel::destination() const {
    if (chosenDestination_) return chosenDestination_;
    return defaultRoot_ ? defaultRoot_() : std::nullopt;
}

// Nothing is returned both for a valid folder and for no folder at all, so a caller must test
// destination() as well, as canStart() does.
std::optional<DeviceError> DeviceBackupModel::destinationProblem() const {
    auto root = destination();
    if (!root) return std::nullopt;
    return DestinationPolicy::validate(*root, {}, platform::AppPaths::homeFolder());
}

bool DeviceBackupModel::canStart() const {
    if (snapshot_.state != DeviceState::paired) return false;
    if (running_) return false;
    if (!destination()) return false;
    if (destinationProblem()) return false;
    // A space check that has not arrived yet does not block the start; only one that came out
    // short does.
    return !spaceCheck_ || spaceCheck_->ok();
}

DeviceError DeviceBackupModel::snapshotProblem() const {
    return DeviceError{snapshot_.reason.value_or(DeviceErrorCode::notConnected), snapshot_.message, snapshot_.hint};
}

// The choice is set before updatePreflight(), which reads it back through destination(). Without a
// path the stored key is removed, so the next launch uses the default too.
void DeviceBackupModel::chooseDestination(const std::optional<std::string>& path) {
    assign(chosenDestination_, path);
    if (path) {
        defaults_.set(destinationDefaultsKey, *path);
    } else {
        defaults_.remove(destinationDefaultsKey);
    }
    assign(error_, std::optional<DeviceError>());
    updatePreflight();
}

void DeviceBackupModel::updatePreflight() {
    const uint64_t generation = ++preflightGeneration_;
    assign(spaceCheck_, std::optional<SpaceCheck>());
    assign(resumeNotice_, std::optional<std::string>());
    if (snapshot_.state != DeviceState::paired) {
        assign(error_, std::optional<DeviceError>(snapshotProblem()));
        return;
    }
    const auto root = destination();
    if (!snapshot_.udid || !root) return;
    // The request serves only to name the backup's folder here; nothing is started with it.
    const BackupRequest request{*snapshot_.udid, *root, false};
    if (BackupPlanning::incompleteMarkerExists(request))
        assign(resumeNotice_, std::optional<std::string>(resumeNoticeText));
    if (destinationProblem()) return;

    const int64_t used = snapshot_.details ? snapshot_.details->usedBytes.value_or(0) : 0;
    // The folder walk may take long on a large backup: a worker measures, and
    // only the newest preflight's answer is kept.
    // Measured through the same services the run uses, so a test's or a
    // caller's replacements hold for the preflight too.
    const BackupDependencies deps = deps_({});
    runInBackground(
        this,
        [request, used, folderSize = deps.folderSize, freeBytes = deps.freeBytes] {
            const FolderSize existing = folderSize(request.folder());
            SpaceCheck check;
            // Only the growth is needed, plus the margin: 100 GB used with 60 GB already in the
            // folder needs 40 GB and the margin. A folder larger than the used space counts as 0,
            // not as a negative need, and an unknown used size leaves just the margin.
            check.neededBytes =
                platform::saturatingAdd(std::max<int64_t>(0, used - existing.bytes), BackupConstants::spaceMargin);
            check.freeBytes = freeBytes(request.root);
            return check;
        },
        [this, generation](SpaceCheck check) {
            // If folder A was measured as generation 4 and the user then picked folder B,
            // generation 5, A's late answer is dropped and emits nothing.
            if (generation != preflightGeneration_) return;
            assign(spaceCheck_, std::optional<SpaceCheck>(check));
            emit preflightFinished();
        });
}

void DeviceBackupModel::refresh() {
    if (running_) {
        // Still reported as finished, because the card arms its next poll on this signal; without
        // it polling would end with the first run.
        emit refreshFinished();
        return;
    }
    assign(checking_, true);
    assign(tools_, locate_());
    assign(history_, historyStore_->list());
    if (tools_.location && tools_.available) {
        launcher_ = makeLauncher_(*tools_.location);
        runInBackground(
            this, [launcher = launcher_, tools = tools_] { return DeviceDetector::detect(*launcher, tools); },
            [this](DeviceSnapshot snapshot) {
                assign(snapshot_, std::move(snapshot));
                // The preflight goes on after refreshFinished: its measuring has a worker task and
                // a signal of its own.
                updatePreflight();
                assign(checking_, false);
                emit refreshFinished();
            });
        return;
    }
    launcher_.reset();
    assign(snapshot_, DeviceSnapshot::toolsMissing(tools_));
    updatePreflight();
    assign(checking_, false);
    emit refreshFinished();
}

// Checks only what the request cannot be built without. The folder's validity and the space are
// canStart()'s part, which the card uses to enable its button.
void DeviceBackupModel::start(bool full) {
    if (running_) return;
    if (snapshot_.state != DeviceState::paired) {
        assign(error_, std::optional<DeviceError>(snapshotProblem()));
        return;
    }
    const auto root = destination();
    if (!snapshot_.udid || !root) {
        assign(error_, std::optional<DeviceError>(DeviceError::make(DeviceErrorCode::destinationMissing)));
        return;
    }
    assign(error_, std::optional<DeviceError>());
    assign(lastFinished_, std::optional<BackupRecord>());
    samples_.clear();
    assign(speed_, std::optional<double>());

    // The run keeps the launcher it started with, whatever later refreshes find.
    std::shared_ptr<ToolLauncher> launcher = launcher_;
    manager_ = BackupManager::make(deps_([launcher] { return launcher; }));
    // Set before the worker starts, so a second call returns at the top.
    assign(running_, true);
    const BackupRequest request{*snapshot_.udid, *root, full};
    QPointer<DeviceBackupModel> self(this);
    auto onProgress = [self](const BackupProgress& progress) {
        postTo(self, [progress](DeviceBackupModel& model) { model.apply(progress); });
    };
    auto onFinished = [self](const BackupRecord& record) {
        postTo(self, [record](DeviceBackupModel& model) { model.finished(record); });
    };
    // A new flag for each run, so an earlier cancel cannot stop this one.
    runCancel_ = platform::CancelFlag::make();
    // The whole run, hours for a first backup, on a worker of its own.
    runInBackground(
        this,
        [manager = manager_, request, device = snapshot_, cancel = runCancel_, onProgress, onFinished] {
            return manager->run(request, device, cancel, onProgress, onFinished);
        },
        [this](BackupStartResult result) {
            // A refusal is cleaned up here. Any other result is left to finished(), which the
            // run's own report reaches.
            if (const auto* refused = std::get_if<DeviceError>(&result)) {
                assign(running_, false);
                assign(progress_, std::optional<BackupProgress>());
                assign(error_, std::optional<DeviceError>(*refused));
                manager_.reset();
            }
        },
        backupPool());
}

platform::WorkerPool* DeviceBackupModel::backupPool() {
    // Kept for the whole run of the application: a backup must not hold a worker of the shared pool.
    // Four wide: a run that outlives its model never makes the next one wait.
    static auto* pool = new platform::WorkerPool(4);
    return pool;
}

// Only raises the flag; running_ stays true until the run reports its end.
void DeviceBackupModel::cancel() {
    if (running_) runCancel_.cancel();
}

void DeviceBackupModel::apply(const BackupProgress& progress) {
    assign(progress_, std::optional<BackupProgress>(progress));
    const double t = clock_();
    samples_.push_back({t, progress.bytesReceived});
    std::erase_if(samples_, [t](const Sample& s) { return t - s.t > 10.0; });
    if (samples_.empty()) return;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // Speed is the average over the last 10 seconds: 0 bytes at second 100 and 20,000,000 at
    // second 104 give 5,000,000 bytes per second. A span under one second or a byte count that
    // fell keeps the previous speed, which avoids wild or negative figures.
    if (last.t - first.t >= 1.0 && last.bytes >= first.bytes) {
        assign(speed_, std::optional<double>(static_cast<double>(last.bytes - first.bytes) / (last.t - first.t)));
    }
}

void DeviceBackupModel::finished(const BackupRecord& record) {
    assign(running_, false);
    manager_.reset();
    assign(lastFinished_, std::optional<BackupRecord>(record));
    assign(history_, historyStore_->list());
    if (record.result == BackupResult::incomplete || record.result == BackupResult::failed) {
        auto code = record.reason ? fromRaw<DeviceErrorCode>(*record.reason) : std::nullopt;
        assign(error_,
               std::optional<DeviceError>(DeviceError{code.value_or(DeviceErrorCode::unknown), record.message, ""}));
    }
    // The run changed the backup folder, so space and the resume notice are worked out again. With
    // a paired snapshot this leaves the error set above in place.
    updatePreflight();
}

} // namespace orvel::app
