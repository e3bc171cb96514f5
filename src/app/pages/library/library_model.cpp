/*
 * Holds the state of the Library page and moves it through scanning, hashing and copying, while
 * slow work runs on workers. A scan first tests that the source can be listed, then collects
 * items, hashes them and finally marks and previews them; a copy ends by marking and previewing
 * again. Worker lambdas get copies of what they need, and their results are put into the fields by
 * callbacks on the model. Three counters decide whether a callback still counts: one for the
 * source pipeline, one for previews and one for reading the library folder. A callback with an old
 * number returns without touching anything, so steps that replace earlier work must raise the
 * matching counter.
 */
#include "app/pages/library/library_model.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/services/background.h"
#include "app/services/file_panels.h"
#include "design/plain_text.h"
#include "library/sync_store.h"
#include "platform/app_paths.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using library::MediaItem;

// The parameter only selects the overload. The table is static, so the returned span stays valid.
std::span<const platform::EnumName<LibraryPhase>> enumNames(LibraryPhase) {
    static constexpr platform::EnumName<LibraryPhase> names[] = {
        {LibraryPhase::idle, "idle"},   {LibraryPhase::scanning, "scanning"},   {LibraryPhase::hashing, "hashing"},
        {LibraryPhase::ready, "ready"}, {LibraryPhase::backingUp, "backingUp"}, {LibraryPhase::done, "done"},
    };
    return names;
}

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is missing still counts as existing. A
    // path that cannot be examined counts as missing.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

// Marking and copying must both take the key from here; with differing keys the marks would not
// find the records of earlier copies.
std::string sourceKeyOf(const std::string& source) {
    return library::SyncStore::makeSourceKey(source, platform::lastComponent(source));
}

std::vector<MediaItem> pendingOf(const std::vector<MediaItem>& items, bool skipBackedUp) {
    if (!skipBackedUp) return items;
    std::vector<MediaItem> out;
    for (const auto& item : items)
        if (!item.alreadyBackedUp) out.push_back(item);
    return out;
}

// What a worker hands back: the items with their marks, and the preview made from those same
// items. Callers put both in place together so that they agree.
struct Marked {
    std::vector<MediaItem> items;
    std::optional<library::MergePreview> preview;
};

// The sync marks, made afresh against this library folder, and the copy
// preview. Both read files (a sync history can hold 100,000 records), so
// they run on a worker. A cancelled preview is cut short, for discarding.
Marked markAndPreview(LibraryEngine& engine, std::vector<MediaItem> items, const std::optional<std::string>& source,
                      const std::optional<std::string>& output, bool skipBackedUp,
                      const platform::CancelFlag& cancel = {}) {
    Marked out;
    // Without both folders there is nothing to compare with, and the items pass through with the
    // marks they had.
    if (output && source) {
        // Clears marks made against a library folder chosen earlier, which would otherwise stay
        // true for the new one.
        for (auto& item : items) item.alreadyBackedUp = false;
        items = engine.markAlreadyBackedUp(std::move(items), sourceKeyOf(*source), *output);
    }
    // The preview works on a filtered copy, so the full list is still there to return. Without a
    // library folder or items there is no preview at all.
    if (output && !items.empty()) out.preview = engine.preview(*output, pendingOf(items, skipBackedUp), cancel);
    out.items = std::move(items);
    return out;
}

// The result of reading the library folder. A cancelled read carries neither items nor sections.
struct Browsed {
    bool cancelled = false;
    std::vector<MediaItem> items;
    std::map<LibraryFilter, std::vector<LibrarySection>> sections;
};

} // namespace

LibraryModel::LibraryModel(std::shared_ptr<LibraryEngine> engine, FilePanels& panels, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), panels_(panels) {
    auto& defaults = platform::UserDefaults::standard();
    // An empty stored string counts as no choice.
    if (auto stored = defaults.stringValue(kSourceKey); stored && !stored.value->empty()) source_ = *stored;
    if (auto stored = defaults.stringValue(kOutputKey); stored && !stored.value->empty()) output_ = *stored;
    // The vault folder is a fallback for when no library folder was stored, and is taken only if
    // it exists.
    if (!output_) {
        const auto vault = engine_->vaultFolder();
        if (vault && exists(*vault)) {
            // This also writes the folder to the defaults, so the next start finds it there and
            // does not ask for the vault.
            setOutput(*vault);
            outputFromVault_ = true;
        }
    }
}

LibraryModel::~LibraryModel() = default;

// ---- Folders and switches ----------------------------------------------------------

void LibraryModel::setSource(std::optional<std::string> folder) {
    auto& defaults = platform::UserDefaults::standard();
    // Written before the comparison, so the defaults match the request even when the field already
    // does.
    folder ? defaults.set(kSourceKey, *folder) : defaults.remove(kSourceKey);
    if (folder == source_) return;
    // Results of the old source are not cleared here; pickSource and usePictures follow this call
    // with resetResults.
    source_ = std::move(folder);
    emit foldersChanged();
}

void LibraryModel::setOutput(std::optional<std::string> folder) {
    auto& defaults = platform::UserDefaults::standard();
    folder ? defaults.set(kOutputKey, *folder) : defaults.remove(kOutputKey);
    if (folder == output_) return;
    output_ = std::move(folder);
    emit foldersChanged();
}

// Makes setters that store a switch and announce a real change. They start no work: startScan
// copies the switches into its options, so a change counts from the next scan.
#define ORVEL_LIBRARY_SWITCH(setter, field)                                                                            \
    void LibraryModel::setter(bool on) {                                                                               \
        if (on == field) return;                                                                                       \
        field = on;                                                                                                    \
        emit optionsChanged();                                                                                         \
    }
ORVEL_LIBRARY_SWITCH(setIncludeImages, includeImages_)
ORVEL_LIBRARY_SWITCH(setIncludeVideos, includeVideos_)
ORVEL_LIBRARY_SWITCH(setIncludePrivate, includePrivate_)
ORVEL_LIBRARY_SWITCH(setIncludeScreenshots, includeScreenshots_)
#undef ORVEL_LIBRARY_SWITCH

void LibraryModel::setSkipBackedUp(bool on) {
    if (on == skipBackedUp_) return;
    skipBackedUp_ = on;
    emit optionsChanged();
    // The switch decides which items are pending, and the preview covers just those.
    refreshPreview();
}

void LibraryModel::setMigrationPlan(std::optional<library::MigrationPlan> plan) {
    if (plan == migrationPlan_) return;
    migrationPlan_ = std::move(plan);
    emit migrationChanged();
}

void LibraryModel::setMigrationOutcome(std::optional<library::MigrationOutcome> outcome) {
    if (outcome == migrationOutcome_) return;
    migrationOutcome_ = std::move(outcome);
    emit migrationChanged();
}

void LibraryModel::setPhase(LibraryPhase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit phaseChanged();
}

void LibraryModel::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

// ---- Derived values ---------------------------------------------------------------

bool LibraryModel::busy() const {
    // While one of these phases lasts, scan and startBackup refuse to start, so they do not
    // replace a task_ still in use.
    return phase_ == LibraryPhase::scanning || phase_ == LibraryPhase::hashing || phase_ == LibraryPhase::backingUp;
}

std::vector<MediaItem> LibraryModel::pending() const {
    return pendingOf(items_, skipBackedUp_);
}

int64_t LibraryModel::pendingCount() const {
    if (!skipBackedUp_) return int64_t(items_.size());
    // Matches the size of pending() without copying the items: 10 items with 3 marked leave 7.
    return int64_t(items_.size()) - alreadyBackedUp();
}

int64_t LibraryModel::alreadyBackedUp() const {
    int64_t count = 0;
    for (const auto& item : items_) count += item.alreadyBackedUp ? 1 : 0;
    return count;
}

std::optional<std::string> LibraryModel::folderConflict(const std::optional<std::string>& source,
                                                        const std::optional<std::string>& output) {
    // With one folder still unset there is no conflict to report.
    if (!source || !output) return std::nullopt;
    // A library inside the source would be scanned again by the next scan.
    if (!platform::isInside(platform::standardize(*output), platform::standardize(*source))) return std::nullopt;
    return "The backup folder is inside the source folder. Choose a folder outside it.";
}

std::optional<std::string> LibraryModel::outputProblem() const {
    return folderConflict(source_, output_);
}

const std::vector<LibrarySection>& LibraryModel::sections(LibraryFilter filter) const {
    // Gives callers a valid reference when a filter has no entry. A reference to a found entry
    // lasts until the next library read replaces the map.
    static const std::vector<LibrarySection> none;
    const auto found = librarySections_.find(filter);
    return found == librarySections_.end() ? none : found->second;
}

int64_t LibraryModel::libraryPhotoCount() const {
    return itemCount(sections(LibraryFilter::photos));
}

int64_t LibraryModel::libraryVideoCount() const {
    return itemCount(sections(LibraryFilter::videos));
}

std::optional<std::string> LibraryModel::picturesFolder() {
    const std::string pictures = platform::joinPath(platform::AppPaths::homeFolder(), "Pictures");
    return exists(pictures) ? std::optional(pictures) : std::nullopt;
}

std::string LibraryModel::unreadableMessage(const std::string& path, int error) {
    // Refused access gets a message that names the folder; other errors share the general one.
    if (error == EPERM || error == EACCES) return "Your user may not read " + path + ".";
    return "This folder could not be read.";
}

// ---- Folder choices ---------------------------------------------------------------

std::optional<std::string> LibraryModel::pickFolder(const QString& prompt, const QString& message) {
    // Without a panel function the call ends as if the user had cancelled.
    if (!panels_.chooseFolderFor) return std::nullopt;
    const auto chosen = panels_.chooseFolderFor({prompt, message, true, {}, {}});
    if (!chosen || chosen->isEmpty()) return std::nullopt;
    return platform::standardize(chosen->toStdString());
}

void LibraryModel::pickSource() {
    auto folder = pickFolder(QStringLiteral("Choose source"), QStringLiteral("Choose the folder to copy photos from."));
    if (!folder) return;
    setSource(std::move(folder));
    // Runs even if the same folder was picked again, so a repeated choice also clears the old
    // results.
    resetResults();
}

void LibraryModel::pickOutput() {
    auto folder = pickFolder(QStringLiteral("Choose library folder"),
                             QStringLiteral("Choose where year and month folders are created."));
    if (!folder) return;
    setOutput(std::move(folder));
    // Picking the vault folder by hand makes it the user's own choice. setOutput stays silent when
    // the path is unchanged, so the change of this flag needs its own signal.
    if (outputFromVault_) {
        outputFromVault_ = false;
        emit foldersChanged();
    }
    // The scanned items do not depend on the library folder and are kept; their marks, the preview
    // and the library view do depend on it.
    refreshPreview();
    loadLibrary();
}

void LibraryModel::usePictures() {
    auto pictures = picturesFolder();
    if (!pictures) return;
    setSource(std::move(pictures));
    resetResults();
}

// ---- Source pipeline --------------------------------------------------------------

void LibraryModel::resetResults() {
    ++generation_; // a run still under way no longer reports here
    previewTask_.cancel();
    // The feeds write into fields cleared below, so they are ended first.
    endProgress();
    items_.clear();
    summary_.reset();
    duplicates_.reset();
    preview_.reset();
    emit resultsChanged();
    result_.reset();
    backupProgress_.reset();
    syncNote_.reset();
    emit backupChanged();
    setError(std::nullopt);
    // Comes last, so listeners to the phase find the results, the copy state and the error already
    // cleared.
    setPhase(LibraryPhase::idle);
}

int LibraryModel::supersedePreview() {
    previewTask_.cancel(); // the preview under way stops reading; its result is dropped
    // A cancelled flag stays cancelled, so the next preview needs a new one.
    previewTask_ = platform::CancelFlag::make();
    // refreshPreview compares this number when its worker returns. Callers that bring a finished
    // preview of their own ignore it and use the call just to make older previews stale.
    return ++previewGeneration_;
}

void LibraryModel::refreshPreview() {
    const int generation = supersedePreview();
    // The older preview was superseded above, so it cannot come back after being cleared here.
    if (!output_ || items_.empty()) {
        if (!preview_) return;
        preview_.reset();
        emit resultsChanged();
        return;
    }
    auto engine = engine_;
    runInBackground(
        this,
        [engine, items = items_, source = source_, output = output_, skip = skipBackedUp_,
         cancel = previewTask_]() mutable {
            return markAndPreview(*engine, std::move(items), source, output, skip, cancel);
        },
        [this, generation, pipeline = generation_](Marked marked) {
            // A newer preview, a reset or another run's items make this one stale.
            if (generation != previewGeneration_ || pipeline != generation_) return;
            items_ = std::move(marked.items);
            preview_ = std::move(marked.preview);
            emit resultsChanged();
        });
}

void LibraryModel::scan() {
    if (!source_ || busy()) return;
    resetResults();
    setPhase(LibraryPhase::scanning);
    // Read after resetResults, which raises the counter. Read before it, every callback of this
    // scan would look stale.
    const int generation = generation_;
    const std::string sourceFolder = *source_;
    // A source that cannot be listed would read as an empty folder. Opening it
    // may wait on a sleeping drive, so it is tried on a worker.
    task_ = whenDone(this, platform::runBlocking([engine = engine_, sourceFolder](const platform::CancelFlag&) {
                         return engine->listError(sourceFolder);
                     }),
                     [this, generation, sourceFolder](int error) {
                         if (generation != generation_) return;
                         // Cancelling during this test returns to idle without a message; a real
                         // error shows one even if the task was also cancelled.
                         if (error || task_.isCancelled()) {
                             if (error) setError(unreadableMessage(sourceFolder, error));
                             setPhase(LibraryPhase::idle);
                             return;
                         }
                         startScan(generation, sourceFolder);
                     });
}

void LibraryModel::startScan(int generation, const std::string& sourceFolder) {
    library::ScanOptions options{sourceFolder, includeImages_, includeVideos_, includePrivate_, includeScreenshots_};
    scanFeed_.emplace(this, [](LibraryModel& model, library::ScanProgress event) {
        // Equal progress is dropped, so listeners are told only about changed figures.
        if (model.scanProgress_ == event) return;
        model.scanProgress_ = std::move(event);
        emit model.scanProgressChanged();
    });
    task_ = whenDone(this,
                     engine_->scan(std::move(options),
                                   [feed = *scanFeed_](const library::ScanProgress& event) { feed.publish(event); }),
                     [this, generation, sourceFolder](library::ScanSummary summary) {
                         // Checked before the feed is ended, because by now scanFeed_ may belong
                         // to a newer scan.
                         if (generation != generation_) return;
                         scanFeed_->end();
                         // A cancelled scan keeps what it found but skips hashing, marking and the
                         // preview. The phase still becomes ready, so these items can be shown and
                         // copied.
                         if (summary.cancelled || task_.isCancelled()) {
                             // Copied, because the next line moves the whole summary away.
                             items_ = summary.items;
                             summary_ = std::move(summary);
                             emit resultsChanged();
                             setError("Scan cancelled; showing what was found so far.");
                             setPhase(LibraryPhase::ready);
                             return;
                         }
                         startHashing(generation, sourceFolder, std::move(summary));
                     });
}

void LibraryModel::startHashing(int generation, std::string sourceFolder, library::ScanSummary summary) {
    summary_ = summary;
    emit resultsChanged();
    // Announced before the first progress arrives, so the display starts at 0 of the new total and
    // not at the last run's figures.
    hashDone_ = 0;
    hashTotal_ = int(summary.items.size());
    emit hashProgressChanged();
    setPhase(LibraryPhase::hashing);
    auto engine = engine_;
    // Kept as they are now. The marks are made for these values, and the final callback compares
    // them with the choices current at that time.
    const std::optional<std::string> source = sourceFolder, output = output_;
    const bool skip = skipBackedUp_;
    hashFeed_.emplace(this, [](LibraryModel& model, std::pair<int, int> event) {
        if (model.hashDone_ == event.first && model.hashTotal_ == event.second) return;
        model.hashDone_ = event.first;
        model.hashTotal_ = event.second;
        emit model.hashProgressChanged();
    });
    // Started in a statement of its own, with a copy of the items, before the callback below moves
    // them away. Within one call the order of evaluating arguments is not fixed, and the move
    // could come first.
    auto hashing = engine_->findDuplicates(summary.items, [feed = *hashFeed_](int done, int total) {
        feed.publish({done, total});
    });
    task_ = whenDone(
        this, std::move(hashing),
        // The hashes go into the items, then the marks and the preview are made on the worker.
        [engine, items = std::move(summary.items), source, output, skip](library::DuplicateReport report) mutable {
            std::vector<MediaItem> hashed = std::move(items);
            for (auto& item : hashed) {
                const auto found = report.hashes.find(item.id);
                // An item missing from the report loses any earlier hash, so an old value cannot
                // pass for a result of this run.
                item.contentHash = found == report.hashes.end() ? std::nullopt : std::optional(found->second);
            }
            return std::pair(std::move(report), markAndPreview(*engine, std::move(hashed), source, output, skip));
        },
        [this, generation, source, output, skip](std::pair<library::DuplicateReport, Marked> done) {
            if (generation != generation_) return;
            hashFeed_->end();
            auto& [report, marked] = done;
            items_ = std::move(marked.items);
            preview_ = std::move(marked.preview);
            // The items and preview just set are the newest, so a preview still running must not
            // overwrite them.
            supersedePreview();
            // Read now, because the next line moves the report.
            const bool cancelled = report.cancelled;
            duplicates_ = std::move(report);
            emit resultsChanged();
            if (cancelled) setError("Duplicate check cancelled; results are incomplete.");
            setPhase(LibraryPhase::ready);
            // Chosen again while the check ran: mark and preview for the folders now chosen.
            if (source_ != source || output_ != output || skipBackedUp_ != skip) refreshPreview();
        });
}

// Only asks the task to stop. The phase changes when its callback runs, so the model stays busy
// until then; previews and the library read have flags of their own.
void LibraryModel::cancel() {
    task_.cancel();
}

void LibraryModel::endProgress() {
    // A feed exists only once its step has been started, so each is tested first.
    if (scanFeed_) scanFeed_->end();
    if (hashFeed_) hashFeed_->end();
    if (backupFeed_) backupFeed_->end();
}

// ---- Copy -------------------------------------------------------------------------

void LibraryModel::startBackup() {
    // Repeats the conditions for a copy here, so a call in the wrong state does nothing.
    // pendingCount is 0 when all items are already marked and marked ones are skipped.
    if (!source_ || !output_ || busy() || outputProblem() || pendingCount() == 0) return;
    setPhase(LibraryPhase::backingUp);
    if (result_) {
        // The outcome of the last copy would otherwise stand beside the progress of this one.
        result_.reset();
        emit backupChanged();
    }
    setError(std::nullopt);
    library::BackupOptions options;
    options.items = pending();
    options.outputPath = *output_;
    options.skipDuplicates = true;
    // The same key that markAndPreview uses, so the marks made after the copy can find its
    // records.
    options.sourceKey = sourceKeyOf(*source_);
    const int generation = generation_;
    auto engine = engine_;
    backupFeed_.emplace(this, [](LibraryModel& model, library::BackupProgress event) {
        // Progress comes with the same signal as the result, so unchanged figures must not emit
        // it.
        if (model.backupProgress_ == event) return;
        model.backupProgress_ = std::move(event);
        emit model.backupChanged();
    });
    task_ = whenDone(
        this,
        engine_->backup(std::move(options),
                        [feed = *backupFeed_](const library::BackupProgress& event) { feed.publish(event); }),
        // What the copy recorded changes the marks: they are made again after it on the worker, with the preview.
        [engine, items = items_, source = source_, output = output_,
         skip = skipBackedUp_](library::BackupResult result) mutable {
            return std::pair(std::move(result), markAndPreview(*engine, std::move(items), source, output, skip));
        },
        [this, generation](std::pair<library::BackupResult, Marked> done) {
            // Comes before the feed is ended, as a later run may own backupFeed_ by now.
            if (generation != generation_) return;
            backupFeed_->end();
            auto& [result, marked] = done;
            // Taken before result is moved into its field.
            if (result.error) syncNote_ = result.error;
            result_ = std::move(result);
            emit backupChanged();
            items_ = std::move(marked.items);
            preview_ = std::move(marked.preview);
            // Changing the skip switch during a copy starts a preview from items marked before it.
            // Made stale here, it cannot put those old marks back.
            supersedePreview();
            emit resultsChanged();
            setPhase(LibraryPhase::done);
            // The library folder may now hold new files, so it is read again.
            loadLibrary();
        });
}

// ---- Library read -----------------------------------------------------------------

void LibraryModel::loadLibrary() {
    // A newer read replaces the one under way: the flag stops its scan, and the raised number
    // makes its callbacks return early.
    browseTask_.cancel();
    const int generation = ++browseGeneration_;
    // Every way a read can end goes through here: no folder, an error or a full result. Loaded
    // becomes true in all three, so it means that a read has ended and not that files were found.
    const auto finish = [this](std::vector<MediaItem> items, std::map<LibraryFilter, std::vector<LibrarySection>> map,
                               std::optional<std::string> error) {
        libraryItems_ = std::move(items);
        librarySections_ = std::move(map);
        libraryError_ = std::move(error);
        libraryLoading_ = false;
        libraryLoaded_ = true;
        emit libraryChanged();
    };
    // The counter has already been raised, so an earlier read cannot fill the view again after it
    // is emptied here.
    if (!output_) return finish({}, {}, std::nullopt);
    // If a read is already under way the flag stays set and no second signal is sent. The replaced
    // read does not clear it; the newest one does.
    if (!libraryLoading_) {
        libraryLoading_ = true;
        emit libraryChanged();
    }
    // An unreadable library would read as an empty one; it is tried on a
    // worker, as the source is.
    const std::string folder = *output_;
    runInBackground(
        this, [engine = engine_, folder] { return engine->listError(folder); },
        [this, generation, folder, finish](int error) {
            if (generation != browseGeneration_) return;
            if (error) return finish({}, {}, unreadableMessage(folder, error));
            // The private folder is not browsed; screenshots are.
            library::ScanOptions options{folder, true, true, false, true};
            auto task = engine_->scan(std::move(options), {});
            // Taken before the task is moved into whenDone, so a later loadLibrary can still
            // cancel this scan.
            browseTask_ = task.flag();
            whenDone(
                this, std::move(task),
                [cancel = browseTask_](library::ScanSummary summary) {
                    Browsed browsed;
                    browsed.cancelled = summary.cancelled || cancel.isCancelled();
                    if (browsed.cancelled) return browsed;
                    // Built on the worker, as a large library takes time to sort into sections;
                    // the callback then only moves the result in. Built before the items are moved
                    // out of the summary.
                    browsed.sections = LibrarySection::build(summary.items);
                    browsed.items = std::move(summary.items);
                    return browsed;
                },
                [this, generation, finish](Browsed browsed) {
                    if (generation != browseGeneration_ || browsed.cancelled) return;
                    finish(std::move(browsed.items), std::move(browsed.sections), std::nullopt);
                });
        });
}

// ---- Settings of the earlier product ----------------------------------------------

void LibraryModel::planMigration() {
    setMigrationPlan(engine_->planMigration());
    // An earlier outcome does not belong to the new plan.
    setMigrationOutcome(std::nullopt);
}

void LibraryModel::runMigration() {
    // Without a plan, or with nothing left to copy, no outcome is made.
    if (!migrationPlan_ || migrationPlan_->isEmpty()) return;
    setMigrationOutcome(engine_->runMigration(*migrationPlan_));
    // Plans again to show what remains after the copy. It asks the engine directly, because the
    // model's own planMigration would clear the outcome just set.
    setMigrationPlan(engine_->planMigration());
}

} // namespace orvel::app
