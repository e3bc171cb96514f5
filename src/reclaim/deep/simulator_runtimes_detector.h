#pragma once
// The simulator runtimes Xcode downloaded, from the tool's read-only runtime
// listing, with their image on disk and the simulators that use each. A
// runtime the tool marks deletable shows its delete command to copy.
#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class SimulatorRuntimesDetector : public DeepDetector {
public:
    explicit SimulatorRuntimesDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.simruntimes", "Simulator runtimes", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
