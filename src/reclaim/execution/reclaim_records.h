#pragma once
// What a clean-up speaks: what the user approved, the checked plan and its
// batches, what happened to each step (the receipt the journal stores), the
// Trash figures, and the interface through which the Free up space page drives
// an executor. Plain values, safe to copy between threads.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/cancel_flag.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

enum class ReclaimMode { recoverable, permanent };
std::span<const platform::EnumName<ReclaimMode>> enumNames(ReclaimMode);

class PlanVerdict {
public:
    static PlanVerdict allowed() { return PlanVerdict(); }
    static PlanVerdict refused(std::string reason) { return PlanVerdict(std::move(reason)); }
    bool isAllowed() const { return !reason_; }
    // The reason when refused.
    const std::optional<std::string>& refusal() const { return reason_; }
    bool operator==(const PlanVerdict&) const = default;

private:
    PlanVerdict() = default;
    explicit PlanVerdict(std::string reason) : reason_(std::move(reason)) {}
    std::optional<std::string> reason_;
};

struct PlanStep {
    std::string candidateID; // "(none)" for an approved path of no candidate
    std::string path;
    ReclaimAction action = ReclaimAction::reportOnly;
    int64_t bytes = 0;
    bool reversible = true; // what it removes goes to the Trash
    PlanVerdict verdict = PlanVerdict::allowed();
    std::optional<std::string> warning;
    std::optional<ReclaimRisk> risk;

    // candidateID + "|" + path
    std::string id() const;
    bool operator==(const PlanStep&) const = default;
};

struct ReclaimPlan {
    std::vector<PlanStep> steps;

    int64_t allowedBytes() const;
    std::vector<PlanStep> refused() const;
    // An allowed step that deletes for good.
    bool hasPermanent() const;
};

struct ReclaimBatch {
    int64_t index = 0;
    std::vector<PlanStep> steps;
    bool exceedsLimit = false; // one step larger than the limit, alone

    std::string id() const; // "batch-" + index
    int64_t number() const { return index + 1; }
    int64_t bytes() const;
    int64_t itemCount() const { return static_cast<int64_t>(steps.size()); }
    std::optional<ReclaimRisk> highestRisk() const;
    bool hasPermanent() const;
    bool operator==(const ReclaimBatch&) const = default;
};

// In memory only.
struct ReclaimApproval {
    std::vector<ReclaimCandidate> candidates;
    std::set<std::string> approvedPaths;
    TimePoint approvedAt;
    bool allowPermanent = false;
    std::optional<TimePoint> reportScannedAt;
    ReclaimMode mode = ReclaimMode::recoverable;
    int64_t batchMaxBytes = 10'000'000'000;
    std::optional<std::vector<ReclaimBatch>> batches; // the confirmed ones; none while planning
    std::string runID;
};

class StepOutcome {
public:
    enum class Kind { trashed, deleted, skipped, failed };

    static StepOutcome trashed(std::optional<std::string> trashURL = std::nullopt);
    static StepOutcome deleted();
    static StepOutcome skipped(std::string reason);
    static StepOutcome failed(std::string reason);

    Kind kind() const { return kind_; }
    // Where a trashed item landed, when known.
    const std::optional<std::string>& trashURL() const { return trashURL_; }
    // The reason of a skipped or failed step; empty otherwise.
    const std::string& text() const { return text_; }
    bool operator==(const StepOutcome&) const = default;

private:
    Kind kind_ = Kind::skipped;
    std::optional<std::string> trashURL_;
    std::string text_;
};

struct TrashedChild {
    std::string original;
    std::string trash; // empty when the Trash did not say
    std::optional<bool> restored;
    std::optional<std::string> identity; // "device:inode" before the move
    bool operator==(const TrashedChild&) const = default;
};

struct StepResult {
    PlanStep step;
    StepOutcome outcome = StepOutcome::skipped("");
    std::optional<bool> restored;
    std::optional<std::vector<TrashedChild>> children;
    std::optional<std::string> identity;

    // Something of this step may still be in the Trash.
    bool hasRestorable() const;
    std::vector<std::string> trashURLs() const;
    bool operator==(const StepResult&) const = default;
};

struct ReclaimReceipt {
    std::string id;
    TimePoint date;
    std::vector<StepResult> results;
    int64_t freeBefore = 0;
    int64_t freeAfter = 0;
    int64_t bytesFreedEstimate = 0;
    std::vector<std::string> notes;
    std::optional<int64_t> batchNumber; // 1-based
    std::optional<int64_t> batchCount;
    std::optional<ReclaimMode> mode;
    std::optional<int64_t> bytesMoved;
    std::optional<std::string> runID;

    bool hasRestorable() const;
    std::vector<std::string> trashURLs() const;
};

struct TrashSizeResult {
    std::optional<int64_t> bytes;
    std::optional<int64_t> itemCount;
    std::optional<std::string> explanation; // why the Trash could not be read
    bool operator==(const TrashSizeResult&) const = default;
};

// Journal form. Readers throw RecordDecodeError for a missing or mistyped
// required key, an unknown case text, or a case object with other than one case key.
nlohmann::json toJson(const PlanVerdict& verdict);
nlohmann::json toJson(const PlanStep& step);
nlohmann::json toJson(const StepOutcome& outcome);
nlohmann::json toJson(const TrashedChild& child);
nlohmann::json toJson(const StepResult& result);
nlohmann::json toJson(const ReclaimReceipt& receipt);
nlohmann::json toJson(const ReclaimBatch& batch);
PlanVerdict verdictFromJson(const nlohmann::json& record);
PlanStep planStepFromJson(const nlohmann::json& record);
StepOutcome outcomeFromJson(const nlohmann::json& record);
TrashedChild trashedChildFromJson(const nlohmann::json& record);
StepResult stepResultFromJson(const nlohmann::json& record);
ReclaimReceipt receiptFromJson(const nlohmann::json& record);
ReclaimBatch batchFromJson(const nlohmann::json& record);

// Short lines for the user; called on the thread that runs the clean-up.
using ReclaimProgress = std::function<void(const std::string&)>;

// How the Free up space page drives an executor. Nothing here throws: refusals,
// failures and cancellations come back inside the records. The running calls
// are synchronous; the page calls them on its worker and cancels through the flag.
class ReclaimExecuting {
public:
    virtual ~ReclaimExecuting() = default;

    // Re-reads the disk; changes nothing.
    virtual ReclaimPlan plan(const ReclaimApproval& approval) = 0;
    // Runs every step of the approval at once.
    virtual ReclaimReceipt execute(const ReclaimApproval& approval, const ReclaimProgress& progress,
                                   platform::CancelFlag cancel = {}) = 0;
    // The receipt's results after trying to put its items back; empty for an unknown id.
    virtual std::vector<StepResult> undo(const std::string& receiptID) = 0;
    // Newest first.
    virtual std::vector<ReclaimReceipt> receipts() = 0;
    // Runs one batch (0-based). The default narrows the approval to the batch and executes it.
    virtual ReclaimReceipt executeBatch(const ReclaimApproval& approval, int64_t batchIndex,
                                        const ReclaimProgress& progress = {}, platform::CancelFlag cancel = {});
    virtual TrashSizeResult trashSize();
    virtual std::string trashFolderPath() const;

    // The confirmed batches, or the plan split by the approval's limit.
    std::vector<ReclaimBatch> planBatches(const ReclaimApproval& approval);
};

} // namespace orvel::reclaim
