#pragma once
// Very large folders that no other detector accounts for: the top level of
// the home folder and the app folders in Application Support. Information only.
#include <map>
#include <set>
#include <string>

#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

class BigFoldersDetector : public DeepDetector {
public:
    explicit BigFoldersDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.folders", "Other big folders", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    static const std::set<std::string>& skipHome();
    static const std::set<std::string>& skipSupport();
    // A home folder's name to the names at its top level another detector reports.
    static const std::map<std::string, std::set<std::string>>& skipInside();
    // Named like an offline library, or holding .zim files at its top level.
    static bool looksLikeOwnLibrary(const std::string& path, const std::string& name);
};

} // namespace orvel::reclaim
