/*
 * Exercises the shared base of the developer detectors: the text helpers, the run object that
 * measures and filters candidates, the folder walker and the file status calls. Tests that touch
 * the disk build a temporary home and hand its path to a context, a run or a walker, while the
 * finish tests use made-up paths and never need them to exist. In a run, candidates go into finish
 * together with the notes and refused folders gathered so far, and come out filtered, sorted and
 * with a closing note if the run was cut short. The walker hands each folder it lists to a
 * callback and reports counts, refusals and the reason it stopped. The final test pins the order
 * of the whole detector registry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_run.h"
#include "reclaim/developer/dev_walker.h"
#include "reclaim/developer/developer_detectors.h"
#include "support/fake_home.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::test::cancelledFlag;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

// Both optional arguments default to empty, so a test that names neither sees just the rules that
// finish applies by itself.
ReclaimContext contextAt(const std::string& home, std::vector<std::string> protectedPaths = {},
                         std::optional<std::string> vault = {}) {
    return ReclaimContext{home, std::move(protectedPaths), std::chrono::system_clock::now(), {}, std::move(vault)};
}

// Sets only the three fields the finish tests depend on; the default of one byte keeps size out of
// the way when a test is about paths.
ReclaimCandidate at(std::string id, std::vector<std::string> paths, int64_t bytes = 1) {
    ReclaimCandidate c;
    c.id = std::move(id);
    c.paths = std::move(paths);
    c.bytes = bytes;
    return c;
}

// The deadline lies an hour ahead on the steady clock, so a walk ends early only when a test
// overwrites deadline or cancel on the returned walker before calling walk.
DevWalker walkerOver(const std::string& root, int maxDepth) {
    return DevWalker{root, maxDepth, std::chrono::steady_clock::now() + std::chrono::hours(1), {}, 0, 0};
}

} // namespace

TEST(DevFmt, CountsAndDays) {
    EXPECT_EQ(orvel::platform::plural(1, "file"), "1 file");
    EXPECT_EQ(orvel::platform::plural(0, "file"), "0 files");
    EXPECT_EQ(orvel::platform::plural(240, "file"), "240 files");
    EXPECT_EQ(orvel::platform::plural(2, "batch", "es"), "2 batches");
    // A fixed local time makes the expected date text independent of the day the test runs.
    auto now = orvel::platform::fromLocal(2024, 2, 12, 20, 0, 0);
    // Fractional hours need the explicit cast, because a floating-point duration does not convert
    // implicitly to the integral ticks of the system clock.
    auto hours = [](double h) {
        return std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(h * 3600));
    };
    // 12.7 days before 12 February 20:00 is 31 January 03:12 local time; the date follows the
    // exact moment, while the day count drops the fraction and gives 12.
    EXPECT_EQ(DevFmt::when(now - hours(12.7 * 24), now), "2024-01-31 (12 days ago)");
    EXPECT_TRUE(DevFmt::when(now - hours(1.9 * 24), now).ends_with(" (1 day ago)"));
    EXPECT_TRUE(DevFmt::when(now - hours(2.0 * 24), now).ends_with(" (2 days ago)"));
    // A time five hours ahead still reads as 0 days, so a file stamped in the future never shows a
    // negative age.
    EXPECT_TRUE(DevFmt::when(now + hours(5), now).ends_with(" (0 days ago)"));
}

// Each row passes one candidate through finish and checks whether it survives. A candidate stands
// or falls as a whole: in "outside home" the first path is fine, yet the second one, /tmp/x, drops
// both.
TEST(DevRun, FinishKeepsOnlySafePaths) {
    const std::string home = "/home/u";
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool allowProjectFolders;
        bool kept;
    };
    // Several rows sit right beside a guarded name: .ssh is refused but .sshx is kept, and
    // work/keep is refused but work/keeper is kept. A plain string prefix test would get these
    // wrong, so paths must be compared by whole components. The key folder, protected and vault
    // rows pass true for project folders, showing that this permission does not lift those guards.
    const Case cases[] = {
        {"plain cache", {"/home/u/Library/Caches/x"}, false, true},
        {"no paths", {}, false, false},
        {"the home itself", {"/home/u"}, false, false},
        {"outside home", {"/home/u/ok", "/tmp/x"}, false, false},
        {"a database", {"/home/u/app/data.db"}, false, false},
        {"a sqlite file", {"/home/u/app/data.sqlite"}, false, false},
        {"editor state", {"/home/u/.config/Code/User/globalStorage/state.vscdb.backup"}, false, false},
        {"mail", {"/home/u/Library/Mail/V10"}, false, false},
        {"key folder", {"/home/u/.ssh"}, true, false},
        {"next to a guarded name", {"/home/u/.sshx"}, false, true},
        {"documents, not allowed", {"/home/u/Documents/app/build"}, false, false},
        {"documents, allowed", {"/home/u/Documents/app/build"}, true, true},
        {"inside protected", {"/home/u/work/keep/build"}, true, false},
        {"contains protected", {"/home/u/work"}, true, false},
        {"the protected one", {"/home/u/work/keep"}, true, false},
        {"beside protected", {"/home/u/work/keeper"}, true, true},
        {"inside the vault", {"/home/u/Vault/2024/x"}, true, false},
        {"contains the vault", {"/home/u/Data"}, true, true},
    };
    for (const auto& test : cases) {
        // The protected path is given with a trailing slash while the rows name it without one, so
        // finish has to treat both spellings as the same folder. A new run per row keeps state
        // from one case out of the next.
        DevRun run(contextAt(home, {"/home/u/work/keep/"}, "/home/u/Vault"), 60);
        auto result = run.finish({at("c", test.paths)}, test.allowProjectFolders, {});
        EXPECT_EQ(result.candidates.size(), test.kept ? 1u : 0u) << test.what;
    }
    // A vault outside the home, and a candidate holding it.
    DevRun outside(contextAt(home, {}, "/home/u/Data/Vault"), 60);
    // Here the vault lies below /home/u/Data, so removing that folder would take the vault with
    // it. The same path was kept in the table, where the vault was /home/u/Vault.
    EXPECT_TRUE(outside.finish({at("c", {"/home/u/Data"})}, true, {}).candidates.empty());
}

TEST(DevRun, FinishOrdersAndNotes) {
    // The home carries a trailing slash and must still match the candidates below it. The budget
    // of 60.9 seconds shows up as "60s" in the note, cut down rather than rounded.
    DevRun run(contextAt("/home/u/"), 60.9);
    run.notes().push_back("own note");
    // denied() gives access to the run's own set, so the refused folders come out sorted and
    // without duplicates however they were added.
    run.denied() = {"/home/u/b", "/home/u/a"};
    run.markStopped();
    auto result =
        run.finish({at("b", {"/home/u/b"}, 5), at("a", {"/home/u/a"}, 5), at("z", {"/home/u/z"}, 9)}, false, {"extra"});
    std::vector<std::string> ids;
    for (const auto& c : result.candidates) ids.push_back(c.id);
    // The largest comes first: z with 9 bytes. The two with 5 bytes tie, and a precedes b although
    // b was passed in first, which keeps the result stable between scans.
    EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "b"}));
    // The order is fixed: notes collected during the run, then those passed to finish, then the
    // one about stopping.
    EXPECT_EQ(result.notes, (std::vector<std::string>{
                                "own note", "extra",
                                "Stopped early after the 60s time budget; sizes and results may be incomplete."}));
    EXPECT_EQ(result.denied, (std::vector<std::string>{"/home/u/a", "/home/u/b"}));

    auto cancelled = contextAt("/home/u");
    cancelled.cancel = cancelledFlag();
    // A cancelled run that was never marked as stopped gets the cancel note alone, without any
    // mention of the time budget.
    EXPECT_EQ(DevRun(cancelled, 60).finish({}, false, {}).notes,
              std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
}

TEST(DevRun, CacheMeasuresWhatExists) {
    TempHome home;
    FakeHome fake(home);
    // c3 is a link to c1; following it would count the same 20,000 bytes twice.
    fake.file("c1/a.bin", 20'000).file("c2/b.bin", 30'000).link("c3", fake.path("c1")).folder("empty");
    DevRun run(contextAt(home.home()), 60);
    DevRun::CacheSpec spec;
    spec.id = "dev.test";
    spec.extra = {"extra line"};
    // None of these can add a byte: one path does not exist, one is a link and one is an empty
    // folder.
    spec.paths = {fake.path("missing"), fake.path("c3"), fake.path("empty")};
    EXPECT_EQ(run.cache(spec), std::nullopt); // nothing existing has a byte

    // The link sits between two real folders, so the check below also shows that dropping it
    // leaves the others in the order given.
    spec.paths = {fake.path("c1"), fake.path("c3"), fake.path("c2")};
    auto candidate = run.cache(spec);
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->paths, (std::vector<std::string>{fake.path("c1"), fake.path("c2")}));
    int64_t c1 = DevFS::measure(fake.path("c1"), {}, std::nullopt).bytes;
    int64_t c2 = DevFS::measure(fake.path("c2"), {}, std::nullopt).bytes;
    EXPECT_EQ(candidate->bytes, c1 + c2);
    EXPECT_EQ(candidate->itemCount, 2);
    // Three measured lines, the one extra line of the spec and one line for each of the two kept
    // paths make 3 + 1 + 2 = 6.
    ASSERT_EQ(candidate->evidence.size(), 6u);
    EXPECT_EQ(candidate->evidence[0], "Size on disk: " + orvel::platform::byteCountFile(c1 + c2));
    EXPECT_EQ(candidate->evidence[1], "2 files measured");
    EXPECT_TRUE(candidate->evidence[2].starts_with("Newest file modified "));
    EXPECT_EQ(candidate->evidence[3], "extra line");
    EXPECT_EQ(candidate->evidence[4], "c1: " + orvel::platform::byteCountFile(c1));
    EXPECT_FALSE(run.stopped());

    // A negative budget has run out before any work starts, so nothing is offered for c1, although
    // it has content, and the run records that it stopped.
    DevRun late(contextAt(home.home()), -1);
    spec.paths = {fake.path("c1")};
    EXPECT_EQ(late.cache(spec), std::nullopt);
    EXPECT_TRUE(late.stopped());
    // A measurement that was cut short holds only a partial sum, so the text must present it as a
    // lower bound.
    Measure cut;
    cut.stop = StopReason::timeBudget;
    EXPECT_EQ(late.evidence(cut)[0],
              "Size on disk: " + orvel::platform::byteCountFile(0) + " or more (measurement stopped early)");
}

// Covers what is visited, in which order, and the three ways a walk ends without listing anything.
TEST(DevWalker, VisitsInOrderAndSkipsWhatItMust) {
    TempHome home;
    FakeHome fake(home);
    fake.folder("root/b/inner")
        .folder("root/a/deeper/deepest")
        .folder("root/Library/x")
        .folder("root/sub/Library/y")
        .folder("root/.hidden/h")
        .folder("root/node_modules/m")
        .folder("root/Tool.APP/Contents")
        .folder("root/claimed/c")
        .link("root/link", fake.path("root/a"));
    std::vector<std::string> visited;
    std::set<std::string> rootNames;
    auto outcome = walkerOver(fake.path("root"), 2)
                       .walk([&](const std::string& folder, const std::set<std::string>& names, int depth) {
                           visited.push_back(folder.substr(fake.path("root").size()) + "@" + std::to_string(depth));
                           if (depth == 0) rootNames = names;
                           // The returned names are subfolders the walker must not enter, which is
                           // how a detector keeps the walk out of a folder it has already taken.
                           return std::set<std::string>{"claimed"};
                       });
    // The walk is depth first and sorted by name. Library is skipped directly below the root but
    // visited below sub, and Tool.APP shows that the bundle suffix is matched regardless of case.
    // With a depth limit of 2, a/deeper is visited and a/deeper/deepest is not.
    EXPECT_EQ(visited, (std::vector<std::string>{"@0", "/a@1", "/a/deeper@2", "/b@1", "/b/inner@2", "/sub@1",
                                                 "/sub/Library@2"}));
    // The callback still sees the names of entries the walker will not enter, so a detector can
    // look for hidden or linked markers.
    EXPECT_TRUE(rootNames.count(".hidden") && rootNames.count("link"));
    EXPECT_EQ(outcome.dirsListed, 7);
    EXPECT_FALSE(outcome.timedOut || outcome.cancelled);

    // A root that is itself a link is not followed. The callback may also be empty, as in the
    // other walks below.
    EXPECT_EQ(walkerOver(fake.path("root/link"), 5).walk({}).dirsListed, 0);
    auto cancelled = walkerOver(fake.path("root"), 5);
    cancelled.cancel = cancelledFlag();
    EXPECT_TRUE(cancelled.walk({}).cancelled);
    auto late = walkerOver(fake.path("root"), 5);
    // This deadline has passed by the time walk looks at it, and the check comes before the first
    // listing, hence zero folders.
    late.deadline = std::chrono::steady_clock::now();
    auto lateOutcome = late.walk({});
    EXPECT_TRUE(lateOutcome.timedOut);
    EXPECT_EQ(lateOutcome.dirsListed, 0);
}

TEST(DevWalker, RecordsRefusedFoldersAndGoesOn) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome(shared).folder("a/x").unreadable("b").folder("c/y");
        // Permission bits do not stop root from reading a folder, so as root there would be no
        // refusal to observe.
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        auto outcome = walkerOver(shared, 3).walk({});
        EXPECT_EQ(outcome.denied, std::vector<std::string>{shared + "/b"});
        // The five are the root, a, a/x, c and c/y. The refused b is reported but not counted, and
        // the walk goes on to c after it.
        EXPECT_EQ(outcome.dirsListed, 5);
        DevRun run(contextAt(shared), 60);
        // A run records a refused folder itself when listing children, so callers get an empty
        // list and need no error handling of their own.
        EXPECT_TRUE(run.children(shared + "/b").empty());
        EXPECT_EQ(run.denied(), std::set<std::string>{shared + "/b"});
    }));
}

TEST(DevFS, StatusKeepsTheWholeDeviceNumber) {
    TempHome home;
    FakeHome fake(home);
    fake.file("f").link("l", "f");
    auto file = DevFS::lstat(fake.path("f"));
    ASSERT_TRUE(file);
    struct stat info;
    ASSERT_EQ(::lstat(fake.path("f").c_str(), &info), 0);
    // Compared with the raw system call, so a narrower field that cut off part of the device
    // number would show up here.
    EXPECT_EQ(file->dev, info.st_dev);
    EXPECT_TRUE(file->isFile && !file->isDir && !file->isLink);
    EXPECT_TRUE(DevFS::lstat(fake.path("l"))->isLink);
    // The link is judged as a link even though it leads to a plain file.
    EXPECT_FALSE(DevFS::isRealFile(fake.path("l")));
    EXPECT_EQ(DevFS::lstat(fake.path("none")), std::nullopt);
    // A path that exists but is no folder counts as failed, while an absent one is merely missing;
    // callers can tell the two apart.
    EXPECT_EQ(listFolder(fake.path("f")).kind, Listing::Kind::failed);
    EXPECT_EQ(listFolder(fake.path("none")).kind, Listing::Kind::missing);
}

TEST(ReclaimDetectors, RegistryOrder) {
    std::vector<std::string> ids;
    for (const auto& detector : ReclaimDetectors::all()) ids.push_back(detector->id());
    // The developer detectors first (their own order is tested with them), then the others.
    const size_t developer = DeveloperDetectors::all().size();
    // Must hold before the next check, because an iterator moved past the end of ids would be
    // undefined behaviour.
    ASSERT_GE(ids.size(), developer);
    EXPECT_EQ(
        std::vector<std::string>(ids.begin() + developer, ids.end()),
        (std::vector<std::string>{"system.caches", "system.logs", "system.trash", "system.ios", "system.snapshots",
                                  "system.largefiles", "system.downloads", "system.mail", "system.explainer",
                                  "system.apps", "deep.simdevices", "deep.simruntimes", "deep.coredevice",
                                  "deep.containers", "deep.dotcache", "deep.models", "deep.appdb", "deep.folders"}));
}
