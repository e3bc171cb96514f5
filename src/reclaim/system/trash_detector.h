#pragma once
// Measures the home Trash's files folder and proposes emptying it, or, when
// listing it is refused, an information-only candidate that says so.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class TrashDetector : public SyncSystemDetector {
public:
    explicit TrashDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.trash", "Trash", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
