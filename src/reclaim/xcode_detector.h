#pragma once
// Xcode's leftovers in the home folder: per-project build folders and shared
// caches in DerivedData, archives, device support symbols, Xcode's and the
// Simulator's caches, and simulators whose runtime is gone. The helpers that
// read a folder name or the simulator listing are shared with the deep
// simulator detectors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::reclaim {

class XcodeDetector {
public:
    // One simulator whose runtime is no longer installed.
    struct SimDevice {
        std::string runtime; // readable runtime name
        std::string name;    // the udid when the listing has no name
        std::string udid;    // also the name of its data folder
        bool operator==(const SimDevice&) const = default;
    };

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
};

} // namespace orvel::reclaim
