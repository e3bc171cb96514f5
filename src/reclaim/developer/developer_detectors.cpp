/*
 * Builds the ordered detector lists: the developer list is put together here with its constructor
 * settings, and the full list starts from it and appends what the system and deep registries
 * return.
 */
#include "reclaim/developer/developer_detectors.h"

#include "reclaim/developer/build_output_detector.h"
#include "reclaim/deep/deep_run.h"
#include "reclaim/developer/global_caches_detector.h"
#include "reclaim/developer/node_detector.h"
#include "reclaim/system/system_detectors.h"
#include "reclaim/developer/xcode_detector.h"

namespace orvel::reclaim {

namespace DeveloperDetectors {

DetectorList all() {
    // Each call makes new detector objects, so two lists share none. The order of the pushes is
    // the order the full list keeps.
    DetectorList list;
    list.push_back(std::make_shared<XcodeDetector>(60.0));
    list.push_back(std::make_shared<NodeDetector>(30, 60.0, 1'000'000, 1500));
    list.push_back(std::make_shared<BuildOutputDetector>(60.0, 1'000'000, 1500));
    list.push_back(std::make_shared<GlobalCachesDetector>(60.0));
    return list;
}

} // namespace DeveloperDetectors

namespace ReclaimDetectors {

DetectorList all() {
    DetectorList list = DeveloperDetectors::all();
    for (auto& detector : SystemDetectors::all()) list.push_back(std::move(detector));
    for (auto& detector : DeepDetectors::all()) list.push_back(std::move(detector));
    return list;
}

} // namespace ReclaimDetectors

} // namespace orvel::reclaim
