/*
 * Keeps the state of the review page and takes it from scan through plan to copy. rescan runs the
 * scan and rules on a worker, publishScan installs the result and starts measuring folders,
 * startCopy builds a plan for the preview, and confirmCopy runs it until finishRun stores the
 * outcome. Workers get copies of what they need and hand results back to the store's thread, so
 * the members need no lock. Scan, plan and free-space requests each have a generation counter, and
 * a result from an older generation is dropped.
 */
#include "app/services/review_store.h"

#include <cmath>
#include <exception>
#include <limits>

#include "app/services/background.h"
#include "platform/fs_ops.h"
#include "platform/volume.h"

namespace orvel::app {

using core::CopyItemState;
using core::ReviewItem;

namespace {

// Carries a run's end back from the worker: summary is set when the run returned, error when it
// threw.
struct RunOutcome {
    std::optional<core::CopySummary> summary;
    std::optional<std::string> error;
};

// "/inbox/a.pdf" gives "/inbox" and "/a.pdf" gives "/"; a name without a slash gives an empty
// string.
std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Only "/", space and line feed: other white space is part of a folder name.
std::string trimDestination(const std::string& text) {
    // Trims both ends and leaves the middle alone: " /Work/My files/ " becomes "Work/My files".
    // Text made only of these characters becomes empty.
    auto isTrim = [](char c) { return c == '/' || c == ' ' || c == '\n'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrim(text[begin])) ++begin;
    while (end > begin && isTrim(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

// The settings are loaded through the backend_ member, since the parameter has been moved from;
// backend_ must therefore be declared before settings_.
ReviewStore::ReviewStore(ReviewBackend backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), settings_(backend_.loadSettings()),
      copyStart_(std::chrono::system_clock::now()) {}

// Scan and copy are both asked to stop before the wait, so it does not last for their full length.
// Tasks still on the pool finish before the members go.
ReviewStore::~ReviewStore() {
    scanCancel_.cancel();
    if (run_) run_->cancel();
    pool_.waitForIdle();
}

// Derived values

std::vector<ReviewItem> ReviewStore::visible() const {
    // The callback supplies the destination typed by the user where there is one, so the list is
    // judged by what the table shows and not by the scan's proposal.
    return core::ReviewSelection::visible(items_, view_, std::chrono::system_clock::now(),
                                          [this](const ReviewItem& item) { return destination(item); });
}

// Counts over all items, whatever the search or filter hides; preview-only ones are left out.
int ReviewStore::waitingCount() const {
    int count = 0;
    for (const auto& item : items_)
        if (!item.previewOnly) ++count;
    return count;
}

std::vector<ReviewItem> ReviewStore::items(const std::set<std::string>& paths) const {
    std::vector<ReviewItem> result;
    if (paths.empty()) return result;
    // Goes through the visible list, so a selected path that the filter hides is left out and the
    // result keeps the table's order.
    for (auto& item : visible())
        if (paths.count(item.path)) result.push_back(std::move(item));
    return result;
}

std::string ReviewStore::destination(const ReviewItem& item) const {
    auto found = overrides_.find(item.path);
    return found != overrides_.end() ? found->second : item.destinationRelative;
}

double ReviewStore::speedBytesPerSecond() const {
    double elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - copyStart_).count();
    // In the first half second the figure would jump about, and the elapsed time could be zero or,
    // after a clock change, negative. 50 MB after 10 s gives 5 MB/s.
    return elapsed > 0.5 ? static_cast<double>(bytesDone_) / elapsed : 0;
}

double ReviewStore::copyProgress() const {
    if (bytesTotal_ < 1) return 0;
    // The cap keeps the bar within its range when more bytes are reported than planned: 120 of 100
    // gives 1.0.
    return std::min(1.0, static_cast<double>(bytesDone_) / static_cast<double>(bytesTotal_));
}

// Scan

void ReviewStore::rescan() {
    // Stops the earlier scan and its folder measuring, which share this flag. A new flag is made
    // below, because the old one stays cancelled for the tasks that hold it.
    scanCancel_.cancel();
    settings_ = backend_.loadSettings();
    // A running copy keeps its phase: the panel, its cancel link and the
    // refusal of a second copy all hang on it.
    if (!copyRunning()) phase_ = Phase::scanning;
    errorMessage_.reset();
    refreshVaultFree();

    // If scan 4 is still running when this becomes 5, the result of scan 4 is dropped on arrival,
    // even if it completed before noticing the cancel.
    uint64_t generation = ++scanGeneration_;
    scanCancel_ = platform::CancelFlag::make();
    auto settings = settings_;
    auto scan = backend_.scan;
    auto applyRules = backend_.applyRules;
    auto cancel = scanCancel_;
    // The rules are a file and their patterns take time: both stay off the main thread.
    runInBackground(
        this,
        [scan, applyRules, settings, cancel] {
            Scanned scanned{scan(settings, cancel), {}, false};
            // The rules work on a copy, so the report keeps the items as the scan found them.
            scanned.items = scanned.report.items;
            if (applyRules) scanned.rulesCutShort = applyRules(scanned.items, settings);
            return scanned;
        },
        [this, generation](Scanned scanned) {
            if (generation == scanGeneration_) publishScan(generation, std::move(scanned));
        },
        &pool_);
    emit changed();
}

void ReviewStore::publishScan(uint64_t generation, Scanned result) {
    items_ = std::move(result.items);
    rulesCutShort_ = result.rulesCutShort;
    report_ = std::move(result.report);
    const core::ReviewScanReport& scanned = *report_;
    // Overrides and table selection are keyed by path and survive a rescan only for paths found
    // again. The choice of included items does not survive: it starts afresh with each scan.
    std::set<std::string> paths;
    for (const auto& item : scanned.items) paths.insert(item.path);

    selection_ = core::ReviewSelection();
    std::erase_if(overrides_, [&](const auto& entry) { return !paths.count(entry.first); });
    std::erase_if(tableSelection_, [&](const std::string& path) { return !paths.count(path); });
    if (!copyRunning()) phase_ = Phase::idle;
    // Sizes measured for the previous list no longer count, so startCopy measures again any folder
    // not reported since this scan.
    measured_.clear();

    std::vector<ReviewItem> folders;
    for (const auto& item : scanned.items)
        if (item.isDirectory) folders.push_back(item);
    // Set on every publish, also to false, so it replaces whatever a superseded measuring pass
    // left behind. While true it makes startCopy refuse.
    measuring_ = !folders.empty();
    emit changed();
    if (folders.empty()) return;

    auto measure = backend_.measureFolders;
    auto cancel = scanCancel_;
    QPointer<ReviewStore> self(this);
    runInBackground(
        this,
        [measure, folders, cancel, self] {
            measure(
                folders,
                [self](const std::string& path, int64_t size) {
                    // Called on the worker for each folder, so the size is posted to the store's
                    // thread; the guarded pointer covers a store that is gone by then.
                    postTo(self, [path, size](ReviewStore& store) { store.setSize(path, size); });
                },
                cancel);
        },
        [this, generation] {
            // A pass overtaken by a newer scan must not clear the flag, which by now may belong to
            // that scan's own measuring.
            if (generation != scanGeneration_) return;
            measuring_ = false;
            emit changed();
        },
        &pool_);
}

void ReviewStore::setSize(const std::string& path, int64_t size) {
    // Marked even when the size is unchanged, because a folder that really measures 0 bytes must
    // not be measured again before a copy.
    measured_.insert(path);
    for (auto& item : items_) {
        if (item.path == path) {
            if (item.sizeBytes != size) {
                item.sizeBytes = size;
                emit changed();
            }
            return;
        }
    }
}

void ReviewStore::refreshVaultFree() {
    // Counted apart from scans, so a newer query for free space does not invalidate a scan in
    // progress.
    uint64_t generation = ++freeGeneration_;
    auto free = backend_.freeBytes;
    auto vault = settings_.vaultPath;
    runInBackground(
        this, [free, vault] { return free(vault); },
        [this, generation](std::optional<int64_t> bytes) {
            // An older vault path's figure never overwrites a newer one.
            if (generation != freeGeneration_ || bytes == vaultFreeBytes_) return;
            vaultFreeBytes_ = bytes;
            emit changed();
        },
        &pool_);
}

std::optional<int64_t> ReviewStore::freeBytes(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    // The vault folder may not exist yet, so the nearest existing folder above it is asked for the
    // space instead.
    auto probe = platform::existingAncestor(*path);
    if (!probe) return std::nullopt;
    try {
        return platform::space(*probe).availableForImportantUsage;
    } catch (const std::exception&) {
        // A volume that cannot be queried gives no figure, which differs from a figure of zero.
        return std::nullopt;
    }
}

// View state

void ReviewStore::setQuery(const std::string& query) {
    if (view_.query == query) return;
    view_.query = query;
    emit changed();
}

void ReviewStore::setFilter(core::ReviewFilter filter) {
    if (view_.filter == filter) return;
    view_.filter = filter;
    emit changed();
}

void ReviewStore::setSort(core::SortKey key, core::SortDirection direction) {
    if (view_.sortKey == key && view_.sortDirection == direction) return;
    view_.sortKey = key;
    view_.sortDirection = direction;
    emit changed();
}

void ReviewStore::setTableSelection(std::set<std::string> paths) {
    if (tableSelection_ == paths) return;
    tableSelection_ = std::move(paths);
    emit changed();
}

void ReviewStore::setShowInspector(bool shown) {
    if (showInspector_ == shown) return;
    showInspector_ = shown;
    emit changed();
}

void ReviewStore::dismissPreview() {
    if (phase_ == Phase::copying) return;
    // A plan still being made belongs to the old generation and is dropped on arrival; without
    // this step it would reopen the preview just dismissed.
    ++planGeneration_;
    planning_ = false;
    showPreview_ = false;
    plan_.reset();
    emit changed();
}

void ReviewStore::closeResult() {
    if (phase_ != Phase::idle) phase_ = Phase::idle;
    states_.clear();
    rescan();
}

// Inclusion and destinations

void ReviewStore::toggleIncluded(const std::set<std::string>& paths) {
    // A mixed selection is first included in full: with two of three items included, the first
    // call includes all three and the next excludes them. Preview-only items have no say, and a
    // set without any other item changes nothing.
    bool any = false;
    bool allIncluded = true;
    for (const auto& item : items_) {
        if (!paths.count(item.path) || item.previewOnly) continue;
        any = true;
        if (!selection_.isSelected(item)) allIncluded = false;
    }
    if (!any) return;
    setIncluded(paths, !allIncluded);
}

void ReviewStore::setIncluded(const std::set<std::string>& paths, bool included) {
    if (phase_ == Phase::copying) return;
    // The whole selection is compared, so a change to many items emits once and a call without
    // effect emits nothing.
    auto before = selection_;
    for (const auto& item : items_)
        if (paths.count(item.path)) selection_.set(item, included);
    if (selection_ != before) emit changed();
}

void ReviewStore::setAllVisible(bool included) {
    auto before = selection_;
    selection_.setAll(visible(), included);
    if (selection_ != before) emit changed();
}

bool ReviewStore::setDestination(const std::string& typed, const ReviewItem& item) {
    auto text = trimDestination(typed);
    // Typing the scan's own proposal back removes the override instead of storing an equal one.
    if (text == item.destinationRelative) {
        resetDestination(item);
        return true;
    }
    // A refused text leaves an earlier override as it was; false tells the caller that the entry
    // was not taken.
    if (!core::CopyEngine::isSafeRelative(text)) return false;
    auto& slot = overrides_[item.path];
    if (slot != text) {
        slot = text;
        emit changed();
    }
    return true;
}

void ReviewStore::resetDestination(const ReviewItem& item) {
    if (overrides_.erase(item.path)) emit changed();
}

// Copy

void ReviewStore::startCopy() {
    if (measuring_ || copyRunning()) return;
    auto list = selection_.copyList(items_, overrides_);
    // Read again so that the plan uses the current settings; confirmCopy later makes the run with
    // the same ones.
    settings_ = backend_.loadSettings();
    errorMessage_.reset();

    // Folders no measurement has reported yet are measured here, so free
    // space is never checked against too little.
    std::vector<std::string> unmeasured;
    for (const auto& item : list)
        if (item.isDirectory && !measured_.count(item.path)) unmeasured.push_back(item.path);

    uint64_t generation = ++planGeneration_;
    planning_ = true;
    auto settings = settings_;
    auto plan = backend_.plan;
    auto folderSize = backend_.folderSize;
    // The sizes travel back with the plan, so the table shows the same figures the plan was made
    // from.
    struct Planned {
        core::CopyPlan plan;
        std::map<std::string, int64_t> sizes;
    };
    runInBackground(
        this,
        [list, settings, plan, folderSize, unmeasured]() mutable {
            Planned result;
            for (const auto& path : unmeasured) result.sizes[path] = folderSize(path);
            // The new sizes go into the list before planning. A folder listed with 0 bytes and
            // measured at 5000 enters the plan with 5000.
            for (auto& item : list) {
                auto found = result.sizes.find(item.path);
                if (found != result.sizes.end()) item.sizeBytes = found->second;
            }
            result.plan = plan(list, settings);
            return result;
        },
        [this, generation](Planned result) {
            // Either a later startCopy or a dismissed preview has moved the generation on.
            if (generation != planGeneration_) return;
            planning_ = false;
            for (const auto& [path, size] : result.sizes) setSize(path, size);
            // The sizes above are still worth keeping, but a plan must not replace the one a
            // running copy was started from.
            if (copyRunning()) {
                emit changed();
                return;
            }
            plan_ = std::move(result.plan);
            showPreview_ = true;
            emit changed();
        },
        &pool_);
    emit changed();
}

void ReviewStore::confirmCopy() {
    if (!plan_ || !plan_->canRun() || copyRunning()) return;
    showPreview_ = false;
    // Shared between the store and the worker: cancel reaches the run through the member, while
    // the worker's copy keeps it alive until it returns.
    run_ = std::shared_ptr<CopyRun>(backend_.makeRun(settings_));

    std::vector<ReviewItem> planned;
    for (const auto& entry : plan_->items) planned.push_back(entry.item);
    // True when the number of clones equals the number of copyable entries, so with 5 copyable and
    // 4 clones it is false.
    cloningOnly_ = static_cast<int>(plan_->copyable().size()) == plan_->cloneCount();
    states_.clear();
    // All planned items get a state at once, so they show as waiting before their first event
    // arrives.
    for (const auto& item : planned) states_[item.path] = CopyItemState::waiting();
    bytesTotal_ = plan_->totalBytes();
    bytesDone_ = 0;
    summary_.reset();
    errorMessage_.reset();
    phase_ = Phase::copying;
    copyStart_ = std::chrono::system_clock::now();

    auto run = run_;
    // The worker gets its own copy of the plan, independent of what happens to the member.
    auto plan = *plan_;
    QPointer<ReviewStore> self(this);
    runInBackground(
        this,
        [run, plan, self] {
            RunOutcome outcome;
            // The exception is turned into text here, so a failed run still returns an outcome and
            // the phase can move on to finished.
            try {
                outcome.summary = run->run(plan, [self](const core::CopyEvent& event) {
                    postTo(self, [event](ReviewStore& store) { store.apply(event); });
                });
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            return outcome;
        },
        [this, planned](RunOutcome outcome) {
            finishRun(std::move(outcome.summary), std::move(outcome.error), planned);
        },
        &pool_);
    emit changed();
}

// Only asks the run to stop. The phase stays copying until the run returns and finishRun takes its
// outcome.
void ReviewStore::cancel() {
    if (run_) run_->cancel();
}

void ReviewStore::finishRun(std::optional<core::CopySummary> summary, std::optional<std::string> error,
                            const std::vector<ReviewItem>& planned) {
    if (summary) {
        summary_ = std::move(summary);
        // Runs before the plan is cleared, but relies on the planned list captured at the start,
        // as a rescan during the copy may have replaced items_.
        record(*summary_, planned);
    } else {
        errorMessage_ = std::move(error);
    }
    phase_ = Phase::finished;
    run_.reset();
    plan_.reset();
    emit changed();
}

int64_t ReviewStore::itemSize(const std::string& path) const {
    for (const auto& item : items_)
        if (item.path == path) return item.sizeBytes;
    return 0;
}

int64_t ReviewStore::bytesOf(const CopyItemState* state, const std::string& path) const {
    if (!state) return 0;
    // A copying item counts the bytes reported so far and a copied one its full listed size. All
    // other states count nothing, so a failed item's partial bytes leave the total again.
    switch (state->kind) {
    case CopyItemState::Case::copying: return state->bytes;
    case CopyItemState::Case::copied: return itemSize(path);
    default: return 0;
    }
}

void ReviewStore::apply(const core::CopyEvent& event) {
    auto found = states_.find(event.path);
    int64_t before = found != states_.end() ? bytesOf(&found->second, event.path) : 0;
    states_[event.path] = event.state;
    // Adds only the difference from the item's previous state. For an item of 1000 bytes, going
    // from 300 to 700 adds 400 and then being copied adds 300; failing at 700 instead takes 700
    // away.
    bytesDone_ += bytesOf(&event.state, event.path) - before;
    emit progressChanged();
}

void ReviewStore::record(const core::CopySummary& summary, const std::vector<ReviewItem>& planned) {
    // A run cancelled before any item was copied or failed leaves no entry.
    if (summary.copied + summary.failed < 1) return;
    using activity::ActivityResult;
    // 3 copied and 1 failed is partial, 0 copied and 2 failed is failed, and 2 copied with 1
    // cancelled is partial. It stays ok only without failures or cancellations.
    ActivityResult result = ActivityResult::ok;
    if (summary.failed > 0)
        result = summary.copied == 0 ? ActivityResult::failed : ActivityResult::partial;
    else if (summary.cancelled > 0)
        result = ActivityResult::partial;

    // The source is named only when all planned items share one parent folder; items from two
    // folders leave it unset.
    std::set<std::string> parents;
    for (const auto& item : planned) parents.insert(parentFolder(item.path));

    activity::NewActivity entry;
    entry.kind = summary.copied > 0 ? activity::ActivityKind::transfer : activity::ActivityKind::transferFailed;
    entry.items = summary.copied;
    entry.bytes = summary.bytesCopied;
    if (parents.size() == 1) entry.source = *parents.begin();
    if (!summary.vaultFolders.empty()) entry.destination = summary.vaultFolders.front();
    entry.result = result;
    entry.detail = std::to_string(summary.copied) + " copied, " + std::to_string(summary.failed) + " failed, " +
                   std::to_string(summary.cancelled) + " cancelled";
    // The entry can be reverted only when the copy has a journal, whose ID is passed along as the
    // argument.
    if (summary.journalID) entry.reversible = activity::Reversible{"orvel:revert-transfer", {{*summary.journalID}}};
    if (backend_.record) backend_.record(entry);
}

// Durations

namespace Format {

std::string eta(double seconds) {
    // The second half of the last test lets negative zero through, which then reads "under a
    // second".
    if (std::isnan(seconds) || std::isinf(seconds) || (seconds < 0 && seconds != 0)) return "—";
    if (seconds < 1) return "under a second";
    double rounded = std::round(seconds);
    // Past what a whole number of seconds can hold the estimate means nothing.
    if (rounded >= 9.2e18) return "—";
    // Units are picked after rounding, so 59.6 gives "1m 0s" and not "60s". 3725 gives "1h 2m", as
    // seconds are dropped from an hour upward.
    auto s = static_cast<int64_t>(rounded);
    if (s >= 3600) return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
    if (s >= 60) return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
    return std::to_string(s) + "s";
}

} // namespace Format

} // namespace orvel::app
