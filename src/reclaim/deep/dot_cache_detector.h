#pragma once
// Each large top-level entry of ~/.cache, proposed for the Trash: well-known
// tools from a table, anything else as unrecognised. "pip" is never proposed
// and Hugging Face's "hub" is left to the developer detectors.
#include <map>
#include <string>

#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class DotCacheDetector : public DeepDetector {
public:
    struct Known {
        std::string title;
        std::string consequence;
        std::string regen;
        ReclaimRisk risk = ReclaimRisk::safe;
    };

    explicit DotCacheDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.dotcache", "Caches in ~/.cache", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    // Lower-case folder name to its tool.
    static const std::map<std::string, Known>& known();
};

} // namespace orvel::reclaim
