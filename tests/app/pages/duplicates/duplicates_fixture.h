/*
 * Builds duplicate files and groups, a scripted engine and scripted folder panels for the
 * duplicates tests. A test fills the engine's public fields, hands it to a model and then reads
 * back the counters and the last options and plan. A scan records its call, sends the events,
 * waits at the gate if there is one and only then copies the report. The report, events and gate
 * are read without the lock, so set them before the scan starts.
 */
#pragma once
// A stand-in for the duplicate finder that answers what the test says, can
// hold a scan until the test lets it finish, and records what it was asked.
#include <functional>
#include <mutex>

#include "app/pages/duplicates/duplicates_model.h"
#include "app/services/file_panels.h"
#include "support/wait.h"

namespace orvel::test {

namespace dup = orvel::duplicates;

// The time is the same for each file, so files differ only in path, size and pixels. The one
// pixels value fills two fields: 9 gives 9 and 9.
inline dup::DuplicateFile dupFile(const std::string& path, int64_t size, int64_t pixels = 0) {
    return {path, size, dup::TimePoint(std::chrono::seconds(1'700'000'000)), pixels, pixels, std::nullopt, false};
}

inline dup::DuplicateGroup exactGroup(std::vector<dup::DuplicateFile> files) {
    return {dup::DuplicateKind::exact, std::move(files), std::nullopt};
}

// No id is passed here; tests read it from the finished group.
inline dup::DuplicateGroup similarGroup(std::vector<dup::DuplicateFile> files, int64_t distance = 4) {
    return {dup::DuplicateKind::similar, std::move(files), distance};
}

class FakeEngine : public app::duplicates::DuplicatesEngine {
public:
    std::string folder = "/home/u/Pictures";
    dup::ScanReport report;
    std::vector<dup::ScanProgress> events; // sent before the report
    std::shared_ptr<Gate> hold;            // a scan waits for it when set
    // By default the whole plan succeeds, with no failures.
    std::function<dup::CleanupResult(const dup::TrashPlan&)> cleanup = [](const dup::TrashPlan& plan) {
        dup::CleanupResult result;
        result.batchID = "B";
        for (const auto& f : plan.trashFiles)
            result.trashed.push_back({f.path, "/trash/" + f.name(), f.sizeBytes, false, ""});
        return result;
    };
    std::function<dup::RestoreResult(const dup::JournalBatch&)> restorer = [](const dup::JournalBatch& batch) {
        dup::RestoreResult result;
        for (const auto& e : batch.entries) result.restored.push_back(e.original);
        return result;
    };
    // Neither execute nor restore changes this, so a test sets or clears it to match the outcome
    // it scripts.
    std::optional<dup::JournalBatch> restorable;
    std::mutex lock;
    int scans = 0;
    std::optional<dup::ScanOptions> lastOptions;
    std::optional<dup::TrashPlan> lastPlan;

    std::string defaultFolder() override { return folder; }
    std::vector<std::string> protectedPaths() override { return {"/home/u/.ssh"}; }
    dup::ScanReport scan(const dup::ScanOptions& options, platform::CancelFlag cancel,
                         const dup::ScanProgressHandler& progress) override {
        {
            // The lock is released before the progress calls and the gate; otherwise a held scan
            // would block lastRestorable.
            std::lock_guard guard(lock);
            ++scans;
            lastOptions = options;
        }
        for (const auto& e : events) progress(e);
        if (hold) hold->wait();
        dup::ScanReport out = report;
        // Read after the gate, so a cancel made during the hold counts. A report already marked as
        // cancelled stays so.
        out.cancelled = out.cancelled || cancel.isCancelled();
        return out;
    }
    dup::CleanupResult execute(const dup::TrashPlan& plan, const std::vector<std::string>&) override {
        {
            std::lock_guard guard(lock);
            // Stored before the cleanup runs, so the plan is kept even when the cleanup throws.
            lastPlan = plan;
        }
        return cleanup(plan);
    }
    dup::RestoreResult restore(const dup::JournalBatch& batch) override { return restorer(batch); }
    std::optional<dup::JournalBatch> lastRestorable() override {
        std::lock_guard guard(lock);
        return restorable;
    }
};

// Panels that answer the test's folders.
inline app::FilePanels scriptedPanels(std::vector<QStringList>* answers) {
    app::FilePanels panels;
    // Each call uses up the first answer, and an empty list gives std::nullopt. The vector is held
    // by pointer: it must outlive the panels, and a test may refill it later.
    panels.chooseFolders = [answers](const QString&, const QString&) -> std::optional<QStringList> {
        if (answers->empty()) return std::nullopt;
        auto next = answers->front();
        answers->erase(answers->begin());
        return next;
    };
    return panels;
}

} // namespace orvel::test
