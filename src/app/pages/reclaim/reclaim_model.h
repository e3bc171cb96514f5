#pragma once
// The Free up space page's model: the scheduler's latest report as the list of
// what can go (filter, sections, selection, measured path sizes), and the
// clean-up flow of the confirmation sheet (plan, batches, run, undo, the
// separate empty-the-Trash step). It lives on the main thread; every call to
// the executor and every measurement runs on a worker and comes back through a
// guard, so a result that arrives after the page closed is dropped. Each
// property has its own change signal, emitted only on a real change.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "design/symbols.h"
#include "platform/cancel_flag.h"
#include "reclaim/execution/reclaim_records.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::app {

class ReclaimScheduler;
class Workspace;

// The symbol name shown for a finding's category.
design::Symbol categoryIcon(reclaim::ReclaimCategory category);

class ReclaimModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { review, running, batchResult, finished, emptyTrashReview, emptyingTrash, emptyTrashDone };
    using Clock = std::function<reclaim::TimePoint()>;
    // The allocated size of one path; none when it does not exist. Runs on a worker.
    using Measure = std::function<std::optional<int64_t>(const std::string& path, platform::CancelFlag cancel)>;

    static constexpr const char* trashCandidateID = "orvel.empty-trash";

    // Reads the executor's receipts once, here, for the history.
    ReclaimModel(ReclaimScheduler& scheduler, std::shared_ptr<reclaim::ReclaimExecuting> executor,
                 QObject* parent = nullptr, Clock clock = {}, Measure measure = {});

    ReclaimScheduler& scheduler() const { return scheduler_; }

    // --- The list ---
    const std::set<std::string>& selected() const { return selected_; }
    const std::set<reclaim::ReclaimRisk>& enabledRisks() const { return enabledRisks_; }
    void setEnabledRisks(std::set<reclaim::ReclaimRisk> risks);
    const QString& search() const { return search_; }
    void setSearch(const QString& text);
    const std::set<std::string>& expanded() const { return expanded_; }
    void setExpanded(const std::string& id, bool open);
    const std::set<std::string>& handled() const { return handled_; }
    const std::map<std::string, int64_t>& pathSizes() const { return pathSizes_; }
    const std::set<reclaim::ReclaimRisk>& collapsedRisks() const { return collapsedRisks_; }
    bool infoCollapsed() const { return infoCollapsed_; }
    void setInfoCollapsed(bool collapsed);

    // The latest report's candidates without the handled ones, in report order.
    std::vector<reclaim::ReclaimCandidate> candidates() const;
    // Those the risk filter and search let through.
    std::vector<reclaim::ReclaimCandidate> filtered() const;
    // Filtered removable candidates of one risk, largest first (ties in report order).
    std::vector<reclaim::ReclaimCandidate> removable(reclaim::ReclaimRisk risk) const;
    // Filtered information-only candidates of any risk, largest first.
    std::vector<reclaim::ReclaimCandidate> informational() const;
    // Unfiltered removable bytes of one risk.
    int64_t bytesFor(reclaim::ReclaimRisk risk) const;
    int64_t reclaimableTotal() const;
    std::vector<reclaim::ReclaimCandidate> selectedCandidates() const;
    int64_t selectedBytes() const;

    void toggle(const reclaim::ReclaimCandidate& candidate);
    void selectAll(reclaim::ReclaimRisk risk);
    void deselectAll(reclaim::ReclaimRisk risk);
    bool allSelected(reclaim::ReclaimRisk risk) const;
    void clearSelection();
    void toggleSection(reclaim::ReclaimRisk risk);
    // A new report arrived: nothing of the old one stays selected, handled or measured.
    void resetForNewReport();

    // The size shown beside one path of a candidate; none while unmeasured.
    std::optional<int64_t> size(const std::string& path, const reclaim::ReclaimCandidate& candidate) const;
    // Measures the unmeasured paths of a multi-path candidate, one after
    // another, until `cancel` is set (the row closed). `done` runs at the end.
    void measure(const reclaim::ReclaimCandidate& candidate, platform::CancelFlag cancel,
                 std::function<void()> done = {});

    static void showInFinder(Workspace& workspace, const std::string& path);

    // --- The confirmation flow ---
    bool showSheet() const { return showSheet_; }
    void setShowSheet(bool shown);
    Phase phase() const { return phase_; }
    const std::optional<reclaim::ReclaimPlan>& plan() const { return plan_; }
    // A plan is being made on the worker.
    bool planning() const { return planning_; }
    const std::vector<reclaim::ReclaimCandidate>& planCandidates() const { return planCandidates_; }
    bool readConfirmed() const { return readConfirmed_; }
    void setReadConfirmed(bool on);
    bool permanentConfirmed() const { return permanentConfirmed_; }
    void setPermanentConfirmed(bool on);
    const std::vector<std::string>& runLines() const { return runLines_; }
    const std::optional<reclaim::ReclaimReceipt>& receipt() const { return receipt_; }
    reclaim::ReclaimMode mode() const { return mode_; }
    int64_t batchMaxBytes() const { return batchMaxBytes_; }
    const std::vector<reclaim::ReclaimBatch>& batches() const { return batches_; }
    const std::vector<reclaim::ReclaimReceipt>& batchReceipts() const { return batchReceipts_; }
    int64_t nextBatchIndex() const { return nextBatchIndex_; }
    const std::optional<reclaim::ReclaimApproval>& runApproval() const { return runApproval_; }
    const std::optional<reclaim::TrashSizeResult>& trashInfo() const { return trashInfo_; }
    bool emptyTrashConfirmed() const { return emptyTrashConfirmed_; }
    void setEmptyTrashConfirmed(bool on);
    const std::optional<reclaim::ReclaimReceipt>& emptyReceipt() const { return emptyReceipt_; }
    const std::optional<reclaim::ReclaimPlan>& emptyPlan() const { return emptyPlan_; }
    const std::vector<reclaim::StepResult>& undoResults() const { return undoResults_; }
    bool undoing() const { return undoing_; }
    const std::vector<reclaim::ReclaimReceipt>& history() const { return history_; }
    const std::optional<std::string>& historyUndoNote() const { return historyUndoNote_; }

    void openReview();
    void setBatchSize(int64_t bytes);
    void setMode(reclaim::ReclaimMode mode);
    bool hasCacheContents() const;
    bool canConfirm() const;
    void confirm();
    std::vector<reclaim::ReclaimBatch> remainingBatches() const;
    void continueWithNextBatch();
    void stopHere();
    void cancelSheet();
    int64_t movedToTrashBytes() const;
    void undo(const std::string& receiptID);

    void refreshTrashInfo();
    bool hasEmptyTrashStep() const;
    void beginEmptyTrash();
    bool canEmptyTrash() const;
    void confirmEmptyTrash();
    void backFromEmptyTrash();
    // The synthetic finding the Trash step plans.
    reclaim::ReclaimCandidate trashCandidate() const;

signals:
    // The latest report or the handled set changed: every derived list may differ.
    void candidatesChanged();
    void selectedChanged();
    void enabledRisksChanged();
    void searchChanged();
    void expandedChanged();
    void handledChanged();
    void pathSizesChanged();
    void collapsedRisksChanged();
    void infoCollapsedChanged();
    void showSheetChanged(bool shown);
    void phaseChanged();
    void planChanged();
    void planningChanged();
    void planCandidatesChanged();
    void readConfirmedChanged();
    void permanentConfirmedChanged();
    void runLinesChanged();
    void receiptChanged();
    void modeChanged();
    void batchMaxBytesChanged();
    void batchesChanged();
    void batchReceiptsChanged();
    void nextBatchIndexChanged();
    void trashInfoChanged();
    void emptyTrashConfirmedChanged();
    void emptyReceiptChanged();
    void emptyPlanChanged();
    void undoResultsChanged();
    void undoingChanged();
    void historyChanged();
    void historyUndoNoteChanged();

private:
    template <class T, class Signal>
    bool assign(T& field, T value, Signal signal);
    void setPhase(Phase phase);
    void setSelected(std::set<std::string> ids);
    void setHandled(std::set<std::string> ids);
    void setHistory(std::vector<reclaim::ReclaimReceipt> receipts);
    void rebuildPlan();
    void runBatch(int64_t index);
    void recomputeHandled();
    void measureNext(reclaim::ReclaimCandidate candidate, size_t index, platform::CancelFlag cancel,
                     std::function<void()> done);
    reclaim::ReclaimProgress progressLine();
    reclaim::ReclaimApproval emptyTrashApproval(bool allow) const;
    std::optional<reclaim::TimePoint> reportScannedAt() const;

    ReclaimScheduler& scheduler_;
    std::shared_ptr<reclaim::ReclaimExecuting> executor_;
    Clock clock_;
    Measure measure_;

    std::set<std::string> selected_;
    std::set<reclaim::ReclaimRisk> enabledRisks_;
    QString search_;
    std::set<std::string> expanded_;
    std::set<std::string> handled_;
    std::map<std::string, int64_t> pathSizes_;
    bool showSheet_ = false;
    Phase phase_ = Phase::review;
    std::optional<reclaim::ReclaimPlan> plan_;
    bool planning_ = false;
    std::vector<reclaim::ReclaimCandidate> planCandidates_;
    bool readConfirmed_ = false;
    bool permanentConfirmed_ = false;
    std::vector<std::string> runLines_;
    std::optional<reclaim::ReclaimReceipt> receipt_;
    reclaim::ReclaimMode mode_ = reclaim::ReclaimMode::recoverable;
    int64_t batchMaxBytes_;
    std::vector<reclaim::ReclaimBatch> batches_;
    std::vector<reclaim::ReclaimReceipt> batchReceipts_;
    int64_t nextBatchIndex_ = 0;
    std::optional<reclaim::ReclaimApproval> runApproval_;
    std::optional<reclaim::TrashSizeResult> trashInfo_;
    bool emptyTrashConfirmed_ = false;
    std::optional<reclaim::ReclaimReceipt> emptyReceipt_;
    std::optional<reclaim::ReclaimPlan> emptyPlan_;
    std::vector<reclaim::StepResult> undoResults_;
    bool undoing_ = false;
    std::vector<reclaim::ReclaimReceipt> history_;
    std::optional<std::string> historyUndoNote_;
    std::set<reclaim::ReclaimRisk> collapsedRisks_;
    bool infoCollapsed_ = false;

    // The scan time of the report the candidates under review came from.
    std::optional<reclaim::TimePoint> reviewScannedAt_;
    int planGeneration_ = 0;
    int emptyPlanGeneration_ = 0;
    int trashGeneration_ = 0;
};

} // namespace orvel::app
