// Every detector over a home laid out as on Linux, and every removable finding
// planned: the guard may refuse a finding for many reasons, never for lying too
// close to the top of the home when a detector offered it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "reclaim/developer/developer_detectors.h"
#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/trash_mover.h"
#include "reclaim/support/detector_fixture.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::allocate;

namespace {

// Reports every app as closed, so the plan doesn't depend on what happens to run on the machine.
struct NothingRuns : RunningAppChecker {
    bool isRunning(const std::string&) override { return false; }
};

// Goes from scan to approval to plan over one home that mixes caches, projects, trash and a
// download, and looks for one particular refusal.
TEST(LinuxHome, NoFindingIsRefusedForItsDepth) {
    orvel::test::TempHome temp;
    const std::string h = temp.home();
    constexpr int64_t kDotCache = 210'000'000; // above the ~/.cache detector's minimum
    constexpr int64_t kTool = 3'000'000;
    for (const char* path :
         {".cache/uv/wheels/a", ".cache/mystery-tool/blob", ".cache/huggingface/datasets/d", ".cache/go-build/00/x"})
        allocate(h + "/" + path, kDotCache);
    for (const char* path : {".cache/pip/http/a", ".cache/huggingface/hub/models--x/blob", ".npm/_cacache/x",
                             ".cargo/registry/cache/x", ".gradle/caches/x", "Projects/web/node_modules/x/index.js",
                             "Projects/rust/target/debug/app", ".local/share/Trash/files/old.iso"})
        allocate(h + "/" + path, kTool);
    orvel::test::writeFile(h + "/Projects/web/package.json", "{}");
    orvel::test::writeFile(h + "/Projects/rust/Cargo.toml", "[package]\n");
    // The desktop trash standard pairs each item in files with a record of the same name plus
    // .trashinfo in info, holding its old path and deletion date.
    orvel::test::writeFile(h + "/.local/share/Trash/info/old.iso.trashinfo",
                           "[Trash Info]\nPath=/tmp/old.iso\nDeletionDate=2026-01-01T00:00:00\n");
    orvel::test::FakeHome(temp).file("Downloads/setup.deb", 2'000'000).aged("Downloads/setup.deb", 90);

    // Uses the full detector list, so a detector added to all() is covered here without a change
    // to this test.
    const auto report = ReclaimEngine::scan(ReclaimDetectors::all(), orvel::test::contextAt(h), 2, {});
    ReclaimApproval approval;
    approval.approvedAt = std::chrono::system_clock::now();
    approval.reportScannedAt = std::chrono::system_clock::now() + std::chrono::hours(1);
    approval.allowPermanent = true;
    for (const auto& candidate : report.candidates) {
        // Only actions that remove paths are approved. Others, such as systemCommand, are left out
        // of the plan.
        if (candidate.action != ReclaimAction::moveToTrash && candidate.action != ReclaimAction::deleteCacheContents &&
            candidate.action != ReclaimAction::emptyTrash)
            continue;
        approval.candidates.push_back(candidate);
        approval.approvedPaths.insert(candidate.paths.begin(), candidate.paths.end());
    }
    // What the fixture is laid out to produce, at least.
    std::set<std::string> offered;
    // Guards against an empty success: if the detectors found nothing, the loop over the plan's
    // steps would have nothing to check and would pass.
    for (const auto& candidate : approval.candidates) offered.insert(candidate.paths.begin(), candidate.paths.end());
    for (const char* path : {".cache/uv", ".cache/mystery-tool", ".cache/huggingface/datasets"})
        EXPECT_TRUE(offered.count(h + "/" + path)) << path << " was not offered";

    // Only plan is called on this executor, so its verdicts are read but no step is carried out.
    ReclaimExecutor executor(h, {}, std::nullopt, std::make_shared<NothingRuns>(), std::make_shared<SystemTrasher>(),
                             [] { return int64_t{0}; });
    // Other refusals are accepted. The text must match the guard's message exactly, so a change of
    // wording there has to be repeated here or this check no longer detects anything.
    for (const auto& step : executor.plan(approval).steps)
        EXPECT_NE(step.verdict.refusal(), "Too close to the top of your home folder")
            << step.candidateID << " " << step.path;
}

} // namespace
