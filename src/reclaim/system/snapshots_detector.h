#pragma once
// Asks the Time Machine tool, read-only, which local snapshots exist and reads
// the volume's purgeable figure. Neither can be removed from here: the
// snapshots come with a command for the user to copy, purgeable space is only
// reported.
#include <string>
#include <vector>

#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class SnapshotsDetector : public SyncSystemDetector {
public:
    explicit SnapshotsDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.snapshots", "Time Machine snapshots and purgeable space", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;

    // Trimmed lines that begin with "com.apple.TimeMachine.", in order.
    static std::vector<std::string> parseSnapshotNames(const std::string& text);
    // Lines of the form yyyy-MM-dd-HHmmss, read in the local zone, earliest first.
    static std::vector<TimePoint> parseDates(const std::string& text);
};

} // namespace orvel::reclaim
