#pragma once
// Old disk images, installer packages, ISO images and zip archives at the top
// level of ~/Downloads, one candidate per kind.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class DownloadsDetector : public SyncSystemDetector {
public:
    explicit DownloadsDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.downloads", "Old installers in Downloads", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
