/*
 * Stands in for the review store's surroundings, so that a test decides what each scan, folder
 * measurement and copy run yields, and when. A test fills a Fixture, passes the result of
 * backend() to a ReviewStore, and reads back what the store did from the counters and lists. The
 * backend's lambdas point into the Fixture and read its fields when called, so a field changed
 * later still takes effect, and the Fixture must outlive the store and stay where it is.
 */
#pragma once
// A review store over a scripted scanner and a scripted copy engine.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include "app/services/review_store.h"
#include "support_qt/qt_wait.h"

namespace orvel::test::review {

using app::CopyRun;
using app::ReviewBackend;

using core::CopyItemState;
using core::CopySummary;
using core::ReviewItem;

using qt::waitUntil;
using test::Gate;

// Lets every worker of the store finish and delivers what they posted, round
// after round, since a delivered result may start more work.
inline void drain(app::ReviewStore& store) {
    // The zero-wait check after each delivery sees whether a delivered result started new work; if
    // so, another round follows. A failed assertion leaves only this function, so the calling test
    // goes on.
    do {
        ASSERT_TRUE(store.waitForWorkers(kWaitLimit)) << "the store's workers did not finish";
        QCoreApplication::processEvents();
    } while (!store.waitForWorkers(std::chrono::milliseconds(0)));
}

inline ReviewItem file(const std::string& path, int64_t size, std::string destination = "People/Ann/Documents") {
    ReviewItem item;
    item.path = path;
    // "/in/a.txt" gives "a.txt"; a path with no slash gives the whole path, since npos + 1 wraps
    // to 0.
    item.name = path.substr(path.find_last_of('/') + 1);
    item.sizeBytes = size;
    item.destinationRelative = std::move(destination);
    item.modifiedAt = std::chrono::system_clock::now();
    return item;
}

inline ReviewItem folder(const std::string& path) {
    // The size starts at 0, as a folder's real size has to come from measuring.
    auto item = file(path, 0, "People/Ann/Projects");
    item.isDirectory = true;
    return item;
}

// The copy engine's stand-in: plays a script against the plan.
struct FakeRun : CopyRun {
    // Must be set before a run starts: calling an empty std::function throws.
    std::function<CopySummary(const core::CopyPlan&, const core::CopyEngine::EventHandler&, FakeRun&)> script;
    // Atomic because the test's thread sets it through cancel() while the script may be reading it
    // on a worker.
    std::atomic<bool> cancelled{false};
    CopySummary run(const core::CopyPlan& plan, const core::CopyEngine::EventHandler& onEvent) override {
        return script(plan, onEvent, *this);
    }
    void cancel() override { cancelled = true; }
};

// Scans answer from `reports` in call order; each call may wait on its gate.
struct Fixture {
    std::vector<core::ReviewScanReport> reports;
    std::vector<std::shared_ptr<Gate>> scanGates;
    std::atomic<int> scans{0};
    std::map<std::string, int64_t> folderSizes;
    std::shared_ptr<Gate> measureGate;
    std::function<CopySummary(const core::CopyPlan&, const core::CopyEngine::EventHandler&, FakeRun&)> script;
    // Not owned: the store holds the run, so this is valid only while the store keeps it.
    FakeRun* lastRun = nullptr;
    std::vector<activity::NewActivity> records;
    std::vector<std::string> sizedForPlan;
    core::OrganizerSettings settings;

    Fixture() {
        settings.vaultPath = "/vault";
        settings.keepOriginals = true;
    }

    ReviewBackend backend() {
        ReviewBackend b;
        b.loadSettings = [this] { return settings; };
        b.scan = [this](const core::OrganizerSettings&, platform::CancelFlag) {
            // Each call takes the next index, which picks both its gate and its report; a missing
            // or null gate means no wait.
            int index = scans++;
            if (index < static_cast<int>(scanGates.size()) && scanGates[index]) scanGates[index]->wait();
            // The last report repeats once the list is used up. With no reports at all, at()
            // throws.
            return reports.at(std::min<size_t>(index, reports.size() - 1));
        };
        b.measureFolders = [this](const std::vector<ReviewItem>& items,
                                  const std::function<void(const std::string&, int64_t)>& onSize,
                                  platform::CancelFlag) {
            if (measureGate) measureGate->wait();
            for (const auto& item : items) {
                auto found = folderSizes.find(item.path);
                // A folder without an entry is never reported, so its size stays as it was.
                if (found != folderSizes.end()) onSize(item.path, found->second);
            }
        };
        b.plan = [](const std::vector<ReviewItem>& items, const core::OrganizerSettings&) {
            core::CopyPlan plan;
            plan.vaultPath = "/vault";
            plan.freeBytes = 1'000'000'000;
            for (const auto& item : items) {
                core::PlannedCopy copy;
                copy.item = item;
                copy.targetName = item.name;
                // A name containing "skip" yields an item with a reason and no target path, which
                // is how a test asks for a skipped item.
                if (item.name.find("skip") != std::string::npos) {
                    copy.skipReason = "Already in the vault";
                } else {
                    copy.folderPath = "/vault/" + item.destinationRelative;
                    copy.destinationPath = copy.folderPath + "/" + item.name;
                }
                plan.items.push_back(copy);
            }
            return plan;
        };
        b.folderSize = [this](const std::string& path) {
            sizedForPlan.push_back(path);
            // Looks the path up first because operator[] would insert an entry for an unknown
            // folder.
            return folderSizes.count(path) ? folderSizes[path] : 0;
        };
        b.makeRun = [this](const core::OrganizerSettings&) {
            auto run = std::make_unique<FakeRun>();
            run->script = script;
            lastRun = run.get();
            return run;
        };
        b.record = [this](const activity::NewActivity& entry) { records.push_back(entry); };
        b.freeBytes = [](const std::optional<std::string>&) { return std::optional<int64_t>(5'000'000'000); };
        return b;
    }
};

inline core::ReviewScanReport reportOf(std::vector<ReviewItem> items) {
    core::ReviewScanReport report;
    report.items = std::move(items);
    report.message = "Found items";
    return report;
}

} // namespace orvel::test::review
