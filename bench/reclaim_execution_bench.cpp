// Runs one reclaim execution job on the current $HOME / $XDG_DATA_HOME:
//   reclaim_execution_bench list             the Trash listing (prints total bytes)
//   reclaim_execution_bench empty            lists, then empties every item
//   reclaim_execution_bench trash-contents D moves the children of cache folder D to the Trash
//   reclaim_execution_bench plan P           plans P as a review-risk item moved to the Trash
// The script (reclaim_execution.sh) builds the fixtures and times these beside peer tools.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/app_paths.h"
#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/trash_emptier.h"
#include "reclaim/execution/trash_mover.h"

using namespace orvel::reclaim;

namespace {

struct NothingRuns : RunningAppChecker {
    bool isRunning(const std::string&) override { return false; }
};

ReclaimApproval approvalFor(const std::string& path, ReclaimAction action, ReclaimRisk risk) {
    ReclaimCandidate candidate;
    candidate.id = "bench";
    candidate.title = "bench";
    candidate.paths = {path};
    candidate.action = action;
    candidate.risk = risk;
    candidate.regenerates = true;
    ReclaimApproval approval;
    approval.candidates = {candidate};
    approval.approvedPaths = {path};
    approval.approvedAt = std::chrono::system_clock::now();
    approval.reportScannedAt = std::chrono::system_clock::now() + std::chrono::hours(1);
    approval.runID = "bench";
    return approval;
}

ReclaimExecutor executor() {
    return ReclaimExecutor(orvel::platform::AppPaths::homeFolder(), {}, std::nullopt, std::make_shared<NothingRuns>(),
                           std::make_shared<SystemTrasher>(), [] { return int64_t{0}; });
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "list") {
        std::printf("%lld\n", static_cast<long long>(TrashEmptier().list().totalBytes()));
        return 0;
    }
    if (mode == "empty") {
        TrashEmptier emptier;
        auto receipt = emptier.empty(emptier.list().entries);
        std::printf("%lld deleted, %zu failed\n", static_cast<long long>(receipt.deletedCount),
                    receipt.failures.size());
        return receipt.failures.empty() ? 0 : 1;
    }
    if (mode == "trash-contents" && argc == 3) {
        auto receipt =
            executor().execute(approvalFor(argv[2], ReclaimAction::deleteCacheContents, ReclaimRisk::safe), {});
        const bool ok = !receipt.results.empty() && receipt.results[0].outcome.kind() == StepOutcome::Kind::trashed;
        if (!ok && !receipt.results.empty()) std::fprintf(stderr, "%s\n", receipt.results[0].outcome.text().c_str());
        return ok ? 0 : 1;
    }
    if (mode == "plan" && argc == 3) {
        auto plan = executor().plan(approvalFor(argv[2], ReclaimAction::moveToTrash, ReclaimRisk::review));
        std::printf("%lld\n", static_cast<long long>(plan.allowedBytes()));
        return plan.refused().empty() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: reclaim_execution_bench list|empty|trash-contents DIR|plan PATH\n");
    return 2;
}
