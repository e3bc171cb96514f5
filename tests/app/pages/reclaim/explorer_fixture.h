#pragma once
// A scripted space explorer for the explorer model and card: scans and folder
// loads wait at gates until the test opens them (or their flag is cancelled).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/pages/reclaim/explorer_model.h"
#include "app/pages/reclaim/reclaim_fixture.h"
#include "platform/cancel_flag.h"
#include "reclaim/explorer/explorer_result.h"

namespace orvel::test {

// Shut until opened; a waiter also leaves when its own flag is cancelled.
class CancellableGate : public Hold {
public:
    CancellableGate() { shut(); }
};

inline reclaim::ExplorerBucket bucket(std::string id, int64_t bytes, std::optional<std::string> path = std::nullopt,
                                      bool complete = true) {
    reclaim::ExplorerBucket b;
    b.name = "Area " + id;
    b.id = std::move(id);
    b.path = std::move(path);
    b.bytes = bytes;
    b.complete = complete;
    return b;
}

inline reclaim::ExplorerResult
explorerResult(std::vector<reclaim::ExplorerBucket> buckets,
               std::optional<reclaim::ExplorerCapacity> capacity = reclaim::ExplorerCapacity{
                   500'000'000'000, 200'000'000'000, 200'000'000'000}) {
    reclaim::ExplorerResult r;
    // Whole seconds, as the cache keeps them.
    r.scannedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - std::chrono::hours(3));
    r.capacity = capacity;
    r.buckets = std::move(buckets);
    r.seconds = 12.4;
    return r;
}

class FakeExplorer {
public:
    // What a scan answers: `scanAnswer`, or when it was cancelled, `cancelledAnswer`.
    reclaim::ExplorerResult scanAnswer = explorerResult({bucket("home", 100'000'000'000, "/home/u")});
    reclaim::ExplorerResult cancelledAnswer;
    std::atomic<int> scans{0};
    std::vector<std::string> progressLines = {"Reading disk usage\u2026", "Measured 1 of 1: Home"};

    std::shared_ptr<CancellableGate> scanGate = std::make_shared<CancellableGate>();

    std::shared_ptr<CancellableGate> folderGate(const std::string& path) {
        std::lock_guard lock(m_);
        auto& gate = gates_[path];
        if (!gate) {
            gate = std::make_shared<CancellableGate>();
            if (released_) gate->open();
        }
        return gate;
    }
    // Loads of this folder do not notice a cancellation: their answer comes late.
    void deafen(const std::string& path) {
        std::lock_guard lock(m_);
        deaf_.insert(path);
    }
    // Every gate, now and later, open: nothing is left waiting at the end of a test.
    void releaseAll() {
        scanGate->open();
        std::lock_guard lock(m_);
        released_ = true;
        for (auto& [path, gate] : gates_) gate->open();
    }
    int childCalls(const std::string& path) {
        std::lock_guard lock(m_);
        return calls_[path];
    }

    // Each load answers with `items` entries named path/0 … and is complete unless cancelled.
    static reclaim::ExplorerChildren answerFor(const std::string& path, bool cancelled, int items = 2) {
        reclaim::ExplorerChildren c;
        c.path = path;
        for (int i = 0; i < items; ++i)
            c.items.push_back(
                {"entry " + std::to_string(i), path + "/" + std::to_string(i), int64_t{1000} * (items - i), i == 0});
        c.complete = !cancelled;
        return c;
    }

    app::ExplorerAccess access() {
        app::ExplorerAccess a;
        a.scan = [this](const reclaim::ProgressFn& progress, platform::CancelFlag cancel) {
            ++scans;
            for (const auto& line : progressLines) progress(line);
            scanGate->pass(cancel);
            return cancel.isCancelled() ? cancelledAnswer : scanAnswer;
        };
        a.children = [this](const std::string& path, platform::CancelFlag cancel) {
            {
                std::lock_guard lock(m_);
                ++calls_[path];
            }
            bool deaf = false;
            {
                std::lock_guard lock(m_);
                deaf = deaf_.contains(path);
            }
            if (deaf) cancel = {};
            folderGate(path)->pass(cancel);
            return answerFor(path, cancel.isCancelled());
        };
        return a;
    }

private:
    std::mutex m_;
    std::map<std::string, std::shared_ptr<CancellableGate>> gates_;
    std::map<std::string, int> calls_;
    std::set<std::string> deaf_;
    bool released_ = false;
};

} // namespace orvel::test
