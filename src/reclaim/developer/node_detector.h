#pragma once
// JavaScript projects in the home folder whose node_modules nothing has
// needed for a while, with whether a lockfile lets the package manager
// recreate them exactly, and the download caches of npm, Yarn, pnpm and Bun.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/developer/dev_run.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

class NodeDetector : public ReclaimDetector {
public:
    NodeDetector(int staleDays = 30, double budget = 60, int64_t minBytes = 1'000'000, uint32_t throttleMicros = 1500)
        : staleDays_(staleDays), budget_(budget), minBytes_(minBytes), throttleMicros_(throttleMicros) {}

    std::string id() const override { return "dev.node"; }
    std::string title() const override { return "Node.js projects and package caches"; }
    int staleDays() const { return staleDays_; }
    double budget() const { return budget_; }
    int64_t minBytes() const { return minBytes_; }
    uint32_t throttleMicros() const { return throttleMicros_; }
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;

    // In priority order.
    static const std::vector<std::string>& lockfiles();
    // The latest modification time of the project folder's direct entries
    // (node_modules, .DS_Store and .git left out) and of .git/index and
    // .git/HEAD; nothing when none could be read.
    static std::optional<TimePoint> projectActivity(const std::string& dir);

private:
    int staleDays_;
    double budget_;
    int64_t minBytes_;
    uint32_t throttleMicros_;
};

} // namespace orvel::reclaim
