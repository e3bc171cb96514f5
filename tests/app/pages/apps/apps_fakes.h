/*
 * Gives AppsStore callbacks whose answers and timing a test decides. deps() builds them around one
 * Fakes, which they reach through a raw pointer, so the Fakes must outlive the store and its
 * running calls. loaded() makes a store, starts a reload and waits until it is idle.
 */
#pragma once
// Seams of the Apps page's store for tests: a scan, leftovers and removal that
// count their calls and can be held until a test opens a gate.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "app/pages/apps/apps_store.h"
#include "support/wait.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {

inline apps::InstalledApp fakeApp(const std::string& name, int64_t size) {
    apps::InstalledApp a;
    a.name = name;
    a.path = "/Applications/" + name + ".app";
    a.bundleId = "com.example." + name;
    a.sizeBytes = size;
    a.running = false;
    return a;
}

// Seams that count calls and can hold a call until the test opens its gate.
struct Fakes {
    std::mutex lock;
    std::vector<apps::InstalledApp> installed{fakeApp("Alpha", 300), fakeApp("Beta", 200), fakeApp("Gamma", 100)};
    std::atomic<int> scans{0};
    std::map<std::string, std::shared_ptr<orvel::test::Gate>> holds; // by app path, for leftovers
    std::shared_ptr<orvel::test::Gate> scanGate;
    std::vector<std::string> leftoverCalls;
    apps::RemovalResult result;
    std::vector<std::string> asked;

    AppsStoreDeps deps() {
        AppsStoreDeps d;
        d.unusedDays = [] { return 30; };
        d.scan = [this] {
            // Counted before the gate, so a test can tell that a held scan has begun.
            ++scans;
            std::shared_ptr<orvel::test::Gate> gate;
            {
                // The gate is copied under the lock and waited on after its release; waiting with
                // the lock held would block hold() and the other callbacks.
                std::lock_guard hold(lock);
                gate = scanGate;
            }
            if (gate) gate->wait();
            // Read after the gate, so a list changed while the scan was held is the one returned.
            std::lock_guard hold(lock);
            return installed;
        };
        d.leftovers = [this](const apps::InstalledApp& a) {
            std::shared_ptr<orvel::test::Gate> gate;
            {
                std::lock_guard hold(lock);
                leftoverCalls.push_back(a.path);
                if (auto found = holds.find(a.path); found != holds.end()) gate = found->second;
            }
            if (gate) gate->wait();
            return std::vector<apps::AppLeftover>{{"/home/u/Library/Caches/" + *a.bundleId, 10, "Cache"}};
        };
        d.remove = [this](const std::vector<std::string>& paths, const apps::RemovalReceipt&) {
            std::lock_guard hold(lock);
            asked = paths;
            return result;
        };
        d.now = [] { return apps::TimePoint{} + std::chrono::seconds(1'800'000'000); };
        return d;
    }
    // Call this before the store asks for the app's leftovers, as a call past its lookup no longer
    // stops. hold("Alpha") uses the key "/Applications/Alpha.app", the path fakeApp builds.
    std::shared_ptr<orvel::test::Gate> hold(const std::string& name) {
        std::lock_guard guard(lock);
        auto gate = std::make_shared<orvel::test::Gate>("leftovers of " + name);
        holds["/Applications/" + name + ".app"] = gate;
        return gate;
    }
};

inline std::shared_ptr<AppsStore> loaded(Fakes& fakes) {
    auto store = AppsStore::make(fakes.deps());
    store->reload();
    EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return !store->loading() && !store->measuring(); }));
    return store;
}

} // namespace orvel::app
