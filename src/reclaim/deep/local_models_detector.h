#pragma once
// Local AI models kept by model tools in the home folder, each proposed for
// the Trash: LM Studio's models and the models folders (or model-tool folders)
// under ~/.local/share. Ollama's store is left to the developer detectors.
#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class LocalModelsDetector : public DeepDetector {
public:
    explicit LocalModelsDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.models", "Local AI models", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
