#pragma once
// Small helpers for the developer detector tests: a context over a fixture
// home, looking candidates up and measuring a fixture the detectors' way.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::test {

inline reclaim::ReclaimContext devContext(const std::string& home, platform::CancelFlag cancelled = {}) {
    return reclaim::ReclaimContext{home, {}, std::chrono::system_clock::now(), std::move(cancelled), {}};
}

inline const reclaim::ReclaimCandidate* candidateById(const reclaim::DetectorResult& result, const std::string& id) {
    auto found = std::find_if(result.candidates.begin(), result.candidates.end(),
                              [&](const reclaim::ReclaimCandidate& c) { return c.id == id; });
    return found == result.candidates.end() ? nullptr : &*found;
}

// The ids in the given order, or sorted.
inline std::vector<std::string> idsOf(const std::vector<reclaim::ReclaimCandidate>& candidates, bool sorted = false) {
    std::vector<std::string> ids;
    for (const auto& c : candidates) ids.push_back(c.id);
    if (sorted) std::sort(ids.begin(), ids.end());
    return ids;
}

inline int64_t allocatedBytes(const std::string& path) {
    return reclaim::DevFS::measure(path, {}, std::nullopt).bytes;
}

} // namespace orvel::test
