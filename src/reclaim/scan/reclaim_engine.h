#pragma once
// The detector interface, the scan engine that runs detectors a few at a time
// and merges their results into one report, and the allocated-size
// measurement that the executor and the page also use.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

// Thread-safe; may be called from several detectors at once.
using ProgressFn = std::function<void(const std::string&)>;

class ReclaimDetector {
public:
    virtual ~ReclaimDetector() = default;
    virtual std::string id() const = 0;
    virtual std::string title() const = 0;
    // Blocks until the run is over; never throws: trouble becomes denied paths and notes.
    virtual DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const = 0;
};

using DetectorList = std::vector<std::shared_ptr<const ReclaimDetector>>;

namespace ReclaimEngine {

// 4 for a removable action, 2 for a "deep." id, 1 for a shown command.
int score(const ReclaimCandidate& candidate);

// A merged candidate and the detector it came from.
struct Sourced {
    ReclaimCandidate candidate;
    std::string detector;
};

// Of candidates from different detectors with the same set of paths, the one
// with the higher score (then strictly larger size, then the earlier) stays.
// Candidates without paths, and candidates of one detector among themselves,
// are never dropped.
std::vector<ReclaimCandidate> dropOverlaps(const std::vector<Sourced>& merged);

// Runs the detectors, at most `concurrency` (at least 1) at once on threads of
// its own, starting none once the context says cancelled, and merges their
// results on the calling thread in the order they finish. A cancelled scan
// still returns what finished. Text that is not valid UTF-8 is left out of the
// report, since it could not be stored.
ReclaimReport scan(const DetectorList& detectors, const ReclaimContext& context, int concurrency,
                   const ProgressFn& progress);

} // namespace ReclaimEngine

namespace ReclaimFS {

// Allocated bytes (st_blocks × 512) of the regular files at or below the path,
// every hard link counted, links inside not followed. A link at the top is
// followed. Nothing when nothing is there or the folder cannot be opened;
// a cancelled walk returns its total so far.
std::optional<int64_t> allocatedSize(const std::string& path, platform::CancelFlag cancel = {});

} // namespace ReclaimFS

} // namespace orvel::reclaim
