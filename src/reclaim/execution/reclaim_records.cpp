/*
 * Gives the plan, batch and receipt values their totals and queries, turns them into JSON and
 * back, and supplies the default behaviour of the executor interface. The toJson functions and the
 * FromJson readers mirror each other: optional fields are left out when absent, and a case is an
 * object keyed by its name. The readers build a receipt from its results, steps, verdicts and
 * outcomes, and an error in a nested record passes up through them. The default executeBatch picks
 * a batch, narrows the approval to it and hands that to the executor's own execute.
 */
#include "reclaim/execution/reclaim_records.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "platform/saturating.h"
#include "platform/trash.h"
#include "platform/uuid.h"
#include "reclaim/execution/batch_planner.h"
#include "reclaim/scan/record_json.h"

namespace orvel::reclaim {

namespace {

using Json = nlohmann::json;
const RecordReader& kFields = kRecordFields;

const Json& object(const Json& record, const char* what) {
    return kFields.asObject(record, what);
}

// A decode that throws ends the whole list, so a caller never gets a list with the bad items left
// out.
template <class T, class Read>
std::vector<T> list(const Json& value, const char* key, Read decode) {
    std::vector<T> out;
    for (const auto& item : kFields.asList(value, key)) out.push_back(decode(item));
    return out;
}

// A case object: exactly one of the case names among its keys; other keys do not count.
std::pair<std::string, const Json*> caseOf(const Json& record, std::initializer_list<const char*> cases,
                                           const char* what) {
    object(record, what);
    std::string found;
    const Json* payload = nullptr;
    int count = 0;
    for (const char* name : cases) {
        auto it = record.find(name);
        if (it == record.end()) continue;
        ++count;
        found = name;
        // This points into record, so the returned pair may be used only while the caller's record
        // lives.
        payload = &*it;
    }
    // With the cases allowed and refused, a record holding both counts 2 and one holding neither
    // counts 0; both throw. One holding allowed and an unrelated key counts 1 and passes.
    if (count != 1) throw RecordDecodeError("Invalid number of keys found, expected one.");
    kFields.asObject(*payload, found.c_str());
    return {found, payload};
}

} // namespace

std::span<const platform::EnumName<ReclaimMode>> enumNames(ReclaimMode) {
    // These texts are the stored form of a mode, so a changed text would no longer match receipts
    // already in the journal.
    static constexpr platform::EnumName<ReclaimMode> names[] = {{ReclaimMode::recoverable, "recoverable"},
                                                                {ReclaimMode::permanent, "permanent"}};
    return names;
}

// The path is part of the id because one candidate can have several paths, each with its own step.
std::string PlanStep::id() const {
    return candidateID + "|" + path;
}

// Refused steps do not count: 5 bytes allowed and 3 refused give 5. The sum stops at the limit of
// int64_t instead of overflowing.
int64_t ReclaimPlan::allowedBytes() const {
    int64_t total = 0;
    for (const auto& step : steps)
        if (step.verdict.isAllowed()) total = platform::saturatingAdd(total, step.bytes);
    return total;
}

std::vector<PlanStep> ReclaimPlan::refused() const {
    std::vector<PlanStep> out;
    for (const auto& step : steps)
        if (!step.verdict.isAllowed()) out.push_back(step);
    return out;
}

// A refused step is left out even when it is not reversible, because it will not run.
bool ReclaimPlan::hasPermanent() const {
    return std::any_of(steps.begin(), steps.end(),
                       [](const PlanStep& step) { return step.verdict.isAllowed() && !step.reversible; });
}

std::string ReclaimBatch::id() const {
    return "batch-" + std::to_string(index);
}

// Counts steps whatever their verdict, unlike ReclaimPlan::allowedBytes, so a refused step put
// into a batch would add to its size.
int64_t ReclaimBatch::bytes() const {
    int64_t total = 0;
    for (const auto& step : steps) total = platform::saturatingAdd(total, step.bytes);
    return total;
}

// Steps without a risk are passed over, and the answer is empty when no step has one. The
// comparison follows the order in which ReclaimRisk declares its values, so reordering them
// changes the result.
std::optional<ReclaimRisk> ReclaimBatch::highestRisk() const {
    std::optional<ReclaimRisk> highest;
    for (const auto& step : steps)
        if (step.risk && (!highest || *step.risk > *highest)) highest = step.risk;
    return highest;
}

// Looks at reversible alone and not at the verdict, unlike the plan's method of the same name.
bool ReclaimBatch::hasPermanent() const {
    return std::any_of(steps.begin(), steps.end(), [](const PlanStep& step) { return !step.reversible; });
}

// The place may be missing. Such a step still counts as restorable in StepResult::hasRestorable,
// but trashURLs has nothing to list for it.
StepOutcome StepOutcome::trashed(std::optional<std::string> trashURL) {
    StepOutcome outcome;
    outcome.kind_ = Kind::trashed;
    outcome.trashURL_ = std::move(trashURL);
    return outcome;
}

StepOutcome StepOutcome::deleted() {
    StepOutcome outcome;
    outcome.kind_ = Kind::deleted;
    return outcome;
}

// The reason lands in text_, which toJson stores under the key _0 and outcomeFromJson requires
// again, for skipped and failed alike.
StepOutcome StepOutcome::skipped(std::string reason) {
    StepOutcome outcome;
    outcome.kind_ = Kind::skipped;
    outcome.text_ = std::move(reason);
    return outcome;
}

StepOutcome StepOutcome::failed(std::string reason) {
    StepOutcome outcome;
    outcome.kind_ = Kind::failed;
    outcome.text_ = std::move(reason);
    return outcome;
}

// When there are children, they alone decide, and the step's own outcome and restored flag are
// ignored. An unset flag counts as not restored: of two children, one restored and one unset, the
// second keeps the step restorable.
bool StepResult::hasRestorable() const {
    if (children && !children->empty())
        return std::any_of(children->begin(), children->end(),
                           [](const TrashedChild& child) { return child.restored != true; });
    // Reached with no children or an empty list, where the step was handled as a single item.
    return outcome.kind() == StepOutcome::Kind::trashed && restored != true;
}

// Restored flags are not looked at, so places of items already put back are listed too. As in
// hasRestorable, a non-empty list of children takes precedence over the step's own place.
std::vector<std::string> StepResult::trashURLs() const {
    std::vector<std::string> out;
    if (children && !children->empty()) {
        for (const auto& child : *children)
            if (!child.trash.empty()) out.push_back(child.trash);
        return out;
    }
    if (outcome.kind() == StepOutcome::Kind::trashed && outcome.trashURL() && !outcome.trashURL()->empty())
        out.push_back(*outcome.trashURL());
    return out;
}

bool ReclaimReceipt::hasRestorable() const {
    return std::any_of(results.begin(), results.end(), [](const StepResult& r) { return r.hasRestorable(); });
}

// Keeps the order of the results and does not remove duplicates.
std::vector<std::string> ReclaimReceipt::trashURLs() const {
    std::vector<std::string> out;
    for (const auto& result : results) {
        auto urls = result.trashURLs();
        out.insert(out.end(), urls.begin(), urls.end());
    }
    return out;
}

// JSON

Json toJson(const PlanVerdict& verdict) {
    // An allowed verdict becomes an empty object under allowed; a refused one becomes an object
    // under refused with the reason under _0. verdictFromJson expects these same shapes.
    if (verdict.isAllowed()) return Json{{"allowed", Json::object()}};
    return Json{{"refused", Json{{"_0", *verdict.refusal()}}}};
}

Json toJson(const PlanStep& step) {
    Json out{{"candidateID", step.candidateID},
             {"path", step.path},
             {"action", std::string(platform::rawValue(step.action))},
             {"bytes", step.bytes},
             {"reversible", step.reversible},
             {"verdict", toJson(step.verdict)}};
    // Absent values leave no key behind, which planStepFromJson reads back as absent.
    if (step.warning) out["warning"] = *step.warning;
    if (step.risk) out["risk"] = std::string(platform::rawValue(*step.risk));
    return out;
}

Json toJson(const StepOutcome& outcome) {
    switch (outcome.kind()) {
    case StepOutcome::Kind::trashed: {
        Json payload = Json::object();
        // Without a known place the payload stays an empty object, but it must still be written,
        // since caseOf requires an object under the case name.
        if (outcome.trashURL()) payload["trashURL"] = *outcome.trashURL();
        return Json{{"trashed", payload}};
    }
    case StepOutcome::Kind::deleted: return Json{{"deleted", Json::object()}};
    case StepOutcome::Kind::skipped: return Json{{"skipped", Json{{"_0", outcome.text()}}}};
    case StepOutcome::Kind::failed: return Json{{"failed", Json{{"_0", outcome.text()}}}};
    }
    // Reached only by a value outside the four kinds. The empty object has no case key, so
    // outcomeFromJson would refuse it.
    return Json::object();
}

Json toJson(const TrashedChild& child) {
    Json out{{"original", child.original}, {"trash", child.trash}};
    if (child.restored) out["restored"] = *child.restored;
    if (child.identity) out["identity"] = *child.identity;
    return out;
}

Json toJson(const StepResult& result) {
    Json out{{"step", toJson(result.step)}, {"outcome", toJson(result.outcome)}};
    if (result.restored) out["restored"] = *result.restored;
    // An empty list is written as an empty array, so it stays distinct from children that were
    // never set.
    if (result.children) {
        Json children = Json::array();
        for (const auto& child : *result.children) children.push_back(toJson(child));
        out["children"] = std::move(children);
    }
    if (result.identity) out["identity"] = *result.identity;
    return out;
}

Json toJson(const ReclaimReceipt& receipt) {
    Json results = Json::array();
    for (const auto& result : receipt.results) results.push_back(toJson(result));
    Json out{{"id", receipt.id},
             {"date", platform::isoSeconds(receipt.date)},
             {"results", std::move(results)},
             {"freeBefore", receipt.freeBefore},
             {"freeAfter", receipt.freeAfter},
             {"bytesFreedEstimate", receipt.bytesFreedEstimate},
             {"notes", receipt.notes}};
    // These five may be missing from a receipt, and receiptFromJson reads them as optional. The
    // fields above are required there, so they are always written.
    if (receipt.batchNumber) out["batchNumber"] = *receipt.batchNumber;
    if (receipt.batchCount) out["batchCount"] = *receipt.batchCount;
    if (receipt.mode) out["mode"] = std::string(platform::rawValue(*receipt.mode));
    if (receipt.bytesMoved) out["bytesMoved"] = *receipt.bytesMoved;
    if (receipt.runID) out["runID"] = *receipt.runID;
    return out;
}

Json toJson(const ReclaimBatch& batch) {
    Json steps = Json::array();
    for (const auto& step : batch.steps) steps.push_back(toJson(step));
    return Json{{"index", batch.index}, {"steps", std::move(steps)}, {"exceedsLimit", batch.exceedsLimit}};
}

// The content of the allowed payload is ignored, but a refusal without its reason text is an
// error.
PlanVerdict verdictFromJson(const Json& record) {
    auto [name, payload] = caseOf(record, {"allowed", "refused"}, "verdict");
    if (name == "allowed") return PlanVerdict::allowed();
    return PlanVerdict::refused(kFields.text(*payload, "_0"));
}

PlanStep planStepFromJson(const Json& record) {
    object(record, "step");
    PlanStep step;
    step.candidateID = kFields.text(record, "candidateID");
    step.path = kFields.text(record, "path");
    step.action = kFields.oneOf<ReclaimAction>(record, "action");
    step.bytes = kFields.integer<int64_t>(record, "bytes");
    // Required although PlanStep defaults it to true, so a record without it is rejected and not
    // taken for a step that can be undone.
    step.reversible = kFields.boolean(record, "reversible");
    step.verdict = verdictFromJson(kFields.member(record, "verdict"));
    step.warning = kFields.optionalText(record, "warning");
    step.risk = kFields.optionalCase<ReclaimRisk>(record, "risk");
    return step;
}

StepOutcome outcomeFromJson(const Json& record) {
    auto [name, payload] = caseOf(record, {"trashed", "deleted", "skipped", "failed"}, "outcome");
    if (name == "trashed") return StepOutcome::trashed(kFields.optionalText(*payload, "trashURL"));
    if (name == "deleted") return StepOutcome::deleted();
    if (name == "skipped") return StepOutcome::skipped(kFields.text(*payload, "_0"));
    // caseOf lets only the four names through, so failed is the one left here.
    return StepOutcome::failed(kFields.text(*payload, "_0"));
}

TrashedChild trashedChildFromJson(const Json& record) {
    object(record, "child");
    TrashedChild child;
    child.original = kFields.text(record, "original");
    child.trash = kFields.text(record, "trash");
    child.restored = kFields.optionalBool(record, "restored");
    child.identity = kFields.optionalText(record, "identity");
    return child;
}

StepResult stepResultFromJson(const Json& record) {
    object(record, "result");
    StepResult result;
    result.step = planStepFromJson(kFields.member(record, "step"));
    result.outcome = outcomeFromJson(kFields.member(record, "outcome"));
    result.restored = kFields.optionalBool(record, "restored");
    // Without this field children stays unset, and the step's own outcome decides what can be
    // restored.
    if (const Json* children = platform::presentField(record, "children"))
        result.children = list<TrashedChild>(*children, "children", trashedChildFromJson);
    result.identity = kFields.optionalText(record, "identity");
    return result;
}

// One bad result rejects the receipt, and through the journal's loadFrom that sets the whole file
// aside. A change to the required keys therefore affects all stored receipts.
ReclaimReceipt receiptFromJson(const Json& record) {
    object(record, "receipt");
    ReclaimReceipt receipt;
    receipt.id = kFields.text(record, "id");
    receipt.date = kFields.date(record, "date", kRecordDates);
    receipt.results = list<StepResult>(kFields.member(record, "results"), "results", stepResultFromJson);
    receipt.freeBefore = kFields.integer<int64_t>(record, "freeBefore");
    receipt.freeAfter = kFields.integer<int64_t>(record, "freeAfter");
    receipt.bytesFreedEstimate = kFields.integer<int64_t>(record, "bytesFreedEstimate");
    receipt.notes = kFields.texts(record, "notes");
    receipt.batchNumber = kFields.optionalInteger<int64_t>(record, "batchNumber");
    receipt.batchCount = kFields.optionalInteger<int64_t>(record, "batchCount");
    receipt.mode = kFields.optionalCase<ReclaimMode>(record, "mode");
    receipt.bytesMoved = kFields.optionalInteger<int64_t>(record, "bytesMoved");
    receipt.runID = kFields.optionalText(record, "runID");
    return receipt;
}

// The index is taken as stored and not compared with the batch's position in any list.
ReclaimBatch batchFromJson(const Json& record) {
    object(record, "batch");
    ReclaimBatch batch;
    batch.index = kFields.integer<int64_t>(record, "index");
    batch.steps = list<PlanStep>(kFields.member(record, "steps"), "steps", planStepFromJson);
    batch.exceedsLimit = kFields.boolean(record, "exceedsLimit");
    return batch;
}

// Interface defaults

std::vector<ReclaimBatch> ReclaimExecuting::planBatches(const ReclaimApproval& approval) {
    // Confirmed batches are used as they stand, even an empty list. plan re-reads the disk, so a
    // fresh split could put other steps under the index the user chose.
    if (approval.batches) return *approval.batches;
    return BatchPlanner::split(plan(approval), approval.batchMaxBytes);
}

// Narrows a copy of the approval to the paths and candidates of one batch, runs execute on it and
// marks the returned receipt with its place in the run.
ReclaimReceipt ReclaimExecuting::executeBatch(const ReclaimApproval& approval, int64_t batchIndex,
                                              const ReclaimProgress& progress, platform::CancelFlag cancel) {
    const auto batches = planBatches(approval);
    // With 3 batches the valid indexes are 0 to 2. Any other gives a receipt with a fresh id, a
    // note and no results, and execute is not called.
    if (batchIndex < 0 || batchIndex >= static_cast<int64_t>(batches.size())) {
        ReclaimReceipt receipt;
        receipt.id = platform::newUUID();
        receipt.date = std::chrono::system_clock::now();
        receipt.notes = {"No such batch. Nothing was changed."};
        return receipt;
    }
    const ReclaimBatch& batch = batches[static_cast<size_t>(batchIndex)];
    std::set<std::string> candidateIDs;
    std::set<std::string> paths;
    for (const auto& step : batch.steps) {
        candidateIDs.insert(step.candidateID);
        paths.insert(step.path);
    }
    ReclaimApproval narrowed = approval;
    narrowed.approvedPaths.clear();
    // Only paths in both the approval and the batch are kept, so a batch cannot add a path the
    // user did not approve.
    for (const auto& path : approval.approvedPaths)
        if (paths.count(path)) narrowed.approvedPaths.insert(path);
    narrowed.candidates.clear();
    for (const auto& candidate : approval.candidates) {
        // A step whose id matches no candidate, such as one marked (none), adds no candidate here,
        // but its path stays in approvedPaths if it was approved.
        if (!candidateIDs.count(candidate.id)) continue;
        ReclaimCandidate copy = candidate;
        copy.paths.clear();
        // Cuts the copy down to the batch and keeps the order: a candidate with /a, /b and /c, of
        // which the batch has /a and /c, goes on with /a and /c.
        for (const auto& path : candidate.paths)
            if (paths.count(path)) copy.paths.push_back(path);
        narrowed.candidates.push_back(std::move(copy));
    }
    // The default progress is an empty function, and calling one throws, so execute gets a
    // function that does nothing instead.
    ReclaimReceipt receipt = execute(
        narrowed, progress ? progress : [](const std::string&) {}, std::move(cancel));
    // Set after execute has returned, so these marks go on the returned receipt. The number is
    // 1-based: index 0 of 3 batches becomes 1 of 3.
    receipt.batchNumber = batchIndex + 1;
    receipt.batchCount = static_cast<int64_t>(batches.size());
    receipt.mode = approval.mode;
    receipt.runID = approval.runID;
    return receipt;
}

// For executors that do not override it: both figures stay unset and only the explanation is
// filled, so unknown is not mistaken for an empty Trash.
TrashSizeResult ReclaimExecuting::trashSize() {
    return TrashSizeResult{std::nullopt, std::nullopt, std::string("This executor cannot read the Trash.")};
}

std::string ReclaimExecuting::trashFolderPath() const {
    return platform::Trash().homeFilesFolder();
}

} // namespace orvel::reclaim
