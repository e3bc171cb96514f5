#pragma once
// Measures each folder of ~/Library/Caches and proposes emptying the big ones;
// developer-tool and Xcode caches are left to the developer detectors.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class UserCachesDetector : public SyncSystemDetector {
public:
    explicit UserCachesDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.caches", "App caches", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
