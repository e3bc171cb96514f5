#pragma once
// Measures the home Library's log and crash-report folders and proposes moving
// their contents to the Trash; the saved window state is only reported.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class LogsDetector : public SyncSystemDetector {
public:
    explicit LogsDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.logs", "Logs and crash reports", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
