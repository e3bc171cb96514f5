#pragma once
// The per-device folders Xcode's CoreDevice service keeps for paired devices.
// A DeviceFS that is its own mount (a live view of a connected device) is never
// opened; an ordinary one is measured per device, for information only.
#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class CoreDeviceDetector : public DeepDetector {
public:
    explicit CoreDeviceDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.coredevice", "Connected-device files (CoreDevice)", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
