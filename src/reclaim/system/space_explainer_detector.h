#pragma once
// Reports the biggest application-data folders of the home Library, for
// information only.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class SpaceExplainerDetector : public SyncSystemDetector {
public:
    explicit SpaceExplainerDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.explainer", "Where did my space go", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
