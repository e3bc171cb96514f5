#pragma once
// Xcode's leftovers in the home folder: per-project build folders and shared
// caches in DerivedData, archives, device support symbols, Xcode's and the
// Simulator's caches, and simulators whose runtime is gone. The helpers that
// read a folder name or the simulator listing are shared with the deep
// simulator detectors.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reclaim/developer/dev_run.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

namespace DevSimctl {
// What "/usr/bin/xcrun simctl list devices -j" prints, or nothing when the
// tool is missing, fails, prints nothing or runs past 20 seconds. Read-only.
std::optional<std::string> liveDevicesJSON();
// The same listing from another tool path and time-out (tests).
std::optional<std::string> devicesJSON(const std::string& tool, std::chrono::milliseconds timeout);
} // namespace DevSimctl

class XcodeDetector : public ReclaimDetector {
public:
    // The simulator listing's bytes, or nothing; callable from any thread.
    using Simctl = std::function<std::optional<std::string>()>;

    // One simulator whose runtime is no longer installed.
    struct SimDevice {
        std::string runtime; // readable runtime name
        std::string name;    // the udid when the listing has no name
        std::string udid;    // also the name of its data folder
        bool operator==(const SimDevice&) const = default;
    };

    // Without a callback the live listing is used.
    explicit XcodeDetector(double budget = 60, Simctl simctl = {});

    std::string id() const override { return "dev.xcode"; }
    std::string title() const override { return "Xcode build data"; }
    double budget() const { return budget_; }
    bool liveSimctl() const { return liveSimctl_; }
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    // The sub-scans, in the order the scan runs them.
    std::vector<ReclaimCandidate> derivedData(DevRun& run) const;
    std::vector<ReclaimCandidate> archives(DevRun& run) const;
    std::vector<ReclaimCandidate> deviceSupport(DevRun& run) const;
    std::vector<ReclaimCandidate> simulators(DevRun& run) const;
    std::vector<ReclaimCandidate> caches(DevRun& run) const;

    // "com.apple.CoreSimulator.SimRuntime.iOS-17-2" reads "iOS 17.2".
    static std::string prettyRuntime(std::string_view identifier);
    // The unavailable simulators of the JSON that "xcrun simctl list devices -j"
    // prints, sorted by runtime, then udid. Anything else gives an empty list.
    static std::vector<SimDevice> unavailableSimulators(std::string_view json);
    // The project of a DerivedData folder named "<project>-<28 lowercase letters>".
    static std::optional<std::string> projectName(std::string_view folderName);
    // The first dotted number of a device support folder's name ("iPhone15,2
    // 17.0.1 (21A340)" gives 17, 0, 1); empty without one.
    static std::vector<int64_t> versionKey(std::string_view folderName);
    // Element by element over the longer key, a missing element counting 0.
    static bool versionGreater(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

private:
    double budget_;
    Simctl simctl_;
    bool liveSimctl_;
};

} // namespace orvel::reclaim
