/*
 * Checks what the executor and the Trash emptier report when permissions, rather than missing
 * files, stop them. The fixture points the environment at one shared folder; the test fills it,
 * opens it to other users, then locks a cache folder and the Trash with mode 000. The assertions
 * run in an unprivileged child, because root ignores permission bits. Afterwards the modes are put
 * back so the tree can be entered again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/trash_emptier.h"
#include "reclaim/execution/trash_mover.h"
#include "support/fake_home.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

struct NothingRuns : RunningAppChecker {
    bool isRunning(const std::string&) override { return false; }
};

// Everything below a folder the unprivileged child can reach: its own home,
// its Trash (XDG_DATA_HOME) and the journal; `locked` is mode 000.
struct PermissionTest : ::testing::Test {
    TempHome temp;
    std::string shared = FakeHome::sharedFolder(temp);
    FakeHome home{shared + "/home"};

    // Runs after the members are built, so `shared` already has its path. The last argument of 1
    // replaces any value the variables had.
    void SetUp() override {
        setenv("XDG_DATA_HOME", (shared + "/data").c_str(), 1);
        setenv("ORVEL_RECLAIM_FILE", (shared + "/receipts.json").c_str(), 1);
    }
    // Capital X adds the enter bit to folders, but not to plain files that had no execute bit.
    void open(const std::string& root) {
        // The child is another user: it must be able to enter and change what it works in.
        std::system(("chmod -R a+rwX '" + root + "'").c_str());
    }
    ReclaimExecutor executor() const {
        return ReclaimExecutor(home.root(), {}, std::nullopt, std::make_shared<NothingRuns>(),
                               std::make_shared<SystemTrasher>(), [] { return int64_t{0}; });
    }
};

TEST_F(PermissionTest, RefusedFoldersAreReportedAsAccess) {
    home.file("Library/Caches/Example/one");
    FakeHome(shared + "/data").file("Trash/files/item");
    open(shared);
    // Locking has to follow open(), whose recursive chmod would hand the bits back.
    ASSERT_EQ(::chmod(home.path("Library/Caches/Example").c_str(), 0), 0);
    ASSERT_EQ(::chmod((shared + "/data/Trash/files").c_str(), 0), 0);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        auto exec = executor();
        EXPECT_EQ(exec.trashSize().explanation,
                  "Orvel cannot read your Trash: your user may not read it. Its permissions decide who may. Your "
                  "items are still there, and you can look at or empty the Trash from the file manager.");
        // No byte count at all, so an unreadable Trash cannot pass for an empty one of 0 bytes.
        EXPECT_FALSE(exec.trashSize().bytes);
        EXPECT_TRUE(TrashEmptier().list().needsFullDiskAccess);

        ReclaimCandidate cache;
        cache.id = "cache";
        cache.title = "Cache";
        cache.paths = {home.path("Library/Caches/Example")};
        cache.action = ReclaimAction::deleteCacheContents;
        cache.regenerates = true;
        ReclaimApproval approval;
        approval.candidates = {cache};
        approval.approvedPaths = {cache.paths[0]};
        approval.mode = ReclaimMode::permanent;
        // Path, mode and permission are all granted, so the step gets as far as opening the locked
        // folder.
        approval.allowPermanent = true;
        auto receipt = exec.execute(approval, {});
        ASSERT_EQ(receipt.results.size(), 1u);
        EXPECT_EQ(
            receipt.results[0].outcome,
            StepOutcome::failed("The system did not allow Orvel to open this folder: your user may not read it."));
    }));
    ::chmod(home.path("Library/Caches/Example").c_str(), 0755);
    ::chmod((shared + "/data/Trash/files").c_str(), 0755);
}

} // namespace
