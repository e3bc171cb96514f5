#pragma once
// Counts and dates in the developer detectors' evidence lines.
#include <cstdint>
#include <string>

#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim::DevFmt {

// yyyy-MM-dd in the local zone.
std::string day(TimePoint moment);
// day + " (" + whole days to now (a time after now reads 0) + " day"/" days" + " ago)".
std::string when(TimePoint moment, TimePoint now);

} // namespace orvel::reclaim::DevFmt
