/*
 * Runs Cleaner on real files in temporary homes, with the deleter and the check for running
 * programs supplied by each test. An allowlist built for the home feeds both CleanupScanner, which
 * finds the candidates, and Cleaner, which checks them again, hands them to the deleter and sorts
 * the outcome into moved, failed, rejected and blocked paths with byte counts before and after.
 * Files therefore have to exist before the scan, and anything that should change behind the
 * cleaner's back has to happen after it. Two tests do this from inside a deleter that wraps a real
 * one, and one from a second thread.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cleanup/cleaner.h"
#include "cleanup/cleanup_scanner.h"
#include "cleanup_fixture.h"
#include "platform/fs_ops.h"
#include "platform/posix_error.h"
#include "platform/trash.h"
#include "support/folder_flipper.h"

using namespace orvel::cleanup;
using namespace orvel::test;
namespace fs = std::filesystem;

namespace {

// Answers which program uses a path from a table.
class FakeApps final : public RunningAppChecking {
public:
    // The table maps an exact path to a program name; left empty, it reports that nothing is in
    // use.
    explicit FakeApps(std::map<std::string, std::string> users = {}) : users_(std::move(users)) {}
    // Gives one answer per path in the order asked, with nullopt holding the place of an unused
    // path, so that answers can be matched to paths by position.
    std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) override {
        std::vector<std::optional<std::string>> answers;
        for (const auto& path : paths) {
            const auto found = users_.find(path);
            // The explicit optional gives both branches a common type; nullopt and a plain string
            // have none, and the expression would not compile.
            answers.push_back(found == users_.end() ? std::nullopt : std::optional(found->second));
        }
        return answers;
    }

private:
    std::map<std::string, std::string> users_;
};

// Erases or moves nothing; answers as a permanent deleter would, or fails.
class StubDeleter final : public Deleter {
public:
    // The permanent flag only sets what isPermanent answers; it does not change what remove does.
    // The failing paths are compared as exact strings.
    StubDeleter(bool permanent, std::set<std::string> failing = {})
        : permanent_(permanent), failing_(std::move(failing)) {}
    bool isPermanent() const override { return permanent_; }
    // A path listed as failing throws before anything is touched, so the item stays whole. Any
    // other path is really deleted from disk with remove_all, whichever kind the stub claims to
    // be, so pass it only paths inside a temporary home.
    void remove(const orvel::platform::JudgedItem& item) override {
        if (failing_.contains(item.path)) throw orvel::platform::SystemError(EBUSY, item.path);
        fs::remove_all(item.path);
    }

private:
    bool permanent_;
    std::set<std::string> failing_;
};

// A missing folder gives the same empty list as an empty one. The names are sorted because
// directory_iterator promises no order.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the cleaner with no candidates in a fresh home, so the outcome depends on the kind, the
// flags and the deleter alone. A refusal comes back as its message and a run as "ran", which lets
// one table compare both.
std::string gate(CleanupKind kind, bool confirmed, bool permanentConfirmed, bool dryRun, Deleter& deleter) {
    TempHome temp;
    FakeApps apps;
    try {
        const auto report =
            Cleaner(homeAllowlist(temp.home())).run({}, kind, confirmed, permanentConfirmed, dryRun, deleter, apps);
        return report.permanent ? "ran, permanent" : "ran";
    } catch (const CleanupError& error) {
        return error.errorDescription();
    }
}

} // namespace

TEST(Cleaner, RefusesWithoutTheRightConfirmations) {
    StubDeleter erasing(true), moving(false);
    RecordingDeleter recording;
    const std::string notConfirmed = "Removing items needs explicit confirmation.";
    const std::string notAllowed = "Caches are only ever moved to the Trash, never erased.";
    const std::string needsOwn = "Emptying the Trash erases items for good and needs its own confirmation.";
    struct Case {
        CleanupKind kind;
        bool confirmed, permanentConfirmed, dryRun;
        Deleter& deleter;
        std::string expected;
    };
    // The general confirmation is checked first and is needed even for a dry run. A permanent
    // deleter is refused for caches whatever was confirmed, dry run included. The second
    // confirmation matters only when the Trash is really erased: a deleter that moves does without
    // it, and a dry run with an erasing deleter does not report itself as permanent.
    const std::vector<Case> cases{
        {CleanupKind::cache, false, true, true, recording, notConfirmed},
        {CleanupKind::trash, false, true, false, erasing, notConfirmed},
        {CleanupKind::cache, true, true, false, erasing, notAllowed},
        {CleanupKind::cache, true, true, true, erasing, notAllowed},
        {CleanupKind::trash, true, false, false, erasing, needsOwn},
        {CleanupKind::trash, true, true, false, erasing, "ran, permanent"},
        {CleanupKind::trash, true, true, true, erasing, "ran"},
        {CleanupKind::trash, true, false, false, moving, "ran"},
        {CleanupKind::cache, true, false, false, moving, "ran"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gate(c.kind, c.confirmed, c.permanentConfirmed, c.dryRun, c.deleter), c.expected)
            << static_cast<int>(c.kind) << c.confirmed << c.permanentConfirmed << c.dryRun;
}

TEST(Cleaner, DryRunMeasuresAndTouchesNothing) {
    TempHome temp;
    FakeHome home(temp);
    // Makes three candidates: the folder a and the file b in .cache, and the folder c in the npm
    // cache.
    home.file(".cache/a/x", 40'000).file(".cache/b", 8'000).file(".npm/_cacache/c/y", 4'000);
    const auto allowlist = homeAllowlist(temp.home());
    const auto scan = CleanupScanner(allowlist).scan();
    RecordingDeleter recording;
    FakeApps apps;
    const auto report = Cleaner(allowlist).run(scan.candidates, CleanupKind::cache, true, false, true, recording, apps);
    EXPECT_TRUE(recording.removed().empty());
    EXPECT_TRUE(report.dryRun);
    EXPECT_FALSE(report.permanent);
    EXPECT_EQ(report.paths.size(), 3u);
    // A dry run claims no gain: the reclaimed figure stays 0, and the estimate is given by
    // wouldReclaimBytes, which equals the total of the scan.
    EXPECT_EQ(report.afterBytes, 0);
    EXPECT_EQ(report.reclaimedBytes(), 0);
    EXPECT_EQ(report.wouldReclaimBytes(), CleanupMath::total(scan.candidates));
    EXPECT_EQ(namesIn(home.path(".cache")), (std::vector<std::string>{"a", "b"}));

    // The recording deleter records in order, and a real run with it touches nothing either.
    const auto recorded =
        Cleaner(allowlist).run(scan.candidates, CleanupKind::cache, true, false, false, recording, apps);
    EXPECT_EQ(recording.removed(), recorded.paths);
    // The recorded items count as handled, but they are still on disk, so their bytes appear on
    // the after side too and nothing is reclaimed.
    EXPECT_EQ(recorded.afterBytes, recorded.beforeBytes);
}

TEST(Cleaner, MovesCachesToTheDesktopTrashAndRecordsEverythingElse) {
    TempHome temp;
    FakeHome home(temp);
    const std::string h = temp.home();
    // Holds three cache entries, one of them a link to the canary folder, then an Xcode build
    // folder, and an item already in the Trash. That last one is of the other kind: a cache run
    // passes over it, and it turns up in none of the report's lists.
    home.file(".cache/com.example.Tool/db", 20'000)
        .file(".cache/plain/x", 30'000)
        .file("Library/Developer/Xcode/DerivedData/App-abc/Build/o", 50'000)
        .folder("canary/keep")
        .file("canary/keep/precious", 100)
        .link(".cache/link", h + "/canary")
        .file(".local/share/Trash/files/old", 10);
    const auto allowlist = homeAllowlist(h);
    auto candidates = CleanupScanner(allowlist).scan().candidates;
    // Twice the same path, a grandchild that was never offered, a child gone since the scan.
    candidates.push_back(candidates.front());
    // Its parent is .cache/plain, which is not an allowlisted folder, so it is rejected although
    // it exists and lies below one.
    candidates.push_back({"user-caches", "User caches", CleanupKind::cache, h + "/.cache/plain/x", "x", 1, std::nullopt,
                          false, std::nullopt});
    // As a direct child of .cache it has an allowed place, so it ends up among the failed paths
    // and not the rejected ones.
    candidates.push_back({"user-caches", "User caches", CleanupKind::cache, h + "/.cache/gone", "gone", 1, std::nullopt,
                          false, std::nullopt});

    // Only the build folder is in use. It must be blocked and left in place while the other caches
    // still move.
    FakeApps xcode({{h + "/Library/Developer/Xcode/DerivedData/App-abc", "Xcode"}});
    TrashingDeleter deleter;
    const auto report = Cleaner(allowlist).run(candidates, CleanupKind::cache, true, false, false, deleter, xcode);

    EXPECT_EQ(report.blocked, std::vector<CleanupError>{CleanupError::appRunning(
                                  h + "/Library/Developer/Xcode/DerivedData/App-abc", "Xcode")});
    EXPECT_TRUE(fs::exists(home.path("Library/Developer/Xcode/DerivedData/App-abc/Build/o")));
    EXPECT_EQ(report.rejected, std::vector<CleanupError>{CleanupError::pathRejected(
                                   h + "/.cache/plain/x", "not a direct child of an allowlisted folder")});
    EXPECT_EQ(report.failed, std::vector<std::string>{h + "/.cache/gone"});
    // The set drops the order, which is not checked here. It would also hide a path reported
    // twice, so the size of the original list is compared as well.
    std::set<std::string> moved(report.paths.begin(), report.paths.end());
    EXPECT_EQ(report.paths.size(), 3u);
    EXPECT_EQ(moved, (std::set<std::string>{h + "/.cache/com.example.Tool", h + "/.cache/plain", h + "/.cache/link"}));
    EXPECT_EQ(report.afterBytes, 0);
    // The two cache folders hold 20,000 and 30,000 bytes in their files, and the folders and the
    // link add a little more.
    EXPECT_GT(report.reclaimedBytes(), 50'000);
    EXPECT_FALSE(report.permanent);
    EXPECT_TRUE(namesIn(home.path(".cache")).empty());
    // The link moved as a link; what it pointed at is untouched.
    EXPECT_TRUE(fs::exists(home.path("canary/keep/precious")));

    // The desktop lists each moved cache with its original place, ready to be put back.
    std::set<std::string> originals;
    for (const auto& entry : orvel::platform::Trash().list()) originals.insert(entry.originalPath);
    for (const auto& path : moved) EXPECT_TRUE(originals.contains(path)) << path;
}

// The cache folder checked is the one moved from: a cache root swapped for a
// link to Documents after the check, or back and forth all through the check,
// the size walk and the move, never sends an item of Documents to the Trash.
TEST(Cleaner, ACacheFolderSwappedForALinkSendsNothingElseToTheTrash) {
    TempHome temp;
    FakeHome home(temp);
    const std::string caches = home.path(".cache");
    const std::string documents = home.path("Documents");
    // Both folders hold an entry called "big". Once .cache is a link to Documents, the path
    // .cache/big leads to the thesis, so a deleter that trusts the path alone would move it.
    home.file("Documents/big/thesis.odt", 100).file(".cache/big/seed", 10);
    const auto allowlist = homeAllowlist(temp.home());
    FakeApps apps;

    // Swapped once, between the check and the move.
    class SwapFirst final : public Deleter {
    public:
        SwapFirst(std::string folder, std::string target) : folder_(std::move(folder)), target_(std::move(target)) {}
        bool isPermanent() const override { return false; }
        // The cleaner has already checked the item when this is called. Swapping the folder first
        // and then passing the same item on leaves it to the real deleter to notice that the
        // folder is no longer the one judged.
        void remove(const orvel::platform::JudgedItem& item) override {
            FolderFlipper::toLink(folder_, target_);
            inner_.remove(item);
        }

    private:
        std::string folder_, target_;
        TrashingDeleter inner_;
    } swapping(caches, documents);
    const auto report = Cleaner(allowlist).run(CleanupScanner(allowlist).scan().candidates, CleanupKind::cache, true,
                                               false, false, swapping, apps);
    // The real cache folder has to be back before the checks, and before the rounds below write
    // into it again.
    FolderFlipper::restore(caches);
    EXPECT_EQ(report.failed, std::vector<std::string>{caches + "/big"});
    EXPECT_TRUE(fs::exists(documents + "/big/thesis.odt"));
    EXPECT_TRUE(orvel::platform::Trash().list().empty());

    // Swapped back and forth on another thread, round after round, while a
    // cache of a few hundred files is checked, measured and moved.
    TrashingDeleter deleter;
    int moved = 0;
    for (int round = 0; round < 20; ++round) {
        // Filled again in each round, since the round before may have moved the folder to the
        // Trash. This and the scan come before the flipper starts, so that the files land in the
        // real cache folder.
        for (int i = 0; i < 300; ++i) home.file(".cache/big/f" + std::to_string(i), 10);
        const auto candidates = CleanupScanner(allowlist).scan().candidates;
        FolderFlipper flipper(caches, documents);
        const auto result = Cleaner(allowlist).run(candidates, CleanupKind::cache, true, false, false, deleter, apps);
        // Ends the swapping before the checks below, which would otherwise look at folders still
        // changing places.
        flipper.stop();
        moved += int(result.paths.size());
        ASSERT_TRUE(fs::exists(documents + "/big/thesis.odt")) << "round " << round;
        for (const auto& entry : orvel::platform::Trash().list())
            ASSERT_EQ(entry.originalPath, caches + "/big") << "round " << round;
    }
    // How many rounds manage to move the cache depends on thread timing, so the number is recorded
    // and not asserted. What must hold in each round is that the thesis stays and that the Trash
    // lists nothing but .cache/big.
    RecordProperty("moved", moved);
}

TEST(Cleaner, AFailedRemovalCountsOnBothSides) {
    TempHome temp;
    FakeHome home(temp);
    home.file(".cache/locked/x", 40'000).file(".cache/free/y", 8'000);
    const auto allowlist = homeAllowlist(temp.home());
    const auto candidates = CleanupScanner(allowlist).scan().candidates;
    StubDeleter deleter(false, {home.path(".cache/locked")});
    FakeApps apps;
    const auto report = Cleaner(allowlist).run(candidates, CleanupKind::cache, true, false, false, deleter, apps);
    EXPECT_EQ(report.failed, std::vector<std::string>{home.path(".cache/locked")});
    EXPECT_EQ(report.paths, std::vector<std::string>{home.path(".cache/free")});
    // Can be measured after the run because the refused folder is still in place, untouched by the
    // stub.
    const int64_t locked = CleanupScanner::measure(home.path(".cache/locked")).bytes;
    EXPECT_EQ(report.afterBytes, locked);
    EXPECT_EQ(report.reclaimedBytes(), report.beforeBytes - locked);
    // The larger "locked" comes first in the scan, so index 1 is "free": the gain is exactly the
    // size of the one item that went.
    EXPECT_EQ(report.reclaimedBytes(), candidates[1].sizeBytes);
}

// Trash contents are outside input: a trashed link and a folder swapped for a
// link while the Trash is emptied lose the link only, never what it points at.
TEST(Cleaner, EmptyingTheTrashNeverFollowsALink) {
    TempHome temp;
    FakeHome home(temp);
    const std::string h = temp.home();
    home.file("canary/precious", 100)
        .file("other-canary/precious", 100)
        .link("to-canary", h + "/canary")
        .file("old/folder/file", 30'000)
        .file("swap/inner", 10)
        .file("note.txt", 10);
    orvel::platform::Trash trash;
    // Going through the real Trash also writes the .trashinfo records, whose removal is checked at
    // the end.
    for (const char* item : {"to-canary", "old", "swap", "note.txt"}) trash.moveToTrash(home.path(item));
    const std::string files = trash.homeFilesFolder();

    // Swaps "swap" for a link to the other canary after the allowlist's check.
    class Swapping final : public Deleter {
    public:
        Swapping(std::string swap, std::string target) : swap_(std::move(swap)), target_(std::move(target)) {}
        bool isPermanent() const override { return true; }
        // The allowlist has approved the path by now. The real folder is moved aside and a link to
        // the other canary takes its name, so following that name would erase the canary's
        // contents.
        void remove(const orvel::platform::JudgedItem& item) override {
            if (item.path == swap_) {
                fs::rename(swap_, swap_ + ".moved");
                fs::create_directory_symlink(target_, swap_);
            }
            inner_.remove(item);
        }

    private:
        std::string swap_, target_;
        FileManagerDeleter inner_;
    } deleter(files + "/swap", h + "/other-canary");

    const auto allowlist = homeAllowlist(h);
    const auto scan = CleanupScanner(allowlist).scan();
    ASSERT_EQ(scan.candidatesOf(CleanupKind::trash).size(), 4u);
    FakeApps apps;
    const auto report = Cleaner(allowlist).run(scan.candidates, CleanupKind::trash, true, true, false, deleter, apps);
    EXPECT_TRUE(report.permanent);
    // The swapped entry counts as removed too, since what stood under its name, the link, is gone.
    EXPECT_EQ(report.paths.size(), 4u);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(fs::exists(h + "/canary/precious"));
    EXPECT_TRUE(fs::exists(h + "/other-canary/precious"));
    // Only the moved-aside folder stays (it was never listed); every listed item lost its .trashinfo.
    EXPECT_EQ(namesIn(files), std::vector<std::string>{"swap.moved"});
    EXPECT_TRUE(namesIn(temp.dataHome() + "/Trash/info").empty());
    // The folder moved aside still holds its file, but only the items handed to the run are
    // counted, so the after side is 0.
    EXPECT_EQ(report.afterBytes, 0);
}

// Erasing counts what it removes instead of walking each item first: the
// figures are still what the scan measured (every name of a hard-linked file,
// a sparse file by its blocks, links and folders), and an item left partly in
// place (something mounted inside) is counted whole before and for its rest after.
TEST(Cleaner, ErasingCountsWhatEachItemHeld) {
    TempHome temp;
    FakeHome home(temp);
    // Each item covers its own case: "tree" mixes hard links, a sparse file, a link and an empty
    // folder, "mounted" will be left partly in place, and "single" is a plain file.
    home.file("tree/a", 70'000)
        .file("tree/deep/b", 5'000)
        .hardLink("tree/deep/b2", "tree/deep/b")
        .sparse("tree/holes", 1 << 20)
        .link("tree/ln", "a")
        .folder("tree/empty")
        .file("mounted/keep/inner", 9'000)
        .file("mounted/gone", 3'000)
        .file("single", 12'345);
    orvel::platform::Trash trash;
    for (const char* item : {"tree", "mounted", "single"}) trash.moveToTrash(home.path(item));
    const std::string files = trash.homeFilesFolder();
    // Makes the keep folder count as a foreign mount for as long as this object lives, so it has
    // to stay in scope until the run is over.
    const orvel::platform::detail::ScopedForeignMounts mounts({files + "/mounted/keep"});

    const auto allowlist = homeAllowlist(temp.home());
    const auto candidates = CleanupScanner(allowlist).scan().candidatesOf(CleanupKind::trash);
    ASSERT_EQ(candidates.size(), 3u);
    int64_t total = 0;
    for (const auto& candidate : candidates) total += candidate.sizeBytes;
    FileManagerDeleter deleter;
    FakeApps apps;
    const auto report = Cleaner(allowlist).run(candidates, CleanupKind::trash, true, true, false, deleter, apps);
    // The item is listed as failed although part of it is gone: mounted/gone is erased, while keep
    // and the folder around it stay.
    EXPECT_EQ(report.failed, std::vector<std::string>{files + "/mounted"});
    EXPECT_EQ(report.beforeBytes, total);
    const int64_t left = CleanupScanner::measure(files + "/mounted").bytes;
    // The rest is the inner file of 9,000 bytes plus the folders that lead to it, hence more than
    // 9,000.
    EXPECT_GT(left, 9'000);
    EXPECT_EQ(report.afterBytes, left);
    EXPECT_EQ(namesIn(files), std::vector<std::string>{"mounted"});
}

TEST(Cleaner, StandardDeletersAndReceipts) {
    EXPECT_TRUE(CleanupDeleters::standard(CleanupKind::trash)->isPermanent());
    EXPECT_FALSE(CleanupDeleters::standard(CleanupKind::cache)->isPermanent());
    // Erasing refuses anything outside a Trash.
    TempHome temp;
    FakeHome(temp).file(".cache/x", 10);
    EXPECT_THROW(FileManagerDeleter().remove({temp.path(".cache/x"), std::nullopt}), orvel::platform::SystemError);
    EXPECT_TRUE(fs::exists(temp.path(".cache/x")));

    const auto at = Clock::now();
    // A negative size before counts as 0, and 0 before with 3 after reclaims 0 and not -3. The
    // repeated "a" is dropped, and the first one keeps its place.
    const auto receipt =
        CleanupReceipt::make(CleanupKind::cache, -5, 3, 10, std::nullopt, {"a", "b", "a"}, "m", false, at);
    EXPECT_EQ(receipt.beforeBytes, 0);
    EXPECT_EQ(receipt.afterBytes, 3);
    EXPECT_EQ(receipt.reclaimedBytes, 0);
    EXPECT_EQ(receipt.paths, (std::vector<std::string>{"a", "b"}));
    // Here 9 before and 2 after reclaim 7. With the flag in front of the time turned on, the same
    // figures reclaim 0.
    EXPECT_EQ(CleanupReceipt::make(CleanupKind::trash, 9, 2, {}, {}, {}, "", false, at).reclaimedBytes, 7);
    EXPECT_EQ(CleanupReceipt::make(CleanupKind::trash, 9, 2, {}, {}, {}, "", true, at).reclaimedBytes, 0);
}
