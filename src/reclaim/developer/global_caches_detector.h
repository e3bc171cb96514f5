#pragma once
// Caches and downloads developer tools keep outside any project, at fixed
// places of the home folder: package managers, editors and IDEs, Android
// system images and emulators, rustup toolchains, Docker Desktop's disk,
// Ollama models and Hugging Face downloads. Toolchains and Docker are only
// reported; the commands that clean them are written into their texts.
#include <string>

#include "reclaim/developer/dev_run.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

class GlobalCachesDetector : public ReclaimDetector {
public:
    static constexpr const char* dockerPruneCommand = "docker system prune";

    explicit GlobalCachesDetector(double budget = 60) : budget_(budget) {}

    std::string id() const override { return "dev.globalcaches"; }
    std::string title() const override { return "Developer tool caches"; }
    double budget() const { return budget_; }
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    // The default toolchain named in rustup's settings.toml text, or nothing.
    static std::optional<std::string> defaultToolchain(const std::string& settings);

private:
    double budget_;
};

} // namespace orvel::reclaim
