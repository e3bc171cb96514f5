#pragma once
// Each simulator device's data folder, with its name, runtime, state and size,
// and the simulator tool's delete command to copy. The only tool run is the
// read-only device listing, to mark the devices Xcode lists as unavailable.
#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class SimulatorDevicesDetector : public DeepDetector {
public:
    explicit SimulatorDevicesDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.simdevices", "Simulator devices", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
