#pragma once
// Splits a checked plan into size-limited batches: safest first, then the
// biggest, so the user can stop after any batch and look at its receipt.
#include <cstdint>
#include <optional>
#include <vector>

#include "reclaim/execution/reclaim_records.h"

namespace orvel::reclaim::BatchPlanner {

inline constexpr int64_t gigabyte = 1'000'000'000;
inline constexpr int64_t defaultMaxBytes = 10 * gigabyte;

// 2, 5, 10 and 25 decimal gigabytes.
const std::vector<int64_t>& sizeOptions();

// Allowed steps that move to the Trash or empty a cache folder.
bool isBatchable(const PlanStep& step);

// Pure. A limit below 1 counts as 1; a step larger than the limit forms a
// flagged batch of its own; the fill never looks back.
std::vector<ReclaimBatch> split(const ReclaimPlan& plan, int64_t maxBytes);

} // namespace orvel::reclaim::BatchPlanner
