/*
 * Pins the JSON form of receipts and batches, the values derived from steps and results, and the
 * way a plan is cut into batches. Small builders make steps and receipts in memory, so nothing
 * here touches the disk. The decoding cases each damage one valid receipt, and the planner cases
 * compare only byte sizes and flags. The last test drives the batch methods that the executor
 * interface supplies itself, through a stub that records the approval it is given.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "reclaim/execution/batch_planner.h"
#include "reclaim/execution/reclaim_records.h"

using namespace orvel::reclaim;
using nlohmann::json;

namespace {

// The verdict is left at its default, so a step counts as allowed until a test refuses it.
PlanStep step(std::string candidate, std::string path, int64_t bytes, std::optional<ReclaimRisk> risk,
              ReclaimAction action = ReclaimAction::moveToTrash, bool reversible = true) {
    PlanStep s;
    s.candidateID = std::move(candidate);
    s.path = std::move(path);
    s.action = action;
    s.bytes = bytes;
    s.reversible = reversible;
    s.risk = risk;
    return s;
}

ReclaimReceipt receiptOf(std::vector<StepResult> results) {
    ReclaimReceipt r;
    r.id = "A";
    r.date = *orvel::platform::parseIso("2026-03-01T10:00:00Z");
    r.results = std::move(results);
    return r;
}

// Reduces each batch to the byte sizes of its steps, in order. Cases therefore give their steps
// sizes that tell them apart where the order matters.
std::vector<std::vector<int64_t>> sizes(const std::vector<ReclaimBatch>& batches) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& b : batches) {
        out.emplace_back();
        for (const auto& s : b.steps) out.back().push_back(s.bytes);
    }
    return out;
}

} // namespace

TEST(ReclaimRecords, ReceiptRoundTripsWithExactKeys) {
    // Has neither a risk nor an allowed verdict, so one step covers both the missing field and the
    // refusal that carries a text.
    PlanStep refused = step("c1", "/tmp/x", 0, std::nullopt, ReclaimAction::reportOnly);
    refused.verdict = PlanVerdict::refused("You did not approve this path");
    EXPECT_EQ(refused.id(), "c1|/tmp/x");
    StepResult trashed{step("c2", "/h/a", 5, ReclaimRisk::safe), StepOutcome::trashed(), std::nullopt, std::nullopt,
                       "1:2"};
    // One child has every field set; the other has an empty Trash path and no optional values. The
    // pair shows which fields disappear from the JSON and which stay.
    StepResult children{step("c3", "/h/c", 9, ReclaimRisk::review, ReclaimAction::deleteCacheContents),
                        StepOutcome::failed("Moved 1 of 2"),
                        true,
                        std::vector<TrashedChild>{{"/h/c/a", "/t/a", true, "3:4"}, {"/h/c/b", "", {}, {}}},
                        {}};
    ReclaimReceipt receipt =
        receiptOf({{refused, StepOutcome::skipped("You did not approve this path"), {}, {}, {}}, trashed, children});
    json written = toJson(receipt);
    // Counted while batchNumber, batchCount, mode, bytesMoved and runID are unset. A new key that
    // is written unconditionally breaks this number.
    EXPECT_EQ(written.size(), 7u) << written.dump();
    EXPECT_EQ(written["date"], "2026-03-01T10:00:00Z");
    EXPECT_EQ(written["results"][0]["step"]["verdict"],
              json::parse(R"({"refused":{"_0":"You did not approve this path"}})"));
    // A risk that is not set leaves no key behind, not even a null.
    EXPECT_FALSE(written["results"][0]["step"].contains("risk"));
    EXPECT_EQ(written["results"][1]["outcome"], json::parse(R"({"trashed":{}})"));
    // The empty Trash path is still written, because it is a plain string; the two unset optionals
    // of this child are not.
    EXPECT_EQ(written["results"][2]["children"][1], json::parse(R"({"original":"/h/c/b","trash":""})"));

    ReclaimReceipt back = receiptFromJson(written);
    EXPECT_EQ(back.results, receipt.results);
    // Keys that were absent must come back as unset, not as zero or an empty text.
    EXPECT_FALSE(back.batchNumber || back.batchCount || back.mode || back.bytesMoved || back.runID);
    receipt.batchNumber = 1;
    receipt.batchCount = 2;
    receipt.mode = ReclaimMode::permanent;
    receipt.bytesMoved = 7;
    receipt.runID = "R";
    json full = toJson(receipt);
    EXPECT_EQ(full["mode"], "permanent");
    back = receiptFromJson(full);
    EXPECT_EQ(back.mode, ReclaimMode::permanent);
    EXPECT_EQ(back.batchCount, 2);
    EXPECT_EQ(back.runID, "R");
}

TEST(ReclaimRecords, DecodingFailures) {
    // A valid document to start from, so a case fails to decode because of its own change alone.
    const json good = toJson(receiptOf({{step("c", "/p", 1, ReclaimRisk::safe), StepOutcome::deleted(), {}, {}, {}}}));
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        const char* message; // empty: any decode error
    };
    // An outcome or verdict is an object with exactly one known case key: both "skipped" and
    // "failed" is an error, and so is only "other". Names match by exact letter case, so
    // "Permanent" is no mode although "permanent" is one. Dates with fractions of a second are
    // refused too.
    const std::vector<Case> cases = {
        {"notes missing", [](json& j) { j.erase("notes"); }, ""},
        {"fractional date", [](json& j) { j["date"] = "2026-03-01T10:00:00.5Z"; }, ""},
        {"two case keys",
         [](json& j) { j["results"][0]["outcome"] = json::parse(R"({"skipped":{"_0":"a"},"failed":{"_0":"b"}})"); },
         "Invalid number of keys found, expected one."},
        {"no case key", [](json& j) { j["results"][0]["outcome"] = json::parse(R"({"other":{}})"); },
         "Invalid number of keys found, expected one."},
        {"skipped without _0", [](json& j) { j["results"][0]["outcome"] = json::parse(R"({"skipped":{}})"); }, ""},
        {"unknown action", [](json& j) { j["results"][0]["step"]["action"] = "shred"; }, ""},
        {"unknown mode", [](json& j) { j["mode"] = "Permanent"; }, ""},
        {"bytes as text", [](json& j) { j["freeBefore"] = "1"; }, ""},
        {"verdict with both",
         [](json& j) { j["results"][0]["step"]["verdict"] = json::parse(R"({"allowed":{},"refused":{"_0":"x"}})"); },
         "Invalid number of keys found, expected one."},
    };
    for (const auto& c : cases) {
        // Works on a copy, so damage from one case does not carry over into the next.
        json bad = good;
        c.change(bad);
        // Only RecordDecodeError is caught. An exception of another type, such as one from the
        // JSON library, leaves the loop and fails the test.
        try {
            receiptFromJson(bad);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const RecordDecodeError& error) {
            if (*c.message) {
                EXPECT_STREQ(error.what(), c.message) << c.name;
            }
        }
    }
    // Unknown keys are tolerated next to one known case key: "skipped" decides the outcome and
    // "note" is ignored.
    json extra = good;
    extra["results"][0]["outcome"] = json::parse(R"({"skipped":{"_0":"a"},"note":1})");
    extra["results"][0]["mode"] = nullptr;
    // An explicit null for an optional field reads the same as a missing key.
    extra["runID"] = nullptr;
    ReclaimReceipt read = receiptFromJson(extra);
    EXPECT_EQ(read.results[0].outcome, StepOutcome::skipped("a"));
    EXPECT_FALSE(read.runID);
}

TEST(ReclaimRecords, DerivedValues) {
    // Trashed, but with no record of where it landed. It still counts as restorable, while there
    // is no path to list.
    StepResult noUrl{step("c", "/p", 1, {}), StepOutcome::trashed(), {}, {}, {}};
    EXPECT_TRUE(noUrl.hasRestorable());
    EXPECT_TRUE(noUrl.trashURLs().empty());
    // False means a restore that did not succeed, so the item stays restorable; only true ends
    // that.
    noUrl.restored = false;
    EXPECT_TRUE(noUrl.hasRestorable());
    noUrl.restored = true;
    EXPECT_FALSE(noUrl.hasRestorable());

    // An empty list of children is treated like no list: the step's own outcome and its path /t/p
    // decide.
    StepResult emptyChildren{step("c", "/p", 1, {}), StepOutcome::trashed("/t/p"), {}, std::vector<TrashedChild>{}, {}};
    EXPECT_TRUE(emptyChildren.hasRestorable());
    EXPECT_EQ(emptyChildren.trashURLs(), std::vector<std::string>{"/t/p"});

    // With children present they decide instead. Both are restored, so nothing is left to restore
    // even though the step's own flag is unset. Their Trash paths are still listed.
    StepResult allBack{step("c", "/p", 1, {}),
                       StepOutcome::trashed(),
                       {},
                       std::vector<TrashedChild>{{"/p/a", "/t/a", true, {}}, {"/p/b", "/t/b", true, {}}},
                       {}};
    EXPECT_FALSE(allBack.hasRestorable());
    EXPECT_EQ(allBack.trashURLs(), (std::vector<std::string>{"/t/a", "/t/b"}));
    EXPECT_FALSE(StepResult({step("c", "/p", 1, {}), StepOutcome::deleted(), {}, {}, {}}).hasRestorable());

    ReclaimPlan plan;
    // A refused step will not run, so it must not make the plan count as permanent, whatever its
    // action.
    PlanStep permanentRefused = step("c", "/q", 0, {}, ReclaimAction::deleteCacheContents, false);
    permanentRefused.verdict = PlanVerdict::refused("no");
    plan.steps = {permanentRefused};
    EXPECT_FALSE(plan.hasPermanent());
    EXPECT_EQ(plan.allowedBytes(), 0);
    EXPECT_EQ(plan.refused().size(), 1u);
    // The same kind of step, but allowed: it alone turns hasPermanent on and brings allowedBytes
    // from 0 to 4.
    plan.steps.push_back(step("d", "/r", 4, {}, ReclaimAction::deleteCacheContents, false));
    EXPECT_TRUE(plan.hasPermanent());
    EXPECT_EQ(plan.allowedBytes(), 4);
    EXPECT_EQ(orvel::platform::fromRaw<ReclaimMode>("recoverable"), ReclaimMode::recoverable);
    EXPECT_FALSE(orvel::platform::fromRaw<ReclaimMode>("Recoverable"));
}

TEST(BatchPlanner, Splits) {
    using R = ReclaimRisk;
    struct Case {
        const char* name;
        std::vector<PlanStep> steps;
        // The most bytes a batch may hold. A total equal to it still fits; anything below 1 works
        // as 1.
        int64_t limit;
        std::vector<std::vector<int64_t>> batches;
        // The expected exceedsLimit of each batch, true only where a single step is larger than
        // the limit by itself.
        std::vector<bool> flagged;
    };
    // Used in the first case, where this refusal and three actions that are never batched leave no
    // batches at all.
    PlanStep refused = step("r", "/r", 1, R::safe);
    refused.verdict = PlanVerdict::refused("x");
    // Steps go by risk first, safe before review before careful, with no risk last, and by size,
    // largest first, within a risk. So a review step of 3 bytes comes after a safe one of 12.
    // Steps sharing candidate and path are kept once, the first winning: a|/a with 1 byte stays,
    // a|/a with 2 is dropped, and b|/a is a step of its own.
    const std::vector<Case> cases = {
        {"nothing batchable",
         {refused, step("t", "/t", 1, R::safe, ReclaimAction::emptyTrash),
          step("s", "/s", 1, R::safe, ReclaimAction::systemCommand),
          step("o", "/o", 1, R::safe, ReclaimAction::reportOnly)},
         10,
         {},
         {}},
        {"greedy",
         {step("a", "/a", 4, R::safe), step("b", "/b", 6, R::safe), step("c", "/c", 5, R::safe)},
         10,
         {{6}, {5, 4}},
         {false, false}},
        {"small safe then big review",
         {step("a", "/a", 3, R::safe), step("b", "/b", 12, R::review)},
         10,
         {{3}, {12}},
         {false, true}},
        {"big safe then small review",
         {step("a", "/a", 3, R::review), step("b", "/b", 12, R::safe)},
         10,
         {{12}, {3}},
         {true, false}},
        {"exactly the limit first",
         {step("a", "/a", 10, R::safe), step("b", "/b", 1, R::safe)},
         10,
         {{10}, {1}},
         {false, false}},
        {"exactly the limit after",
         {step("a", "/a", 10, R::review), step("b", "/b", 1, R::safe)},
         10,
         {{1}, {10}},
         {false, false}},
        {"limit below one",
         {step("a", "/a", 2, R::safe), step("b", "/b", 1, R::safe), step("c", "/c", 0, R::safe)},
         0,
         {{2}, {1, 0}},
         {true, false}},
        {"duplicate key kept once, same path twice",
         {step("a", "/a", 1, R::safe), step("a", "/a", 2, R::safe), step("b", "/a", 1, R::safe)},
         10,
         {{1, 1}},
         {false}},
        {"no risk after careful",
         {step("a", "/a", 9, std::nullopt), step("b", "/b", 1, R::careful)},
         5,
         {{1}, {9}},
         {false, true}},
    };
    for (const auto& c : cases) {
        ReclaimPlan plan{c.steps};
        // For "greedy" with limit 10 the sizes are taken as 6, 5, 4. 6 + 5 = 11 is too much, so 5
        // opens a second batch, and 5 + 4 = 9 fits there. With limit 0, worked as 1, the step of 2
        // stands alone and is flagged, then 1 + 0 = 1 fits.
        auto batches = BatchPlanner::split(plan, c.limit);
        EXPECT_EQ(sizes(batches), c.batches) << c.name;
        // Bounded by both lists: a wrong number of batches has already failed above and must not
        // lead to an index out of range here.
        for (size_t i = 0; i < batches.size() && i < c.flagged.size(); ++i) {
            EXPECT_EQ(batches[i].exceedsLimit, c.flagged[i]) << c.name << " " << i;
            EXPECT_EQ(batches[i].index, int64_t(i));
            EXPECT_EQ(batches[i].id(), "batch-" + std::to_string(i));
        }
    }
}

TEST(BatchPlanner, OrdersTiesAndDerivesBatchFacts) {
    // Equal risk and size: candidate id, then path, after NFC ("e" + U+0301 is "é").
    ReclaimPlan plan{{step("b", "/a", 1, ReclaimRisk::safe), step("a", "/z", 1, ReclaimRisk::safe),
                      step("a", "/e\xCC\x81", 1, ReclaimRisk::safe), step("a", "/f", 1, ReclaimRisk::safe)}};
    auto batches = BatchPlanner::split(plan, 100);
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::string> order;
    for (const auto& s : batches[0].steps) order.push_back(s.candidateID + s.path);
    // Normalised, "é" is one character that sorts after "z"; compared as written, its leading "e"
    // would put it before "/f". The step keeps its path in the original bytes. b/a comes last
    // because the candidate id is compared before the path.
    EXPECT_EQ(order, (std::vector<std::string>{"a/f", "a/z", "a/e\xCC\x81", "b/a"}));

    // Without a risk on any step the highest risk is unset, not the lowest one.
    ReclaimBatch none{0, {step("a", "/a", 1, std::nullopt), step("b", "/b", 2, std::nullopt)}, false};
    EXPECT_FALSE(none.highestRisk());
    EXPECT_EQ(none.bytes(), 3);
    EXPECT_EQ(none.itemCount(), 2);
    EXPECT_FALSE(none.hasPermanent());
    // The highest risk is in the middle, so taking it from the first or last step would give the
    // wrong answer. The one irreversible step makes the whole batch permanent.
    ReclaimBatch mixed{1,
                       {step("a", "/a", 1, ReclaimRisk::safe), step("b", "/b", 1, ReclaimRisk::careful),
                        step("c", "/c", 1, ReclaimRisk::safe, ReclaimAction::deleteCacheContents, false)},
                       false};
    EXPECT_EQ(mixed.highestRisk(), ReclaimRisk::careful);
    EXPECT_TRUE(mixed.hasPermanent());
    // Batches are indexed from 0 but shown from 1, so index 1 is number 2.
    EXPECT_EQ(mixed.number(), 2);
    EXPECT_EQ(batchFromJson(toJson(mixed)), mixed);
    // Decimal gigabytes: the smallest choice is 2 × 10^9 bytes, not 2 × 2^30.
    EXPECT_EQ(BatchPlanner::sizeOptions(),
              (std::vector<int64_t>{2'000'000'000, 5'000'000'000, 10'000'000'000, 25'000'000'000}));
}

namespace {

// Records what the interface's own batch run hands to execute.
class RecordingExecutor : public ReclaimExecuting {
public:
    // Returned by plan() for whatever approval comes in; planBatches builds its batches from it.
    ReclaimPlan planned;
    // Optional, so a test can tell that execute was not called at all. It has to be reset between
    // runs.
    std::optional<ReclaimApproval> executed;
    ReclaimPlan plan(const ReclaimApproval&) override { return planned; }
    ReclaimReceipt execute(const ReclaimApproval& approval, const ReclaimProgress&,
                           orvel::platform::CancelFlag) override {
        executed = approval;
        ReclaimReceipt r;
        // Values a default receipt would not have: 3 must survive into the batch receipt, and 9
        // must not turn up when no batch was run.
        r.bytesMoved = 3;
        r.freeBefore = 9;
        return r;
    }
    std::vector<StepResult> undo(const std::string&) override { return {}; }
    std::vector<ReclaimReceipt> receipts() override { return {}; }
};

ReclaimCandidate candidate(std::string id, std::vector<std::string> paths) {
    ReclaimCandidate c;
    c.id = std::move(id);
    c.paths = std::move(paths);
    c.action = ReclaimAction::moveToTrash;
    return c;
}

} // namespace

TEST(ReclaimRecords, InterfaceBatchRunNarrowsTheApproval) {
    RecordingExecutor executor;
    ReclaimApproval approval;
    // Batch 0 covers only /h/b. The candidate "c" must therefore lose two of its three paths, and
    // "d", which belongs to batch 1, must be left out completely. The approved paths shrink to
    // match.
    approval.candidates = {candidate("c", {"/h/a", "/h/b", "/h/c"}), candidate("d", {"/h/d"})};
    approval.approvedPaths = {"/h/a", "/h/b", "/h/c", "/h/d"};
    approval.runID = "RUN";
    approval.mode = ReclaimMode::permanent;
    approval.batches = std::vector<ReclaimBatch>{{0, {step("c", "/h/b", 5, ReclaimRisk::safe)}, false},
                                                 {1, {step("d", "/h/d", 5, ReclaimRisk::safe)}, false}};
    ReclaimReceipt receipt = executor.executeBatch(approval, 0);
    ASSERT_TRUE(executor.executed);
    ASSERT_EQ(executor.executed->candidates.size(), 1u);
    EXPECT_EQ(executor.executed->candidates[0].paths, std::vector<std::string>{"/h/b"});
    EXPECT_EQ(executor.executed->approvedPaths, std::set<std::string>{"/h/b"});
    // The stub leaves these fields unset, so the batch run must have filled them in: index 0
    // becomes number 1 of 2, while mode and runID come from the approval.
    EXPECT_EQ(receipt.batchNumber, 1);
    EXPECT_EQ(receipt.batchCount, 2);
    EXPECT_EQ(receipt.mode, ReclaimMode::permanent);
    EXPECT_EQ(receipt.runID, "RUN");
    EXPECT_EQ(receipt.bytesMoved, 3);

    // The nearest indexes outside the valid 0 and 1, one on each side. Neither may reach execute,
    // and the receipt says so in a note.
    for (int64_t index : {int64_t{-1}, int64_t{2}}) {
        executor.executed.reset();
        ReclaimReceipt none = executor.executeBatch(approval, index);
        EXPECT_FALSE(executor.executed);
        EXPECT_EQ(none.notes, std::vector<std::string>{"No such batch. Nothing was changed."});
        EXPECT_EQ(none.freeBefore, 0);
        EXPECT_FALSE(none.batchNumber);
    }
    // A list that is set but empty is a split already made and is kept as it is. Only an unset
    // list makes planBatches split the plan, here into one batch for the one planned step.
    approval.batches = std::vector<ReclaimBatch>{};
    executor.planned.steps = {step("c", "/h/a", 1, ReclaimRisk::safe)};
    EXPECT_TRUE(executor.planBatches(approval).empty());
    approval.batches.reset();
    EXPECT_EQ(executor.planBatches(approval).size(), 1u);
    // The interface's own answer, for executors that do not provide a Trash size.
    EXPECT_EQ(executor.trashSize().explanation, "This executor cannot read the Trash.");
}
