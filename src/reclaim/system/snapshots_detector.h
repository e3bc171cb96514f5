#pragma once
// Asks the Time Machine tool, read-only, which local snapshots exist and reads
// the volume's purgeable figure. Neither can be removed from here: the
// snapshots come with a command for the user to copy, purgeable space is only
// reported. Where Time Machine is missing (Linux) it lists what snapper or
// Timeshift keep, read only, and only reports them.
#include <optional>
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

    struct Snapshot {
        std::string name;
        std::string date;            // as the tool writes it
        std::optional<int64_t> bytes; // when the tool reports it
        bool operator==(const Snapshot&) const = default;
    };
    // `snapper --csvout list`: the header names the columns; snapshot 0 (the
    // live system) is left out.
    static std::vector<Snapshot> parseSnapper(const std::string& csv);
    // `timeshift --list`: the rows "N  >  yyyy-mm-dd_hh-mm-ss …".
    static std::vector<Snapshot> parseTimeshift(const std::string& text);

private:
    void linuxSnapshots(DetectorResult& result) const;
};

} // namespace orvel::reclaim
