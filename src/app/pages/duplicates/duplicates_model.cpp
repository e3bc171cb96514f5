/*
 * Holds the state of a duplicate search and moves it through scan, choice, confirmation, clean-up
 * and undo. Each slow step follows one pattern: inputs are copied, a worker lambda calls the
 * engine, and a second lambda puts the result into the members and emits signals. Worker lambdas
 * never touch the model's members. Keepers and included groups are kept by group id beside the
 * report, so whatever replaces or narrows the report must also bring these two up to date, as
 * apply() and drop() do. A clean-up goes from requestTrash() through pending_ to confirm(), and
 * the undo batch is read anew after each change on disk.
 */
#include "app/pages/duplicates/duplicates_model.h"

#include <algorithm>
#include <iterator>

#include <QDir>

#include "app/services/background.h"
#include "app/services/file_panels.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app::duplicates {

namespace {

// This kind of failure is recognised only by the opening words of its reason. It concerns the undo
// record, not a file that could not be moved, so the callers treat it apart.
bool isNotSaved(const engine::SkippedEntry& failure) {
    return failure.reason.starts_with(engine::DuplicateCleaner::undoRecordNotSaved);
}

bool anyNotSaved(const std::vector<engine::SkippedEntry>& failures) {
    return std::any_of(failures.begin(), failures.end(), isNotSaved);
}

// What the first background job brings back: both values are read in one go, so the page gets them
// together.
struct Loaded {
    std::string folder;
    std::optional<engine::JournalBatch> undoBatch;
};

// Exactly one of result and error is set by confirm(). The undo batch is read in either case.
struct Cleaned {
    std::optional<engine::CleanupResult> result;
    std::optional<QString> error;
    std::optional<engine::JournalBatch> undoBatch;
};

struct Restored {
    engine::RestoreResult result;
    std::optional<engine::JournalBatch> undoBatch;
};

} // namespace

// One similar group among the plan's groups is enough; a plan without groups gives false.
bool PendingTrash::includesSimilar() const {
    for (const auto& group : plan.groups)
        if (group.kind == engine::DuplicateKind::similar) return true;
    return false;
}

// The object is usable at once with an empty folder list; the default folder and the undo batch
// arrive later, and loaded_ turns true only then.
DuplicatesModel::DuplicatesModel(std::shared_ptr<DuplicatesEngine> engine, FilePanels& panels, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), panels_(panels) {
    // The settings and the undo journal are files: read off the main thread.
    auto work = engine_;
    runInBackground(
        this,
        [work] {
            return Loaded{work->defaultFolder(), work->lastRestorable()};
        },
        [this](Loaded loaded) {
            // The user may add the same folder while this job runs, so it is looked up first. A
            // new default goes to the front, ahead of folders added in the meantime.
            if (!loaded.folder.empty() &&
                std::find(folders_.begin(), folders_.end(), loaded.folder) == folders_.end()) {
                folders_.insert(folders_.begin(), loaded.folder);
                emit foldersChanged();
            }
            setUndoBatch(std::move(loaded.undoBatch));
            loaded_ = true;
            emit loadedChanged();
        });
}

DuplicatesModel::~DuplicatesModel() = default;

void DuplicatesModel::setThreshold(int64_t value) {
    // An unchanged value emits nothing, which also ends the loop between a control and the model.
    if (value == threshold_) return;
    threshold_ = value;
    emit settingsChanged();
}

void DuplicatesModel::setFindSimilar(bool on) {
    if (on == findSimilar_) return;
    findSimilar_ = on;
    emit settingsChanged();
}

// The fallback covers groups with no entry in keepers_. The stored path is not checked against the
// group's files here; currentPlan() finds that out.
std::string DuplicatesModel::keeperOf(const engine::DuplicateGroup& group) const {
    const auto found = keepers_.find(group.id);
    return found != keepers_.end() ? found->second : group.suggestedKeeper();
}

void DuplicatesModel::setKeeper(const std::string& groupID, const std::string& path) {
    auto& entry = keepers_[groupID];
    if (entry == path) return;
    entry = path;
    emit choicesChanged();
}

// Clearing twice is harmless: the second call returns without a signal. The page's sheet relies on
// this, because closing it can call back here after pending_ is already empty.
void DuplicatesModel::clearPending() {
    if (!pending_) return;
    pending_.reset();
    emit pendingChanged();
}

void DuplicatesModel::clearMessage() {
    if (!message_) return;
    message_.reset();
    emit noticesChanged();
}

void DuplicatesModel::clearError() {
    if (!error_) return;
    error_.reset();
    emit noticesChanged();
}

void DuplicatesModel::addFolder() {
    // The panel is a callable that may be unset, and then the action does nothing.
    if (!panels_.chooseFolders) return;
    const auto chosen = panels_.chooseFolders(QStringLiteral("Choose"), QDir::homePath());
    if (!chosen) return;
    bool added = false;
    for (const QString& folder : *chosen) {
        // Paths are put in standard form before the comparison, so that two spellings of one
        // folder are less likely to be listed twice.
        const std::string path = platform::standardize(folder.toStdString());
        if (std::find(folders_.begin(), folders_.end(), path) != folders_.end()) continue;
        folders_.push_back(path);
        added = true;
    }
    // One signal for the whole selection, and none when all chosen folders were already listed.
    if (added) emit foldersChanged();
}

void DuplicatesModel::remove(const std::string& folder) {
    const auto before = folders_.size();
    std::erase(folders_, folder);
    if (folders_.size() != before) emit foldersChanged();
}

// Only one scan runs at a time. The old report and both notices go at the start, so nothing on the
// page can act on results that are about to be replaced. keepers_ and included_ are left until
// apply(), and without a report they have no effect.
void DuplicatesModel::scan() {
    if (scanning_ || folders_.empty()) return;
    scanning_ = true;
    error_.reset();
    message_.reset();
    report_.reset();
    progress_.reset();
    emit scanningChanged();
    emit noticesChanged();
    emit reportChanged();
    emit progressChanged();

    // Each scan gets its own flag, so a cancel meant for an earlier scan does not stop this one.
    scanCancel_ = platform::CancelFlag::make();
    // The worker gets copies of folders and settings, since the members may change on the main
    // thread during the scan.
    const auto roots = folders_;
    const int64_t threshold = threshold_;
    const bool similar = findSimilar_;
    auto work = engine_;
    auto cancel = scanCancel_;
    // The feed carries progress from the worker to the model: the worker publishes events and this
    // callback stores them in progress_.
    feed_.emplace(this, [](DuplicatesModel& model, engine::ScanProgress event) {
        model.progress_ = std::move(event);
        emit model.progressChanged();
    });
    runInBackground(
        this,
        [work, roots, threshold, similar, cancel, feed = *feed_] {
            // The protected paths are read inside the worker, because the engine loads them from
            // files.
            const engine::ScanOptions options(roots, threshold, similar, 1, work->protectedPaths());
            return work->scan(options, cancel, [feed](const engine::ScanProgress& event) { feed.publish(event); });
        },
        [this](engine::ScanReport report) { apply(std::move(report)); });
}

// Only raises the flag. scanning_ stays true until the worker returns and apply() runs, so a new
// scan cannot start before the old one has ended.
void DuplicatesModel::cancelScan() {
    scanCancel_.cancel();
}

// Ends a scan, whether it finished or was cancelled. All members are set before the first signal,
// so a listener never sees a new report with old choices.
void DuplicatesModel::apply(engine::ScanReport report) {
    // The feed ends before progress_ is cleared, since its callback would set progress_ again.
    feed_->end();
    scanning_ = false;
    progress_.reset();
    keepers_.clear();
    included_.clear();
    for (const auto* list : {&report.exactGroups, &report.similarGroups})
        for (const auto& group : *list) keepers_[group.id] = group.suggestedKeeper();
    // Exact groups start in the clean-up and similar ones start outside it. With 3 exact and 2
    // similar groups, 3 are included.
    for (const auto& group : report.exactGroups) included_.insert(group.id);
    // A cancelled scan leaves report_ empty. The choices filled above then do no harm, as the
    // count and the plan both look at the report first.
    if (report.cancelled) {
        message_ = QStringLiteral("Scan cancelled. Partial results are not shown.");
        report_.reset();
    } else {
        report_ = std::move(report);
    }
    emit scanningChanged();
    emit progressChanged();
    emit reportChanged();
    emit choicesChanged();
    emit noticesChanged();
}

void DuplicatesModel::setIncluded(const engine::DuplicateGroup& group, bool on) {
    // insert() and erase() both tell whether the set really changed, so repeating a choice emits
    // nothing.
    const bool changed = on ? included_.insert(group.id).second : included_.erase(group.id) > 0;
    if (changed) emit choicesChanged();
}

int64_t DuplicatesModel::includedGroupCount() const {
    if (!report_) return 0;
    int64_t count = 0;
    // Counts groups of the report and not the size of included_, because drop() can leave ids of
    // former groups in that set.
    for (const auto* list : {&report_->exactGroups, &report_->similarGroups})
        for (const auto& group : *list) count += included_.contains(group.id) ? 1 : 0;
    return count;
}

// Collects the included groups and their chosen keepers in report order. The result is made afresh
// at each call and never stored, so it always fits the current choices. A plan error becomes an
// empty optional, which is different from an empty plan: the first means a bad choice, the second
// nothing to do.
std::optional<engine::TrashPlan> DuplicatesModel::currentPlan() const {
    if (!report_) return engine::TrashPlan();
    std::vector<engine::DuplicateGroup> groups;
    std::map<std::string, std::string> chosen;
    for (const auto* list : {&report_->exactGroups, &report_->similarGroups})
        for (const auto& group : *list) {
            if (!included_.contains(group.id)) continue;
            groups.push_back(group);
            if (const auto found = keepers_.find(group.id); found != keepers_.end()) chosen.insert(*found);
        }
    try {
        return engine::TrashPlan(groups, chosen);
    } catch (const engine::DuplicateCleanupError&) {
        return std::nullopt;
    }
}

// Moves nothing. It freezes the current plan in pending_, so later changes to the choices do not
// alter what the user is asked to confirm.
void DuplicatesModel::requestTrash() {
    auto plan = currentPlan();
    if (!plan || plan->isEmpty()) return;
    pending_ = PendingTrash{QUuid::createUuid(), std::move(*plan)};
    emit pendingChanged();
}

void DuplicatesModel::confirm(const PendingTrash& pending) {
    engine::TrashPlan plan = pending.plan; // `pending` may be this model's own, cleared next
    clearPending();
    // Set before the job starts, so the page can disable its buttons while files are moving.
    setBusy(true);
    if (error_) {
        error_.reset();
        emit noticesChanged();
    }
    auto work = engine_;
    runInBackground(
        this,
        [work, plan = std::move(plan)] {
            Cleaned out;
            try {
                // The protected paths are read again at this moment, so a folder protected after
                // the scan is respected too.
                out.result = work->execute(plan, work->protectedPaths());
            } catch (const std::exception& error) {
                // The exception is caught on the worker and travels back as text, because the main
                // thread handles only the result.
                out.error = design::qs(error.what());
            }
            // Read after a failure as well, so an older clean-up that can still be undone stays on
            // offer.
            out.undoBatch = work->lastRestorable();
            return out;
        },
        [this](Cleaned cleaned) {
            setBusy(false);
            bool notSaved = false;
            if (cleaned.error) {
                error_ = cleaned.error;
            } else {
                message_ = cleanupMessage(*cleaned.result);
                notSaved = anyNotSaved(cleaned.result->failures);
            }
            emit noticesChanged();
            if (cleaned.result) {
                std::set<std::string> moved;
                // Only files reported as trashed leave the report. A file that was left alone
                // stays in its group and can be tried again.
                for (const auto& entry : cleaned.result->trashed) moved.insert(entry.original);
                drop(moved);
            }
            // Without this clean-up's record, undo must not offer an older one in its place.
            setUndoBatch(notSaved ? std::nullopt : std::move(cleaned.undoBatch));
        });
}

// The batch is copied into the job, as undoBatch_ may change meanwhile. The report is not touched:
// restored files come back into the list only with a new scan, which the message says.
void DuplicatesModel::undo() {
    if (!undoBatch_) return;
    setBusy(true);
    auto work = engine_;
    runInBackground(
        this,
        [work, batch = *undoBatch_] {
            Restored out{work->restore(batch), {}};
            out.undoBatch = work->lastRestorable();
            return out;
        },
        [this](Restored restored) {
            setBusy(false);
            message_ = undoMessage(restored.result);
            emit noticesChanged();
            // A record that still says the files are in the Trash is offered no more.
            setUndoBatch(anyNotSaved(restored.result.failures) ? std::nullopt : std::move(restored.undoBatch));
        });
}

// Gives the full number of failures but names only the first two, so the notice stays short. With
// 5 failures it says "5 left alone" and lists two names with their reasons, joined by "; ".
QString DuplicatesModel::cleanupMessage(const engine::CleanupResult& result) {
    QString text = QStringLiteral("Moved ") + design::qs(platform::plural(int64_t(result.trashed.size()), "file")) +
                   QStringLiteral(" to the Trash (") + design::qs(design::OrvelText::bytes(result.bytes())) +
                   QStringLiteral(").");
    if (result.failures.empty()) return text;
    text += QStringLiteral(" ") + QString::number(result.failures.size()) + QStringLiteral(" left alone: ");
    QStringList named;
    for (size_t i = 0; i < result.failures.size() && i < 2; ++i)
        named << design::qs(platform::lastComponent(result.failures[i].path)) + QStringLiteral(": ") +
                     design::qs(result.failures[i].reason);
    return text + named.join(QStringLiteral("; "));
}

// Splits the failures in two: files that did not come back, and an undo record that was not saved.
// Mixing them would count the record as a lost file.
QString DuplicatesModel::undoMessage(const engine::RestoreResult& result) {
    QString text = QStringLiteral("Restored ") + design::qs(platform::plural(int64_t(result.restored.size()), "file")) +
                   QStringLiteral(" from the Trash.");
    std::vector<engine::SkippedEntry> failed;
    std::copy_if(result.failures.begin(), result.failures.end(), std::back_inserter(failed),
                 [](const engine::SkippedEntry& failure) { return !isNotSaved(failure); });
    // The number covers all failed files, but the reason is that of the first one only.
    if (!failed.empty())
        text += QStringLiteral(" ") + QString::number(failed.size()) + QStringLiteral(" could not be restored: ") +
                design::qs(failed.front().reason) + QStringLiteral(".");
    // isNotSaved() has checked the opening words, so cutting off their length leaves only the
    // detail behind them.
    for (const auto& failure : result.failures)
        if (isNotSaved(failure))
            text += QStringLiteral(" The undo record was not saved: ") +
                    design::qs(failure.reason.substr(engine::DuplicateCleaner::undoRecordNotSaved.size())) +
                    QStringLiteral(".");
    if (!result.restored.empty()) text += QStringLiteral(" Scan again to refresh the list.");
    return text;
}

// Takes moved files out of the report without a new scan. A group of 4 that loses 2 is rebuilt
// with 2; a group of 3 that loses 2 has 1 file left and disappears.
void DuplicatesModel::drop(const std::set<std::string>& paths) {
    if (!report_) return;
    auto rebuild = [&](std::vector<engine::DuplicateGroup>& groups) {
        std::vector<engine::DuplicateGroup> kept;
        for (auto& group : groups) {
            std::vector<engine::DuplicateFile> remaining;
            for (const auto& f : group.files)
                if (!paths.contains(f.path)) remaining.push_back(f);
            // Equal sizes mean that no file of this group moved, so it keeps its id and its
            // choices.
            if (remaining.size() == group.files.size()) {
                kept.push_back(std::move(group));
                continue;
            }
            if (remaining.size() < 2) continue;
            // A changed group is built again from its remaining files, with the same kind,
            // distance and keepInside list, so its derived values fit the new contents.
            engine::DuplicateGroup rebuilt(group.kind, remaining, group.maxDistance, report_->keepInside);
            const auto old = keepers_.find(group.id);
            // The old choice is carried over only if that file is still in the group; otherwise
            // the rebuilt group's own suggestion takes its place.
            const bool keeperStays = old != keepers_.end() && rebuilt.file(old->second);
            keepers_[rebuilt.id] = keeperStays ? old->second : rebuilt.suggestedKeeper();
            // The inclusion moves to the new id too, or the rebuilt group would silently fall out
            // of the next plan. The old id is not erased.
            if (included_.contains(group.id)) included_.insert(rebuilt.id);
            kept.push_back(std::move(rebuilt));
        }
        groups = std::move(kept);
    };
    rebuild(report_->exactGroups);
    rebuild(report_->similarGroups);
    // Both lists and both choice sets are finished before the signals, so listeners can build a
    // plan straight away.
    emit reportChanged();
    emit choicesChanged();
}

void DuplicatesModel::setUndoBatch(std::optional<engine::JournalBatch> batch) {
    if (batch == undoBatch_) return;
    undoBatch_ = std::move(batch);
    emit undoBatchChanged();
}

// The signal marks a change only, so repeated calls with the same value cost the listeners
// nothing.
void DuplicatesModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

} // namespace orvel::app::duplicates
