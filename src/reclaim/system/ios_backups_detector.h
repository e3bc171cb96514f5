#pragma once
// Device backups, the vault's device backups, downloaded device software updates
// and Apple Configurator firmware.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class IOSBackupsDetector : public SyncSystemDetector {
public:
    explicit IOSBackupsDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.ios", "iPhone and iPad backups and updates", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
