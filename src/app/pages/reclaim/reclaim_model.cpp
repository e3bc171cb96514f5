/*
 * Holds the state behind the reclaim page: the filtered and selected findings, the confirmation
 * sheet's phases, the receipts and the Trash step. Candidates are computed from the scheduler's
 * last report on every call, less the handled ones, while setters go through assign(), which
 * signals only real changes. A review runs from openReview() through rebuildPlan() and confirm()
 * to runBatch(), and emptying the Trash has its own plan and confirmation. Executor work after
 * construction runs in the background and its callbacks update the model, with generation counters
 * dropping plans and Trash sizes that a newer request has replaced.
 */
#include "app/pages/reclaim/reclaim_model.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "app/services/background.h"
#include "app/services/reclaim_scheduler.h"
#include "app/shell/workspace.h"
#include "design/plain_text.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "reclaim/execution/batch_planner.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::app {

using reclaim::ReclaimAction;
using reclaim::ReclaimCandidate;
using reclaim::ReclaimReceipt;
using reclaim::ReclaimRisk;
using reclaim::saturatingAdd;

namespace {

// The risk levels summed by reclaimableTotal(), and the ones enabled at the start. A level missing
// here would be left out of the total and filtered from the lists.
constexpr ReclaimRisk kRisks[] = {ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful};

// Newest first; equal dates keep the journal's order.
std::vector<ReclaimReceipt> newestFirst(std::vector<ReclaimReceipt> receipts) {
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const ReclaimReceipt& a, const ReclaimReceipt& b) { return a.date > b.date; });
    return receipts;
}

// The stable sort leaves candidates of equal size in the report's order, so rows don't swap places
// between calls.
std::vector<ReclaimCandidate> largestFirst(std::vector<ReclaimCandidate> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ReclaimCandidate& a, const ReclaimCandidate& b) { return a.bytes > b.bytes; });
    return list;
}

// Spaces and tabs only: a line break typed into the filter is text.
QString trimBlanks(const QString& text) {
    // Two indexes close in from both ends, so " \tlog " gives "log". Text of blanks only gives an
    // empty string, which filtered() takes as no filter.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// The measuring function used when the constructor is given none. An empty result means no size,
// which measureNext() does not store.
std::optional<int64_t> measureOnDisk(const std::string& path, platform::CancelFlag cancel) {
    return reclaim::ReclaimFS::allocatedSize(path, std::move(cancel));
}

// Carries the plan and the batches split from it back together, so both are replaced in one
// callback and belong to the same request.
struct PlanResult {
    reclaim::ReclaimPlan plan;
    std::vector<reclaim::ReclaimBatch> batches;
};

// The new receipt with the full list of receipts, read by the same background job straight after
// the run.
struct RunResult {
    ReclaimReceipt receipt;
    std::vector<ReclaimReceipt> receipts;
};

} // namespace

design::Symbol categoryIcon(reclaim::ReclaimCategory category) {
    using C = reclaim::ReclaimCategory;
    switch (category) {
    case C::developer: return design::symbol("hammer");
    case C::caches: return design::symbol("internaldrive");
    case C::logs: return design::symbol("doc.text");
    case C::downloads: return design::symbol("arrow.down.circle");
    case C::iosBackups: return design::symbol("iphone");
    case C::iosUpdates: return design::symbol("arrow.triangle.2.circlepath");
    case C::mail: return design::symbol("envelope");
    case C::trash: return design::symbol("trash");
    case C::snapshots: return design::symbol("clock.arrow.circlepath");
    case C::largeFiles: return design::symbol("doc.zipper");
    case C::apps: return design::symbol("app");
    case C::media: return design::symbol("photo.on.rectangle");
    case C::other: return design::symbol("folder");
    }
    // Reached only for a value outside the named categories. The switch has no default, so a
    // compiler can warn when a new category lacks an icon.
    return design::symbol("folder");
}

// The executor must not be null: its receipts are read right here, on the caller's thread. The
// clock and the measuring function may be left empty and then get the system clock and the disk
// walk; passing others gives control over time and sizes.
ReclaimModel::ReclaimModel(ReclaimScheduler& scheduler, std::shared_ptr<reclaim::ReclaimExecuting> executor,
                           QObject* parent, Clock clock, Measure measure)
    : QObject(parent), scheduler_(scheduler), executor_(std::move(executor)), clock_(std::move(clock)),
      measure_(std::move(measure)), enabledRisks_(std::begin(kRisks), std::end(kRisks)),
      batchMaxBytes_(reclaim::BatchPlanner::defaultMaxBytes) {
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    if (!measure_) measure_ = measureOnDisk;
    history_ = newestFirst(executor_->receipts());
    // Candidates are not cached, so a new report needs only this signal for listeners to read them
    // again.
    connect(&scheduler_, &ReclaimScheduler::lastReportChanged, this, &ReclaimModel::candidatesChanged);
}

namespace {

// Plans and receipts compare field by field.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}
bool same(const reclaim::ReclaimPlan& a, const reclaim::ReclaimPlan& b) {
    return a.steps == b.steps;
}
// A field added to the receipt must be added here too. Otherwise assign() would take two receipts
// that differ only in that field as equal, keep the old one and send no signal.
bool same(const ReclaimReceipt& a, const ReclaimReceipt& b) {
    return a.id == b.id && a.date == b.date && a.results == b.results && a.freeBefore == b.freeBefore &&
           a.freeAfter == b.freeAfter && a.bytesFreedEstimate == b.bytesFreedEstimate && a.notes == b.notes &&
           a.batchNumber == b.batchNumber && a.batchCount == b.batchCount && a.mode == b.mode &&
           a.bytesMoved == b.bytesMoved && a.runID == b.runID;
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    // Two empty values are equal. The values are dereferenced only when both exist, since the
    // first test has already ruled out just one.
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return same(x, y); });
}

} // namespace

// The one path for most state changes: compare, store, then emit. The value is stored before the
// signal, so slots that read the model see the new state, and an equal value causes no signal and
// no repaint. The result tells the caller whether something changed, which setHandled() uses.
template <class T, class Signal>
bool ReclaimModel::assign(T& field, T value, Signal signal) {
    if (same(field, value)) return false;
    field = std::move(value);
    emit(this->*signal)();
    return true;
}

// --- The list ---

void ReclaimModel::setEnabledRisks(std::set<ReclaimRisk> risks) {
    assign(enabledRisks_, std::move(risks), &ReclaimModel::enabledRisksChanged);
}

void ReclaimModel::setSearch(const QString& text) {
    assign(search_, text, &ReclaimModel::searchChanged);
}

void ReclaimModel::setExpanded(const std::string& id, bool open) {
    // The whole set is copied, edited and handed to assign(), so opening a row that is already
    // open compares equal and emits nothing.
    auto next = expanded_;
    if (open)
        next.insert(id);
    else
        next.erase(id);
    assign(expanded_, std::move(next), &ReclaimModel::expandedChanged);
}

void ReclaimModel::setInfoCollapsed(bool collapsed) {
    assign(infoCollapsed_, collapsed, &ReclaimModel::infoCollapsedChanged);
}

void ReclaimModel::setSelected(std::set<std::string> ids) {
    assign(selected_, std::move(ids), &ReclaimModel::selectedChanged);
}

void ReclaimModel::setHandled(std::set<std::string> ids) {
    // Handled ids are left out of candidates(), so a change here also changes the list.
    if (assign(handled_, std::move(ids), &ReclaimModel::handledChanged)) emit candidatesChanged();
}

// Returns copies in the report's order, so callers may move out of the list. It is empty without a
// report.
std::vector<ReclaimCandidate> ReclaimModel::candidates() const {
    std::vector<ReclaimCandidate> list;
    const auto& report = scheduler_.lastReport();
    if (!report) return list;
    for (const auto& c : report->candidates)
        if (!handled_.contains(c.id)) list.push_back(c);
    return list;
}

// A candidate must have an enabled risk and, unless the query is empty, contain it in its title,
// summary or one of its paths. Both sides are lowercased, so "LOG" finds "Logs".
std::vector<ReclaimCandidate> ReclaimModel::filtered() const {
    const QString query = trimBlanks(search_).toLower();
    std::vector<ReclaimCandidate> list;
    for (auto& c : candidates()) {
        if (!enabledRisks_.contains(c.risk)) continue;
        bool match = query.isEmpty() || design::qs(c.title).toLower().contains(query) ||
                     design::qs(c.summary).toLower().contains(query);
        // Paths are searched only when title and summary did not match, and the loop ends at the
        // first hit.
        for (size_t i = 0; !match && i < c.paths.size(); ++i) match = design::qs(c.paths[i]).toLower().contains(query);
        if (match) list.push_back(std::move(c));
    }
    return list;
}

// Built on filtered(), so it holds just what the filter shows. selectAll(), deselectAll() and
// allSelected() take their scope from it.
std::vector<ReclaimCandidate> ReclaimModel::removable(ReclaimRisk risk) const {
    std::vector<ReclaimCandidate> list;
    for (auto& c : filtered())
        if (c.risk == risk && c.isRemovableByOrvel()) list.push_back(std::move(c));
    return largestFirst(std::move(list));
}

std::vector<ReclaimCandidate> ReclaimModel::informational() const {
    std::vector<ReclaimCandidate> list;
    for (auto& c : filtered())
        if (!c.isRemovableByOrvel()) list.push_back(std::move(c));
    return largestFirst(std::move(list));
}

// Sums over candidates() and not filtered(), so typing in the filter or hiding a risk does not
// change the amount. Items Orvel cannot remove itself are not counted.
int64_t ReclaimModel::bytesFor(ReclaimRisk risk) const {
    int64_t sum = 0;
    for (const auto& c : candidates())
        if (c.risk == risk && c.isRemovableByOrvel()) sum = saturatingAdd(sum, c.bytes);
    return sum;
}

int64_t ReclaimModel::reclaimableTotal() const {
    int64_t sum = 0;
    for (ReclaimRisk risk : kRisks) sum = saturatingAdd(sum, bytesFor(risk));
    return sum;
}

// Looks the selected ids up in the current candidates, so an id that is no longer listed is
// ignored. Filtered-out candidates still count as selected.
std::vector<ReclaimCandidate> ReclaimModel::selectedCandidates() const {
    std::vector<ReclaimCandidate> list;
    for (auto& c : candidates())
        if (selected_.contains(c.id)) list.push_back(std::move(c));
    return list;
}

int64_t ReclaimModel::selectedBytes() const {
    int64_t sum = 0;
    for (const auto& c : selectedCandidates()) sum = saturatingAdd(sum, c.bytes);
    return sum;
}

void ReclaimModel::toggle(const ReclaimCandidate& candidate) {
    // Items that can only be shown never enter the selection by this way.
    if (!candidate.isRemovableByOrvel()) return;
    auto next = selected_;
    if (!next.erase(candidate.id)) next.insert(candidate.id);
    setSelected(std::move(next));
}

// Adds the rows the filter shows and keeps the rest of the selection. With 5 candidates of this
// risk and 2 matching the filter, only those 2 are added.
void ReclaimModel::selectAll(ReclaimRisk risk) {
    auto next = selected_;
    for (const auto& c : removable(risk)) next.insert(c.id);
    setSelected(std::move(next));
}

// The mirror of selectAll(): a selected row hidden by the filter stays selected.
void ReclaimModel::deselectAll(ReclaimRisk risk) {
    auto next = selected_;
    for (const auto& c : removable(risk)) next.erase(c.id);
    setSelected(std::move(next));
}

bool ReclaimModel::allSelected(ReclaimRisk risk) const {
    const auto list = removable(risk);
    // all_of() is true for an empty list, so without this test a section with nothing to select
    // would count as fully selected.
    if (list.empty()) return false;
    return std::all_of(list.begin(), list.end(),
                       [this](const ReclaimCandidate& c) { return selected_.contains(c.id); });
}

void ReclaimModel::clearSelection() {
    setSelected({});
}

void ReclaimModel::toggleSection(ReclaimRisk risk) {
    auto next = collapsedRisks_;
    if (!next.erase(risk)) next.insert(risk);
    assign(collapsedRisks_, std::move(next), &ReclaimModel::collapsedRisksChanged);
}

// Selection, handled ids and measured sizes refer to the candidates and paths of one report, so
// they are dropped together.
void ReclaimModel::resetForNewReport() {
    setSelected({});
    setHandled({});
    assign(pathSizes_, {}, &ReclaimModel::pathSizesChanged);
}

std::optional<int64_t> ReclaimModel::size(const std::string& path, const ReclaimCandidate& candidate) const {
    // With a single path the candidate's own size is that path's size and needs no measuring.
    // Otherwise an empty result means it has not been measured.
    if (candidate.paths.size() == 1) return candidate.bytes;
    auto it = pathSizes_.find(path);
    if (it == pathSizes_.end()) return std::nullopt;
    return it->second;
}

// Fills in sizes for candidates with at least two paths. With fewer, done is called at once,
// before this method returns.
void ReclaimModel::measure(const ReclaimCandidate& candidate, platform::CancelFlag cancel, std::function<void()> done) {
    if (candidate.paths.size() < 2) {
        if (done) done();
        return;
    }
    measureNext(candidate, 0, std::move(cancel), std::move(done));
}

// Measures one path at a time: each callback stores its size and starts the next index. With three
// paths and the second already known, it measures index 0, skips to 2 and then calls done. The
// candidate is taken by value because the chain outlives the caller's reference. Done is also
// called when the flag stops the chain.
void ReclaimModel::measureNext(ReclaimCandidate candidate, size_t index, platform::CancelFlag cancel,
                               std::function<void()> done) {
    while (index < candidate.paths.size() && pathSizes_.contains(candidate.paths[index])) ++index;
    if (index >= candidate.paths.size() || cancel.isCancelled()) {
        if (done) done();
        return;
    }
    // Copied out first, because the candidate itself is moved into the callback below.
    const std::string path = candidate.paths[index];
    runInBackground(
        this, [measure = measure_, path, cancel] { return measure(path, cancel); },
        [this, candidate = std::move(candidate), index, cancel, done = std::move(done),
         path](std::optional<int64_t> size) mutable {
            // A walk stopped by the row's flag has only a partial sum.
            if (size && !cancel.isCancelled()) {
                auto next = pathSizes_;
                next[path] = *size;
                assign(pathSizes_, std::move(next), &ReclaimModel::pathSizesChanged);
            }
            // The chain goes on after a failed path too, which stays unmeasured until a later
            // measure() tries it again. After a cancel this call only reaches done.
            measureNext(std::move(candidate), index + 1, std::move(cancel), std::move(done));
        });
}

void ReclaimModel::showInFinder(Workspace& workspace, const std::string& path) {
    // A path may have gone since the scan. Then there is nothing to reveal, and its parent folder
    // is opened instead.
    if (platform::lexists(path))
        workspace.revealInFileManager(design::qs(path));
    else
        workspace.open(QUrl::fromLocalFile(design::qs(platform::parentPath(path))));
}

// --- The confirmation flow ---

void ReclaimModel::setPhase(Phase phase) {
    assign(phase_, phase, &ReclaimModel::phaseChanged);
}

void ReclaimModel::setShowSheet(bool shown) {
    // Written out without assign() because this signal carries the new value, while assign() emits
    // signals without arguments.
    if (showSheet_ == shown) return;
    showSheet_ = shown;
    emit showSheetChanged(shown);
}

void ReclaimModel::setReadConfirmed(bool on) {
    assign(readConfirmed_, on, &ReclaimModel::readConfirmedChanged);
}

void ReclaimModel::setPermanentConfirmed(bool on) {
    assign(permanentConfirmed_, on, &ReclaimModel::permanentConfirmedChanged);
}

void ReclaimModel::setEmptyTrashConfirmed(bool on) {
    assign(emptyTrashConfirmed_, on, &ReclaimModel::emptyTrashConfirmedChanged);
}

// Sorting comes before the comparison, so the same receipts delivered in another order don't count
// as a change when their dates differ.
void ReclaimModel::setHistory(std::vector<ReclaimReceipt> receipts) {
    assign(history_, newestFirst(std::move(receipts)), &ReclaimModel::historyChanged);
}

std::optional<reclaim::TimePoint> ReclaimModel::reportScannedAt() const {
    const auto& report = scheduler_.lastReport();
    if (!report) return std::nullopt;
    return report->scannedAt;
}

// Starts a fresh review of the current selection. The state of the previous run is cleared before
// the phase and the sheet change, so listeners don't meet old receipts or confirmations. The
// candidates are copied into planCandidates_, which keeps the review steady when the selection or
// report changes later. An empty selection opens nothing.
void ReclaimModel::openReview() {
    auto chosen = selectedCandidates();
    if (chosen.empty()) return;
    assign(planCandidates_, std::move(chosen), &ReclaimModel::planCandidatesChanged);
    // Changes made after this report was taken must still count as changes,
    // even when a newer scan lands while the sheet is open.
    reviewScannedAt_ = reportScannedAt();
    assign(mode_, reclaim::ReclaimMode::recoverable, &ReclaimModel::modeChanged);
    assign(batchMaxBytes_, reclaim::BatchPlanner::defaultMaxBytes, &ReclaimModel::batchMaxBytesChanged);
    setReadConfirmed(false);
    setPermanentConfirmed(false);
    setEmptyTrashConfirmed(false);
    assign(runLines_, {}, &ReclaimModel::runLinesChanged);
    assign(receipt_, {}, &ReclaimModel::receiptChanged);
    assign(undoResults_, {}, &ReclaimModel::undoResultsChanged);
    assign(batchReceipts_, {}, &ReclaimModel::batchReceiptsChanged);
    assign(nextBatchIndex_, int64_t{0}, &ReclaimModel::nextBatchIndexChanged);
    // runBatch() refuses to run without this approval, so nothing can run until confirm() makes a
    // new one.
    runApproval_.reset();
    assign(emptyReceipt_, {}, &ReclaimModel::emptyReceiptChanged);
    // Makes the callback of a Trash plan still under way from an earlier sheet drop its result.
    ++emptyPlanGeneration_;
    assign(emptyPlan_, {}, &ReclaimModel::emptyPlanChanged);
    assign(plan_, {}, &ReclaimModel::planChanged);
    assign(batches_, {}, &ReclaimModel::batchesChanged);
    // Called before the phase changes, so planning_ is already true when the review appears and
    // canConfirm() stays false until the plan arrives.
    rebuildPlan();
    setPhase(Phase::review);
    setShowSheet(true);
    refreshTrashInfo();
}

void ReclaimModel::rebuildPlan() {
    reclaim::ReclaimApproval approval;
    approval.candidates = planCandidates_;
    // Planning may look at every path of the chosen candidates. The run approval made in confirm()
    // is narrower and takes its paths from the batches.
    for (const auto& c : planCandidates_) approval.approvedPaths.insert(c.paths.begin(), c.paths.end());
    approval.approvedAt = clock_();
    // Permanent removal is allowed for the review plan so a selected Trash
    // finding is planned as a step the Trash step can take; nothing runs from
    // this plan, and the run approval carries the real acknowledgement.
    approval.allowPermanent = true;
    approval.reportScannedAt = reviewScannedAt_;
    approval.mode = mode_;
    approval.batchMaxBytes = batchMaxBytes_;
    approval.runID = platform::newUUID();

    // Each request gets its own number. If the mode changes while plan 1 is under way, the counter
    // goes to 2, result 1 is dropped and planning_ stays true until result 2 arrives.
    const int generation = ++planGeneration_;
    assign(planning_, true, &ReclaimModel::planningChanged);
    runInBackground(
        this,
        [executor = executor_, approval = std::move(approval), limit = batchMaxBytes_] {
            PlanResult result;
            result.plan = executor->plan(approval);
            result.batches = reclaim::BatchPlanner::split(result.plan, limit);
            return result;
        },
        [this, generation](PlanResult result) {
            if (generation != planGeneration_) return; // a newer plan is on its way
            assign(plan_, std::optional(std::move(result.plan)), &ReclaimModel::planChanged);
            assign(batches_, std::move(result.batches), &ReclaimModel::batchesChanged);
            // Cleared last, so whoever reacts to the end of planning finds the new plan and its
            // batches in place.
            assign(planning_, false, &ReclaimModel::planningChanged);
        });
}

void ReclaimModel::setBatchSize(int64_t bytes) {
    // Once batches run, they must stay as confirmed, so the size can change only during the
    // review. The same value is ignored, which saves a needless plan.
    if (phase_ != Phase::review || bytes == batchMaxBytes_) return;
    assign(batchMaxBytes_, bytes, &ReclaimModel::batchMaxBytesChanged);
    rebuildPlan();
}

void ReclaimModel::setMode(reclaim::ReclaimMode mode) {
    if (phase_ != Phase::review || mode == mode_) return;
    assign(mode_, mode, &ReclaimModel::modeChanged);
    // The acknowledgement of permanent removal was given for the mode just left, so it has to be
    // given again.
    setPermanentConfirmed(false);
    rebuildPlan();
}

bool ReclaimModel::hasCacheContents() const {
    return std::any_of(planCandidates_.begin(), planCandidates_.end(),
                       [](const ReclaimCandidate& c) { return c.action == ReclaimAction::deleteCacheContents; });
}

// Needs a finished plan with at least one batch and the tick that it was read. The permanent
// acknowledgement is asked for only when the mode is permanent and some batch really holds
// permanent steps, so a permanent plan without such steps needs just the first tick.
bool ReclaimModel::canConfirm() const {
    if (phase_ != Phase::review || planning_ || !plan_ || batches_.empty() || !readConfirmed_) return false;
    const bool permanentSteps =
        std::any_of(batches_.begin(), batches_.end(), [](const reclaim::ReclaimBatch& b) { return b.hasPermanent(); });
    if (mode_ == reclaim::ReclaimMode::permanent && permanentSteps) return permanentConfirmed_;
    return true;
}

// Freezes what was reviewed into one approval, which all batches of this run share along with its
// run id. Later batches read runApproval_ and not the current selection.
void ReclaimModel::confirm() {
    if (!canConfirm()) return;
    reclaim::ReclaimApproval approval;
    // Emptying the Trash has its own plan and confirmation, so such candidates take no part in the
    // batches.
    for (const auto& c : planCandidates_)
        if (c.action != ReclaimAction::emptyTrash) approval.candidates.push_back(c);
    // Approves only paths that made it into a batch. A path that was planned but put in no batch
    // is not covered.
    for (const auto& batch : batches_)
        for (const auto& step : batch.steps) approval.approvedPaths.insert(step.path);
    approval.approvedAt = clock_();
    // Needs both the mode and the tick, so a recoverable run passes false even if the tick is set.
    approval.allowPermanent = mode_ == reclaim::ReclaimMode::permanent && permanentConfirmed_;
    approval.reportScannedAt = reviewScannedAt_;
    approval.mode = mode_;
    approval.batchMaxBytes = batchMaxBytes_;
    approval.batches = batches_;
    approval.runID = platform::newUUID();
    runApproval_ = std::move(approval);
    assign(batchReceipts_, {}, &ReclaimModel::batchReceiptsChanged);
    assign(nextBatchIndex_, int64_t{0}, &ReclaimModel::nextBatchIndexChanged);
    runBatch(0);
}

// The executor calls the returned function from inside the background job, so it does not touch
// the model but posts each line to it. The guard becomes null when the model is destroyed, which
// matters because a run may outlast it.
reclaim::ReclaimProgress ReclaimModel::progressLine() {
    QPointer<ReclaimModel> guard(this);
    return [guard](const std::string& line) {
        postTo(guard, [line](ReclaimModel& model) {
            // Appended directly, since a new line is always a change and comparing the whole list
            // for each line would be wasted work.
            model.runLines_.push_back(line);
            emit model.runLinesChanged();
        });
    };
}

// Runs one batch and then stops at batchResult; the next one starts only through
// continueWithNextBatch(). Without an approval, or with an index outside the batches, it does
// nothing. Progress lines and undo results of the batch before are cleared first.
void ReclaimModel::runBatch(int64_t index) {
    if (!runApproval_ || index < 0 || index >= static_cast<int64_t>(batches_.size())) return;
    setPhase(Phase::running);
    assign(runLines_, {}, &ReclaimModel::runLinesChanged);
    assign(undoResults_, {}, &ReclaimModel::undoResultsChanged);
    runInBackground(
        this,
        [executor = executor_, approval = *runApproval_, index, progress = progressLine()] {
            RunResult result;
            result.receipt = executor->executeBatch(approval, index, progress);
            result.receipts = executor->receipts();
            return result;
        },
        [this, index](RunResult result) {
            // The receipt is copied here and moved into the list on the next line, so these two
            // must stay in this order.
            assign(receipt_, std::optional(result.receipt), &ReclaimModel::receiptChanged);
            batchReceipts_.push_back(std::move(result.receipt));
            emit batchReceiptsChanged();
            // Advanced before the phase changes, so listeners that see batchResult already get the
            // right remainingBatches().
            assign(nextBatchIndex_, index + 1, &ReclaimModel::nextBatchIndexChanged);
            setPhase(Phase::batchResult);
            // Reads batchReceipts_, so it must follow the append above.
            recomputeHandled();
            setHistory(std::move(result.receipts));
            scheduler_.refreshDisk();
            refreshTrashInfo();
        });
}

std::vector<reclaim::ReclaimBatch> ReclaimModel::remainingBatches() const {
    // Clamped to 0 and the number of batches, so the iterator stays within the list. With 3
    // batches and next index 1 the last two are returned, and with 3 none.
    const auto skip = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(nextBatchIndex_, 0)), batches_.size());
    return {batches_.begin() + static_cast<std::ptrdiff_t>(skip), batches_.end()};
}

void ReclaimModel::continueWithNextBatch() {
    if (phase_ != Phase::batchResult || nextBatchIndex_ >= static_cast<int64_t>(batches_.size())) return;
    runBatch(nextBatchIndex_);
}

// Ends the run without touching the batches that were not run; their candidates stay listed, as
// their steps have no results.
void ReclaimModel::stopHere() {
    if (phase_ != Phase::batchResult) return;
    setPhase(Phase::finished);
    refreshTrashInfo();
}

void ReclaimModel::cancelSheet() {
    // The sheet cannot be closed while the executor works. At other times it is only hidden, and
    // its state stays until openReview() clears it.
    if (phase_ == Phase::running || phase_ == Phase::emptyingTrash) return;
    setShowSheet(false);
}

// Works out anew, from the plan and all receipts of this run, which candidates are gone and should
// leave the list. One counts as handled when every planned step has a result and all of them are
// done. With 3 steps spread over two batches, it stays listed after 2 results and leaves with the
// third. It runs after each batch and after an undo.
void ReclaimModel::recomputeHandled() {
    // These point into batchReceipts_, which must not change while they are in use; the setters
    // that emit signals come after the loops.
    std::vector<const reclaim::StepResult*> results;
    for (const auto& r : batchReceipts_)
        for (const auto& result : r.results) results.push_back(&result);
    // Starting from the current sets keeps candidates handled in earlier reviews, since only those
    // of this plan are decided again.
    auto handled = handled_;
    auto selected = selected_;
    for (const auto& c : planCandidates_) {
        if (c.action == ReclaimAction::emptyTrash) continue;
        size_t steps = 0;
        if (plan_)
            steps =
                static_cast<size_t>(std::count_if(plan_->steps.begin(), plan_->steps.end(),
                                                  [&](const reclaim::PlanStep& s) { return s.candidateID == c.id; }));
        size_t count = 0;
        bool allDone = true;
        for (const auto* result : results) {
            if (result->step.candidateID != c.id) continue;
            ++count;
            const auto kind = result->outcome.kind();
            // A restored step is back on the disk and no longer done. The value is optional, and
            // an unset one counts as not restored.
            bool done = result->restored != true;
            if (kind == reclaim::StepOutcome::Kind::trashed) {
                // A cache folder's contents may be trashed as separate children, and one restored
                // child is enough to bring the candidate back.
                if (result->children)
                    for (const auto& child : *result->children) done = done && child.restored != true;
            } else if (kind != reclaim::StepOutcome::Kind::deleted) {
                // Any outcome other than trashed or deleted leaves the item in place for this
                // purpose, so the candidate stays.
                done = false;
            }
            allDone = allDone && done;
        }
        // Without the test for steps, a candidate with no planned step would pass as handled,
        // since 0 results reach 0 steps and allDone starts true.
        if (steps > 0 && count >= steps && allDone) {
            handled.insert(c.id);
            selected.erase(c.id);
        } else {
            // This is what brings a candidate back after an undo. Its selection is not restored.
            handled.erase(c.id);
        }
    }
    // The selection goes first, because setHandled() makes listeners read the list again and they
    // should find no removed item still selected.
    setSelected(std::move(selected));
    setHandled(std::move(handled));
}

// What this run moved to the Trash, less what was put back. A receipt with 500 bytes moved and a
// fully restored step of 200 adds 300.
int64_t ReclaimModel::movedToTrashBytes() const {
    int64_t total = 0;
    for (const auto& r : batchReceipts_) {
        int64_t restored = 0;
        for (const auto& result : r.results) {
            // While something of a step can still be restored, its full size counts as moved, so a
            // partly restored step is not subtracted.
            if (result.hasRestorable()) continue;
            const bool back = result.restored == true ||
                              (result.children &&
                               std::all_of(result.children->begin(), result.children->end(),
                                           [](const reclaim::TrashedChild& child) { return child.restored == true; }));
            if (back) restored = saturatingAdd(restored, result.step.bytes);
        }
        const int64_t moved = r.bytesMoved.value_or(0);
        int64_t left = 0;
        // An overflowing difference counts as 0, and only a positive rest is added: 100 moved and
        // 150 restored adds nothing, so one receipt cannot lower the sum of the others.
        if (__builtin_sub_overflow(moved, restored, &left)) left = 0;
        if (left >= 1) total = saturatingAdd(total, left);
    }
    return total;
}

// Restores a receipt from the sheet or the history, then brings all copies of it up to date. It
// does not check undoing_ itself; the history card does so before calling.
void ReclaimModel::undo(const std::string& receiptID) {
    assign(undoing_, true, &ReclaimModel::undoingChanged);
    runInBackground(
        this,
        [executor = executor_, receiptID] {
            std::pair<std::vector<reclaim::StepResult>, std::vector<ReclaimReceipt>> out;
            out.first = executor->undo(receiptID);
            out.second = executor->receipts();
            return out;
        },
        [this](std::pair<std::vector<reclaim::StepResult>, std::vector<ReclaimReceipt>> out) {
            auto& [results, receipts] = out;
            const auto restored = std::count_if(results.begin(), results.end(),
                                                [](const reclaim::StepResult& r) { return r.restored == true; });
            // The text is built before the results are moved into the model below. With 3 results
            // of which 2 were restored it says "Restored 2 of 3 step(s).", and with none it says
            // that nothing could be restored.
            const std::string note = results.empty() ? std::string("Nothing could be restored.")
                                                     : "Restored " + std::to_string(restored) + " of " +
                                                           std::to_string(results.size()) + " step(s).";
            assign(undoResults_, std::move(results), &ReclaimModel::undoResultsChanged);
            assign(undoing_, false, &ReclaimModel::undoingChanged);
            assign(historyUndoNote_, std::optional(note), &ReclaimModel::historyUndoNoteChanged);
            // Must come before the receipts are refreshed, since fromHistory() copies from
            // history_. A receipt whose id is not found there is left as it is.
            setHistory(std::move(receipts));
            auto fromHistory = [this](ReclaimReceipt& r) {
                for (const auto& h : history_)
                    if (h.id == r.id) {
                        r = h;
                        return;
                    }
            };
            auto batchReceipts = batchReceipts_;
            for (auto& r : batchReceipts) fromHistory(r);
            assign(batchReceipts_, std::move(batchReceipts), &ReclaimModel::batchReceiptsChanged);
            if (receipt_) {
                auto updated = receipt_;
                fromHistory(*updated);
                assign(receipt_, std::move(updated), &ReclaimModel::receiptChanged);
            }
            // Needs the refreshed receipts: their restored marks are what puts candidates back on
            // the list.
            recomputeHandled();
            scheduler_.refreshDisk();
            refreshTrashInfo();
        });
}

// --- The Trash step ---

void ReclaimModel::refreshTrashInfo() {
    // Several events ask for the size, and a slow older measurement could finish last. Only the
    // result whose number is still current is stored.
    const int generation = ++trashGeneration_;
    runInBackground(
        this, [executor = executor_] { return executor->trashSize(); },
        [this, generation](reclaim::TrashSizeResult info) {
            if (generation != trashGeneration_) return; // a newer measurement is on its way
            assign(trashInfo_, std::optional(std::move(info)), &ReclaimModel::trashInfoChanged);
        });
}

bool ReclaimModel::hasEmptyTrashStep() const {
    // While planning, plan_ may still be the one for the previous settings, so no answer is taken
    // from it.
    if (!plan_ || planning_) return false;
    return std::any_of(plan_->steps.begin(), plan_->steps.end(), [](const reclaim::PlanStep& s) {
        return s.action == ReclaimAction::emptyTrash && s.verdict.isAllowed();
    });
}

// Makes a candidate for the whole Trash that comes from no report, so the executor can plan and
// run it like others. Its id is fixed, and its only path is the executor's Trash folder.
ReclaimCandidate ReclaimModel::trashCandidate() const {
    ReclaimCandidate c;
    c.id = trashCandidateID;
    c.title = "Empty the Trash";
    c.summary = "Everything in your Trash.";
    c.consequence = "Permanently deletes everything in the Trash, including items you moved there yourself. This "
                    "cannot be undone.";
    c.paths = {executor_->trashFolderPath()};
    // Shows 0 until a size is known, or when measuring gave none.
    c.bytes = trashInfo_ && trashInfo_->bytes ? *trashInfo_->bytes : 0;
    c.risk = ReclaimRisk::review;
    c.category = reclaim::ReclaimCategory::trash;
    c.action = ReclaimAction::emptyTrash;
    return c;
}

// Used twice with different permission: planning passes true so the step can be planned, and
// running passes the user's tick. Each call takes a new time and run id, and the scan time of the
// current report, not the one held for the review.
reclaim::ReclaimApproval ReclaimModel::emptyTrashApproval(bool allow) const {
    reclaim::ReclaimApproval approval;
    approval.candidates = {trashCandidate()};
    approval.approvedPaths = {executor_->trashFolderPath()};
    approval.approvedAt = clock_();
    approval.allowPermanent = allow;
    approval.reportScannedAt = reportScannedAt();
    approval.mode = reclaim::ReclaimMode::recoverable;
    approval.batchMaxBytes = reclaim::BatchPlanner::defaultMaxBytes;
    approval.runID = platform::newUUID();
    return approval;
}

void ReclaimModel::beginEmptyTrash() {
    // From the review the Trash step is open only when there is nothing else to run, as when just
    // the Trash finding was selected.
    const bool fromReview = phase_ == Phase::review && batches_.empty() && hasEmptyTrashStep();
    if (!(phase_ == Phase::finished || phase_ == Phase::batchResult || fromReview)) return;
    setEmptyTrashConfirmed(false);
    assign(emptyReceipt_, {}, &ReclaimModel::emptyReceiptChanged);
    assign(emptyPlan_, {}, &ReclaimModel::emptyPlanChanged);
    // Has its own counter, so this plan and the review plan do not cancel each other's results.
    const int generation = ++emptyPlanGeneration_;
    assign(planning_, true, &ReclaimModel::planningChanged);
    runInBackground(
        this, [executor = executor_, approval = emptyTrashApproval(true)] { return executor->plan(approval); },
        [this, generation](reclaim::ReclaimPlan plan) {
            if (generation != emptyPlanGeneration_) return;
            assign(emptyPlan_, std::optional(std::move(plan)), &ReclaimModel::emptyPlanChanged);
            assign(planning_, false, &ReclaimModel::planningChanged);
        });
    // The step opens without waiting for the plan; canEmptyTrash() stays false until it arrives.
    setPhase(Phase::emptyTrashReview);
    refreshTrashInfo();
}

// Needs the tick and a plan with at least one allowed step, so a plan in which every step was
// refused cannot be run.
bool ReclaimModel::canEmptyTrash() const {
    if (phase_ != Phase::emptyTrashReview || !emptyTrashConfirmed_ || !emptyPlan_) return false;
    return std::any_of(emptyPlan_->steps.begin(), emptyPlan_->steps.end(),
                       [](const reclaim::PlanStep& s) { return s.verdict.isAllowed(); });
}

// The plan on show only decides whether this may start. The executor receives a fresh approval and
// not that plan.
void ReclaimModel::confirmEmptyTrash() {
    if (!canEmptyTrash()) return;
    setPhase(Phase::emptyingTrash);
    runInBackground(
        this,
        [executor = executor_, approval = emptyTrashApproval(emptyTrashConfirmed_), progress = progressLine()] {
            RunResult result;
            result.receipt = executor->execute(approval, progress);
            result.receipts = executor->receipts();
            return result;
        },
        [this](RunResult result) {
            // Stored before the phase changes, so the done page finds its receipt.
            assign(emptyReceipt_, std::optional(std::move(result.receipt)), &ReclaimModel::emptyReceiptChanged);
            setPhase(Phase::emptyTrashDone);
            setHistory(std::move(result.receipts));
            scheduler_.refreshDisk();
            refreshTrashInfo();
        });
}

void ReclaimModel::backFromEmptyTrash() {
    if (phase_ != Phase::emptyTrashReview) return;
    // A plan still on its way belongs to the step just left.
    if (!emptyPlan_ && planning_) {
        // Raising the counter makes the late callback return early, so it won't clear planning_
        // either; that is why it is cleared here.
        ++emptyPlanGeneration_;
        assign(planning_, false, &ReclaimModel::planningChanged);
    }
    // Without receipts the step was entered from the review and returns there. Once a batch has
    // run, it leads to the finished page.
    setPhase(batchReceipts_.empty() ? Phase::review : Phase::finished);
}

} // namespace orvel::app
