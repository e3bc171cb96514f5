#pragma once
// One developer detector run: the context, a deadline from the budget, the
// denied paths and notes gathered on the way, the candidate factory for
// measured folders, the standard evidence lines and the finishing step that
// vets every candidate's paths.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reclaim/developer/dev_fs.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

class DevRun {
public:
    DevRun(ReclaimContext context, double budgetSeconds);

    const ReclaimContext& ctx() const { return ctx_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    double budget() const { return budget_; }
    std::set<std::string>& denied() { return denied_; }
    std::vector<std::string>& notes() { return notes_; }
    bool stopped() const { return stopped_; }
    // Only ever turns true.
    void markStopped() { stopped_ = true; }

    // The home folder + "/" + the relative path.
    std::string path(const std::string& relative) const;
    // Sorted entry names; a refused listing adds the folder to the denied paths.
    std::vector<std::string> children(const std::string& folder);
    // True once the scan is cancelled or the deadline has passed; records nothing.
    bool shouldStop() const;
    // Measures against the deadline, keeps the denied paths and marks the run
    // stopped when the measurement was cut short but not cancelled.
    Measure measure(const std::string& path);

    // Every member has a default, so a spec can name only what it sets.
    struct CacheSpec {
        std::string id{};
        std::string title{};
        std::string summary{};
        std::string consequence{};
        std::vector<std::string> paths{};
        ReclaimRisk risk = ReclaimRisk::safe;
        ReclaimAction action = ReclaimAction::moveToTrash;
        ReclaimCategory category = ReclaimCategory::developer;
        bool regenerates = false;
        std::optional<std::string> regenNote{};
        std::optional<std::string> quit{};
        std::vector<std::string> extra{};
        std::optional<std::string> commandPreview{};
    };
    // Measures the paths and builds one candidate of those that exist;
    // nothing when none exists or the total is below 1 byte.
    std::optional<ReclaimCandidate> cache(const CacheSpec& spec);
    // The candidate of a spec whose paths were measured to `total`: bytes,
    // item count and last use from the total, with these evidence lines.
    static ReclaimCandidate candidate(const CacheSpec& spec, const Measure& total, std::vector<std::string> evidence);

    std::vector<std::string> evidence(const Measure& measure) const;

    // Keeps the candidates whose every path is safe to offer, sorted by size
    // then id, with the run's denied paths and notes.
    DetectorResult finish(std::vector<ReclaimCandidate> candidates, bool allowProjectFolders,
                          const std::vector<std::string>& extraNotes) const;

    // Folders relative to the home folder.
    static const std::vector<std::string>& guardedFolders();
    static const std::vector<std::string>& personalFolders();

private:
    bool ok(const std::string& path, bool allowProjectFolders) const;

    ReclaimContext ctx_;
    std::chrono::steady_clock::time_point deadline_;
    double budget_;
    std::set<std::string> denied_;
    std::vector<std::string> notes_;
    bool stopped_ = false;
};

} // namespace orvel::reclaim
