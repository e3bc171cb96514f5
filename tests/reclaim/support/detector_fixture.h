#pragma once
// Small pieces the system detector tests share: contexts, quickly allocated
// files of an exact size, access and modification times, and candidate ids.
#include <chrono>
#include <string>
#include <vector>

#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::test {

// A context for the home folder at the given time, never cancelled.
reclaim::ReclaimContext contextAt(const std::string& home,
                                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The same context, cancelled from the start.
reclaim::ReclaimContext cancelledAt(const std::string& home);
// A file whose blocks are reserved without writing them (parent folders made).
void allocate(const std::string& path, int64_t bytes);
// Modification and access times of the item itself.
void setTimes(const std::string& path, std::chrono::system_clock::time_point modified,
              std::chrono::system_clock::time_point accessed);
std::vector<std::string> ids(const reclaim::DetectorResult& result);
// The candidate with that id, or null.
const reclaim::ReclaimCandidate* find(const reclaim::DetectorResult& result, const std::string& id);

} // namespace orvel::test
