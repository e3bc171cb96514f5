#include "reclaim/system_detectors.h"

#include "reclaim/trash_detector.h"

namespace orvel::reclaim::SystemDetectors {

DetectorList make(const SystemDetectorConfig& config) {
    DetectorList list;
    // The order is the registry's: caches, logs, Trash, device backups,
    // snapshots, large files, downloads, mail, explainer, apps.
    list.push_back(std::make_shared<TrashDetector>(config));
    return list;
}

DetectorList all() {
    return make(SystemDetectorConfig());
}

} // namespace orvel::reclaim::SystemDetectors
