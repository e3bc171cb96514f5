/*
 * Turns a plan into batches in three passes: it filters out unsuitable and repeated steps, sorts
 * the rest by risk, size and normalised keys, and fills batches in that order. Batches are
 * numbered from 0 as they close, and sorting first is what puts the lowest risk in the earliest
 * ones.
 */
#include "reclaim/execution/batch_planner.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/text.h"

namespace orvel::reclaim::BatchPlanner {

namespace {

// A missing risk ranks behind careful, so steps of unknown risk come last.
int rank(const std::optional<ReclaimRisk>& risk) {
    if (!risk) return 3;
    switch (*risk) {
    case ReclaimRisk::safe: return 0;
    case ReclaimRisk::review: return 1;
    case ReclaimRisk::careful: return 2;
    }
    return 3;
}

// Keys in NFC: UTF-8 byte order is code point order.
struct Keyed {
    PlanStep step;
    std::string candidateKey;
    std::string pathKey;
};

} // namespace

const std::vector<int64_t>& sizeOptions() {
    static const std::vector<int64_t> options = {2 * gigabyte, 5 * gigabyte, 10 * gigabyte, 25 * gigabyte};
    return options;
}

bool isBatchable(const PlanStep& step) {
    return step.verdict.isAllowed() &&
           (step.action == ReclaimAction::moveToTrash || step.action == ReclaimAction::deleteCacheContents);
}

std::vector<ReclaimBatch> split(const ReclaimPlan& plan, int64_t maxBytes) {
    const int64_t limit = std::max<int64_t>(maxBytes, 1);
    std::vector<Keyed> kept;
    std::set<std::string> keys;
    for (const auto& step : plan.steps) {
        // The batchable test runs first, so a rejected step doesn't use up its id.
        if (!isBatchable(step) || !keys.insert(step.id()).second) continue;
        kept.push_back({step, platform::Text::nfc(step.candidateID), platform::Text::nfc(step.path)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (rank(a.step.risk) != rank(b.step.risk)) return rank(a.step.risk) < rank(b.step.risk);
        if (a.step.bytes != b.step.bytes) return a.step.bytes > b.step.bytes;
        if (a.candidateKey != b.candidateKey) return a.candidateKey < b.candidateKey;
        return a.pathKey < b.pathKey;
    });

    std::vector<ReclaimBatch> batches;
    std::vector<PlanStep> current;
    int64_t total = 0;
    auto close = [&](std::vector<PlanStep> steps, bool exceeds) {
        batches.push_back({static_cast<int64_t>(batches.size()), std::move(steps), exceeds});
    };
    // With a limit of 10, sizes 6, 5 and 3 give {6} and {5, 3}, since 6 is more than 10 - 5.
    // Subtracting from the limit avoids an overflowing sum.
    for (auto& entry : kept) {
        const int64_t bytes = entry.step.bytes;
        if (bytes > limit) {
            // The open batch closes before the oversized one, which keeps the batches in sorted
            // order.
            if (!current.empty()) close(std::exchange(current, {}), false);
            total = 0;
            close({std::move(entry.step)}, true);
        } else if (!current.empty() && total > limit - bytes) {
            close(std::exchange(current, {}), false);
            current.push_back(std::move(entry.step));
            total = bytes;
        } else {
            current.push_back(std::move(entry.step));
            total += bytes;
        }
    }
    if (!current.empty()) close(std::move(current), false);
    return batches;
}

} // namespace orvel::reclaim::BatchPlanner
