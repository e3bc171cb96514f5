#pragma once
// Measures each folder of the user's cache roots (~/Library/Caches, the XDG
// cache folder ~/.cache, and each Flatpak app's ~/.var/app/<id>/cache) and
// proposes emptying the big ones; developer-tool and Xcode caches are left to
// the developer detectors, and the tools ~/.cache is known for to the deep
// ~/.cache detector.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class UserCachesDetector : public SyncSystemDetector {
public:
    explicit UserCachesDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.caches", "App caches", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;

    // $XDG_CACHE_HOME when it is set, absolute and inside `home` and no folder
    // of the person's own files or settings (platform::cacheHome), else home/.cache.
    static std::string xdgCacheFolder(const std::string& home);
    // Whether this detector proposes the folder of that name in the XDG cache
    // folder; the others there belong to the developer and deep detectors.
    static bool ownsXdgCacheEntry(const std::string& name);
};

} // namespace orvel::reclaim
