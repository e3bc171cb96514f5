#pragma once
// Space held by local container engines: each Colima profile with its virtual
// machine and data disk, Docker's ~/.docker folder and Docker Desktop's
// container folder apart from its disk image. Nothing here is removed by Orvel.
#include <string>

#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class ContainerEnginesDetector : public DeepDetector {
public:
    explicit ContainerEnginesDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.containers", "Docker and Colima", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    // A profile name that may stand in a shown command line as it is.
    static bool isSafeProfileName(const std::string& name);
};

} // namespace orvel::reclaim
