#pragma once
// The registry of the developer-tool detectors, first in every scan, and the
// registry of every detector a scan runs.
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

namespace DeveloperDetectors {
// Xcode build data, Node.js projects and package caches, project build
// output, developer tool caches, in that order, as they are built.
DetectorList all();
} // namespace DeveloperDetectors

namespace ReclaimDetectors {
// The developer detectors, then the system detectors, then the deep detectors.
DetectorList all();
} // namespace ReclaimDetectors

} // namespace orvel::reclaim
