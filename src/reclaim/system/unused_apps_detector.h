#pragma once
// Reports big applications whose last-used date lies far back; applications
// without such a date are only counted.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class UnusedAppsDetector : public SyncSystemDetector {
public:
    explicit UnusedAppsDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.apps", "Big apps you have not opened", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
