#pragma once
// Walks the home folder once for very large regular files, outside the Library,
// hidden entries, packages, build folders, the vault and other volumes.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class LargeFilesDetector : public SyncSystemDetector {
public:
    explicit LargeFilesDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.largefiles", "Large files", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
