/*
 * Lets a page test drive the model through scans, plans, runs and undos whose outcomes it has
 * chosen. A test writes a report first and then makes the model, which creates the scheduler if
 * there is none yet. Work started by the model reaches FakeExecutor: execute plans again, its
 * receipts fill a journal, undo marks that journal and receipts() reads it back newest first. The
 * executor takes one mutex around journal and approvals, and passes each Hold before taking it, so
 * a held call does not block the others.
 */
#pragma once
// The Free up space page's tests: a scheduler over a report file written by
// the test (scans find what `found` holds), a counting disk provider, and a
// scripted executor whose calls can be held until the test releases them.
#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/services/reclaim_scheduler.h"
#include "platform/calendar.h"
#include "reclaim/scan/reclaim_engine.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::test {

using reclaim::ReclaimAction;
using reclaim::ReclaimCandidate;
using reclaim::ReclaimRisk;

// The texts are built from id before it is moved into the candidate, so that move has to stay
// below them. Without paths the candidate gets one of its own: candidate("a", 5) covers /home/u/a.
inline ReclaimCandidate candidate(std::string id, int64_t bytes, ReclaimRisk risk = ReclaimRisk::safe,
                                  ReclaimAction action = ReclaimAction::moveToTrash,
                                  std::vector<std::string> paths = {}) {
    ReclaimCandidate c;
    c.title = "Title " + id;
    c.summary = "Summary of " + id;
    c.consequence = "Consequence of " + id;
    c.paths = paths.empty() ? std::vector<std::string>{"/home/u/" + id} : std::move(paths);
    c.id = std::move(id);
    c.bytes = bytes;
    c.risk = risk;
    c.action = action;
    return c;
}

// A gate the executor's calls wait at while it is shut.
class Hold {
public:
    void shut() {
        std::lock_guard lock(m_);
        open_ = false;
    }
    // The flag changes under the lock, so a call that has just found the gate shut cannot miss the
    // wake-up. notify_all then releases all held calls, not just one.
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Also leaves once the flag is cancelled.
    void pass(const platform::CancelFlag& flag = {}) {
        std::unique_lock lock(m_);
        // Raised and lowered under the same lock, so a call that finds the gate open never shows
        // in waiting(); a count above zero means calls are really held.
        waiting_++;
        const auto until = std::chrono::steady_clock::now() + kWaitLimit;
        // Cancelling a flag does not notify the condition variable, so a cancellable wait polls
        // every 5 ms while other calls sleep until open() or the deadline. After kWaitLimit a call
        // goes on even if the gate is still shut, so a failing test does not hang here.
        while (!open_ && !flag.isCancelled() && std::chrono::steady_clock::now() < until)
            cv_.wait_for(lock, flag.canBeCancelled() ? std::chrono::milliseconds(5) : kWaitLimit);
        waiting_--;
    }
    int waiting() {
        std::lock_guard lock(m_);
        return waiting_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
    int waiting_ = 0;
};

// Scans report `lines` as progress, then find whatever `found` holds when the
// scan runs, after passing `gate`.
class ListDetector : public reclaim::ReclaimDetector {
public:
    std::string id() const override { return "test.list"; }
    std::string title() const override { return "List"; }
    // The gate comes before the lock, so a test can hold a scan that has already reported its
    // progress and still replace found. The result is copied while the lock is held.
    reclaim::DetectorResult scan(const reclaim::ReclaimContext&, const reclaim::ProgressFn& progress) const override {
        for (const auto& line : lines) progress(line);
        gate.pass();
        std::lock_guard lock(mutex);
        return found;
    }
    mutable Hold gate;
    mutable std::mutex mutex;
    reclaim::DetectorResult found;
    std::vector<std::string> lines;
};

// Plans one allowed step per approved path of each candidate (the Trash
// step only with permanent removal allowed); runs trash every step; undo puts
// every step back. Each part can be replaced.
class FakeExecutor : public reclaim::ReclaimExecuting {
public:
    // These functions, like refuseFn, are called with mutex held, so they must not lock it or call
    // executor methods that do.
    std::function<reclaim::ReclaimPlan(const reclaim::ReclaimApproval&)> planFn;
    std::function<reclaim::StepResult(const reclaim::PlanStep&)> outcomeFn;
    // A refusal for a planned step, as a changed disk or the path guard gives.
    std::function<std::optional<std::string>(const reclaim::PlanStep&)> refuseFn;
    Hold planHold, runHold, undoHold, trashHold;
    // Counted after the matching hold has been passed, so a held call does not show here yet. A
    // run also raises plans, because execute goes through plan.
    std::atomic<int> plans{0}, runs{0}, trashSizes{0};
    std::vector<reclaim::ReclaimApproval> approvals; // every approval planned or run, in order
    std::map<std::string, int64_t> pathBytes;        // else a candidate's bytes shared by its paths
    std::vector<reclaim::ReclaimReceipt> journal;    // oldest first
    std::vector<std::string> runNotes;               // the notes of every receipt
    reclaim::TrashSizeResult trash{int64_t{0}, int64_t{0}, std::nullopt};
    std::string trashPath = "/home/u/.local/share/Trash/files";
    std::mutex mutex;

    reclaim::ReclaimPlan plan(const reclaim::ReclaimApproval& approval) override {
        planHold.pass();
        ++plans;
        std::lock_guard lock(mutex);
        approvals.push_back(approval);
        if (planFn) return planFn(approval);
        reclaim::ReclaimPlan plan;
        for (const auto& c : approval.candidates)
            for (const auto& path : c.paths) {
                if (!approval.approvedPaths.contains(path)) continue;
                reclaim::PlanStep step;
                step.candidateID = c.id;
                step.path = path;
                step.action = c.action;
                // A path without its own entry gets an even share: 16 GB over two paths gives 8 GB
                // each, and integer division drops a remainder. The divisor cannot be zero, as
                // this loop runs once per path.
                step.bytes =
                    pathBytes.contains(path) ? pathBytes[path] : c.bytes / static_cast<int64_t>(c.paths.size());
                step.risk = c.risk;
                // Emptying the Trash cannot be undone whatever the mode. Clearing a cache counts
                // as reversible until the approval asks for permanent mode.
                step.reversible =
                    c.action != ReclaimAction::emptyTrash && !(c.action == ReclaimAction::deleteCacheContents &&
                                                               approval.mode == reclaim::ReclaimMode::permanent);
                if (c.action == ReclaimAction::emptyTrash && !approval.allowPermanent)
                    step.verdict = reclaim::PlanVerdict::refused("Permanent removal was not approved");
                // Checked last, so a test's refusal replaces the one given above for the Trash
                // step.
                if (refuseFn)
                    if (auto reason = refuseFn(step)) step.verdict = reclaim::PlanVerdict::refused(*reason);
                plan.steps.push_back(step);
            }
        return plan;
    }

    reclaim::ReclaimReceipt execute(const reclaim::ReclaimApproval& approval, const reclaim::ReclaimProgress& progress,
                                    platform::CancelFlag) override {
        runHold.pass();
        ++runs;
        // Must come before the lock below, because plan takes the same mutex, which is not
        // recursive. It also means that a run waits at planHold and records its approval.
        auto steps = plan(approval).steps;
        reclaim::ReclaimReceipt receipt;
        std::lock_guard lock(mutex);
        // Id and date both follow the journal's length: with two receipts already there, the new
        // one is receipt-3, dated 10:00:02.
        receipt.id = "receipt-" + std::to_string(journal.size() + 1);
        receipt.date = platform::fromLocal(2026, 6, 1, 10, 0, static_cast<int>(journal.size()));
        receipt.runID = approval.runID;
        int64_t moved = 0;
        for (const auto& step : steps) {
            if (!step.verdict.isAllowed()) continue;
            if (progress) progress("Moving " + step.path + "…");
            reclaim::StepResult result;
            if (outcomeFn) {
                result = outcomeFn(step);
            } else {
                result.step = step;
                result.outcome = step.action == ReclaimAction::emptyTrash
                                     ? reclaim::StepOutcome::deleted()
                                     : reclaim::StepOutcome::trashed("t" + step.path);
            }
            // A deleted or skipped step stays in the results but adds nothing to bytesMoved.
            if (result.outcome.kind() == reclaim::StepOutcome::Kind::trashed) moved += step.bytes;
            receipt.results.push_back(result);
        }
        receipt.bytesMoved = moved;
        receipt.notes = runNotes;
        journal.push_back(receipt);
        return receipt;
    }

    // The returned rows have a skipped outcome even for what was put back, so restored is what
    // tells success apart. The journal's own result keeps its trashed outcome and only gains the
    // mark, which makes a second undo answer "Already restored". An unknown id gives an empty
    // list.
    std::vector<reclaim::StepResult> undo(const std::string& receiptID) override {
        undoHold.pass();
        std::lock_guard lock(mutex);
        // As the executor answers: the journal marks what came back; the results say it.
        for (auto& r : journal)
            if (r.id == receiptID) {
                std::vector<reclaim::StepResult> results;
                for (auto& result : r.results) {
                    reclaim::StepResult out;
                    out.step = result.step;
                    if (result.outcome.kind() != reclaim::StepOutcome::Kind::trashed) {
                        out.outcome = reclaim::StepOutcome::skipped("Nothing was removed by this step");
                    } else if (result.restored == true) {
                        out.outcome = reclaim::StepOutcome::skipped("Already restored");
                        out.restored = true;
                    } else {
                        result.restored = true;
                        out.outcome = reclaim::StepOutcome::skipped("Restored to " + result.step.path);
                        out.restored = true;
                    }
                    results.push_back(out);
                }
                return results;
            }
        return {};
    }

    std::vector<reclaim::ReclaimReceipt> receipts() override {
        std::lock_guard lock(mutex);
        return {journal.rbegin(), journal.rend()};
    }

    reclaim::TrashSizeResult trashSize() override {
        trashHold.pass();
        ++trashSizes;
        std::lock_guard lock(mutex);
        return trash;
    }

    std::string trashFolderPath() const override { return trashPath; }
};

// Grants authorization until a test clears grant, and drops the notifications posted to it.
class GrantingNotifier : public reclaim::ReclaimNotifying {
public:
    std::atomic<bool> grant{true};
    bool requestAuthorization() override { return grant; }
    void post(const std::string&, const std::string&, const std::string&) override {}
};

// The order of the members matters: home comes before the paths built from it, and scheduler comes
// last so that it is destroyed first, while the objects its callbacks read still exist. Those
// callbacks hold this, so a fixture has to stay where it was built.
class ReclaimFixture {
public:
    std::shared_ptr<GrantingNotifier> notifier = std::make_shared<GrantingNotifier>();
    TempHome home;
    std::string settingsPath = home.supportFolder() + "/orvel-reclaim-settings.json";
    std::string reportPath = home.supportFolder() + "/orvel-reclaim-report.json";
    std::shared_ptr<ListDetector> detector = std::make_shared<ListDetector>();
    std::shared_ptr<FakeExecutor> executor = std::make_shared<FakeExecutor>();
    std::optional<reclaim::DiskSpace> disk = reclaim::DiskSpace{50'000'000'000, 40'000'000'000, 500'000'000'000};
    reclaim::TimePoint now = platform::fromLocal(2026, 6, 1, 10, 0, 0);
    std::atomic<int> diskReads{0};
    std::unique_ptr<app::ReclaimScheduler> scheduler;

    // Writes the report the scheduler loads at creation.
    void writeReport(const std::vector<ReclaimCandidate>& candidates, std::vector<std::string> denied = {}) {
        reclaim::ReclaimReport report;
        // Taken from the fixture's clock, so a test that needs another scan time has to set now
        // before calling this.
        report.scannedAt = now;
        report.candidates = candidates;
        report.denied = std::move(denied);
        std::filesystem::create_directories(home.supportFolder());
        std::ofstream(reportPath) << reclaim::toJson(report).dump();
    }

    // Destroys an earlier scheduler, so do not call it while a model made from that one is in use.
    // The callbacks read the disk figures and the clock when they run, so a test can change both
    // afterwards.
    app::ReclaimScheduler& makeScheduler() {
        scheduler = std::make_unique<app::ReclaimScheduler>(
            settingsPath, reportPath, [this] { return reclaim::DetectorList{detector}; }, notifier,
            [this] {
                ++diskReads;
                return disk;
            },
            [this] { return now; });
        return *scheduler;
    }

    std::unique_ptr<app::ReclaimModel> makeModel(app::ReclaimModel::Measure measure = {}) {
        if (!scheduler) makeScheduler();
        return std::make_unique<app::ReclaimModel>(
            *scheduler, executor, nullptr, [this] { return now; }, std::move(measure));
    }

    // A scan that finds `found`, an hour later than the last.
    void scan(std::vector<ReclaimCandidate> found) {
        {
            // The lock ends with this block, because the detector takes the same mutex during the
            // scan that is waited for below.
            std::lock_guard lock(detector->mutex);
            detector->found.candidates = std::move(found);
        }
        // Moved before the scan starts, so the new report gets a later scannedAt than the last:
        // 10:00 becomes 11:00.
        now += std::chrono::hours(1);
        bool done = false;
        scheduler->scan(app::ReclaimScheduler::ScanReason::manual, [&](auto) { done = true; });
        EXPECT_TRUE(qt::waitUntil([&] { return done; })) << "the scan to finish";
    }
};

} // namespace orvel::test
