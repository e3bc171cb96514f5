/*
 * Tests the detector that offers node_modules folders of projects left alone for a while, and also
 * package-manager caches. Helpers build small projects and then set their modification times back,
 * in that order, because writing a file renews its time. A scan then decides by age, a real
 * package.json, protected paths and minimum size, and a lockfile decides how the risk is rated.
 * The remaining tests check how activity is measured, where the size limit falls and what is
 * reported when time runs out or the scan is cancelled.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "reclaim/developer/node_detector.h"
#include "reclaim/support/dev_detector_support.h"
#include "support/fake_home.h"
#include "support/file_times.h"

using namespace orvel::reclaim;
using namespace orvel::test;

namespace {

using Clock = std::chrono::system_clock;

// Sets every direct entry of the project but node_modules to `age` before now.
void ageProject(const std::string& dir, Clock::duration age, Clock::time_point now) {
    // The iterator does not go into subfolders, so files inside .git keep their times and must be
    // aged separately. Leaving node_modules fresh means a project counts as stale only if that
    // folder is ignored.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != "node_modules") setModified(entry.path().string(), now - age);
}

// Writes the least that makes a project, package.json and a node_modules folder with content, plus
// the given files. Call it before ageProject, or the new files would look recent.
FakeHome& project(FakeHome& home, const std::string& dir, std::vector<std::string> files) {
    home.file(dir + "/node_modules/pkg/index.js", 40'000).file(dir + "/package.json", 10);
    for (const auto& f : files) home.file(dir + "/" + f, 10);
    return home;
}

} // namespace

TEST(NodeDetector, StaleProjectsWithTheirLockfiles) {
    TempHome temp;
    FakeHome home(temp);
    // One moment serves both for ageing the files and as the time of the scan, so the 30-day limit
    // can be tested exactly.
    const auto now = Clock::now();
    const auto days = [](double d) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(d * 86400));
    };
    // yarn.lock is listed first here, yet package-lock.json is the one reported later: the
    // detector has its own order of preference.
    project(home, "code/both", {"yarn.lock", "package-lock.json"});
    project(home, "code/bun", {"bun.lock"});
    project(home, "code/nolock", {"index.js"});
    project(home, "code/recent", {"index.js"});
    project(home, "Documents/mine", {"yarn.lock"});
    project(home, "code/kept/p", {"yarn.lock"});
    // Two folders that must not count as projects: one has no package.json, the other only a link
    // to one.
    home.file("code/nopkg/node_modules/a/x.js", 40'000).file("code/nopkg/index.js", 10);
    home.file("code/linkpkg/node_modules/a/x.js", 40'000)
        .file("code/real.json", 10)
        .link("code/linkpkg/package.json", home.path("code/real.json"));
    for (const char* dir :
         {"code/both", "code/bun", "code/nolock", "Documents/mine", "code/kept/p", "code/nopkg", "code/linkpkg"})
        ageProject(home.path(dir), days(30), now);
    // One hour short of the limit, 29 days and 23 hours, is still recent, whereas the others at
    // exactly 30 days are stale.
    ageProject(home.path("code/recent"), days(30) - std::chrono::hours(1), now);

    ReclaimContext context = devContext(temp.home());
    context.now = now;
    // Protecting the parent folder also covers the project p inside it.
    context.protectedPaths = {home.path("code/kept")};
    std::vector<std::string> progress;
    // The arguments are stale days, budget in seconds, minimum bytes and throttle; a minimum of 1
    // lets the small test projects through.
    auto result = NodeDetector(30, 60, 1, 0).scan(context, [&](const std::string& line) { progress.push_back(line); });
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Looking for node_modules folders…", "Looking at package-manager caches…"}));
    EXPECT_EQ(idsOf(result.candidates, true),
              (std::vector<std::string>{"nodemodules:" + home.path("Documents/mine/node_modules"),
                                        "nodemodules:" + home.path("code/both/node_modules"),
                                        "nodemodules:" + home.path("code/bun/node_modules"),
                                        "nodemodules:" + home.path("code/nolock/node_modules")}));
    // Only code/recent is counted. Projects left out for another reason, such as a protected path
    // or no real package.json, do not appear in this note.
    EXPECT_EQ(result.notes, std::vector<std::string>{"1 project with node_modules skipped because they changed within "
                                                     "the last 30 days."});

    const auto* both = candidateById(result, "nodemodules:" + home.path("code/both/node_modules"));
    EXPECT_EQ(both->title, "node_modules in both");
    EXPECT_EQ(both->summary,
              "Downloaded JavaScript dependencies for the project “both”, which you have not touched for 30 days.");
    EXPECT_EQ(both->risk, ReclaimRisk::safe);
    EXPECT_TRUE(both->regenerates);
    // The lockfile is named because it is what allows the same dependencies to be installed again.
    EXPECT_EQ(both->regenerationNote, "Reinstalled from package-lock.json with npm/yarn/pnpm/bun install.");
    EXPECT_EQ(both->evidence.front(), "Project folder: " + home.path("code/both"));
    EXPECT_EQ(both->evidence.back(), "Lockfile beside it: package-lock.json");
    EXPECT_TRUE(both->evidence[4].starts_with("Nothing in the project folder changed since "));
    EXPECT_EQ(candidateById(result, "nodemodules:" + home.path("code/bun/node_modules"))->evidence.back(),
              "Lockfile beside it: bun.lock");
    const auto* nolock = candidateById(result, "nodemodules:" + home.path("code/nolock/node_modules"));
    // Without a lockfile a new install may pick other versions, so the folder is not promised to
    // come back and the risk goes up.
    EXPECT_EQ(nolock->risk, ReclaimRisk::review);
    EXPECT_FALSE(nolock->regenerates);
    EXPECT_EQ(nolock->evidence.back(),
              "No lockfile (package-lock.json, yarn.lock, pnpm-lock.yaml, bun.lockb) found beside it");
}

TEST(NodeDetector, ActivityLooksOnlyAtDirectEntriesAndGitState) {
    TempHome temp;
    FakeHome home(temp);
    const auto now = Clock::now();
    project(home, "p", {"index.js", ".git/objects/ab/cd", ".git/index", ".git/HEAD"});
    ageProject(home.path("p"), std::chrono::hours(24 * 40), now);
    // These two lie below a direct entry, out of reach of ageProject, and would otherwise still
    // carry the current time.
    for (const char* inner : {".git/index", ".git/HEAD"})
        setModified(home.path(std::string("p/") + inner), now - std::chrono::hours(24 * 40));
    const auto old = NodeDetector::projectActivity(home.path("p"));
    ASSERT_TRUE(old);
    // Inside node_modules or deeper in .git: no activity.
    home.file("p/node_modules/pkg/new.js", 10).file("p/.git/objects/ef/gh", 10);
    // Puts .git itself back to 40 days, so the only new things are the files in node_modules and
    // deep in .git/objects, and neither may count as activity.
    setModified(home.path("p/.git"), now - std::chrono::hours(24 * 40));
    EXPECT_EQ(NodeDetector::projectActivity(home.path("p")), old);
    // The index is looked at although it lies inside .git, so work with git counts even when no
    // project file has changed.
    setModified(home.path("p/.git/index"), now);
    EXPECT_GT(*NodeDetector::projectActivity(home.path("p")), *old);
    // No folder gives no value at all, which differs from a very old time.
    EXPECT_EQ(NodeDetector::projectActivity(home.path("missing")), std::nullopt);
}

TEST(NodeDetector, SizeThresholdAndPackageCaches) {
    TempHome temp;
    FakeHome home(temp);
    project(home, "p", {"yarn.lock"});
    ageProject(home.path("p"), std::chrono::hours(24 * 60), Clock::now());
    home.folder(".npm/_cacache").file("Library/pnpm/store/v3/a", 20'000).file(".local/share/pnpm/store/v3/b", 20'000);
    // The limit is taken from the measured size on disk, because allocated bytes depend on the
    // file system and not just on the 40,000 written.
    const int64_t modules = allocatedBytes(home.path("p/node_modules"));
    auto at = NodeDetector(30, 60, modules, 0).scan(devContext(temp.home()), {});
    EXPECT_TRUE(candidateById(at, "nodemodules:" + home.path("p/node_modules")));
    // One byte above the size drops the folder, while a limit equal to the size keeps it, so the
    // minimum is inclusive.
    auto above = NodeDetector(30, 60, modules + 1, 0).scan(devContext(temp.home()), {});
    EXPECT_FALSE(candidateById(above, "nodemodules:" + home.path("p/node_modules")));

    // The npm cache folder exists but is empty, so it is not offered.
    EXPECT_FALSE(candidateById(at, "node.npm.cache"));
    const auto* pnpm = candidateById(at, "node.pnpm.store");
    ASSERT_TRUE(pnpm);
    // Both possible pnpm stores are joined in one candidate. Its evidence has three measured lines
    // and one per path, 3 + 2 = 5.
    EXPECT_EQ(pnpm->paths,
              (std::vector<std::string>{home.path("Library/pnpm/store"), home.path(".local/share/pnpm/store")}));
    EXPECT_EQ(pnpm->risk, ReclaimRisk::review);
    EXPECT_EQ(pnpm->action, ReclaimAction::deleteCacheContents);
    EXPECT_EQ(pnpm->evidence.size(), 5u);
    EXPECT_TRUE(pnpm->evidence[3].starts_with("store: "));
}

TEST(NodeDetector, BudgetZeroAndCancel) {
    TempHome temp;
    FakeHome home(temp);
    project(home, "p", {"yarn.lock"});
    ageProject(home.path("p"), std::chrono::hours(24 * 60), Clock::now());
    home.file(".npm/_cacache/x", 20'000);
    // With no time at all there are two notes: first that the project search is incomplete, then
    // the general one from the run. The npm cache is not offered either, although it has content.
    auto late = NodeDetector(30, 0, 1, 0).scan(devContext(temp.home()), {});
    EXPECT_TRUE(late.candidates.empty());
    EXPECT_EQ(late.notes, (std::vector<std::string>{
                              "Project search stopped early (time budget); some projects may not have been checked.",
                              "Stopped early after the 0s time budget; sizes and results may be incomplete."}));
    // A cancelled scan gives one note only; the search adds none of its own about the time budget.
    auto cancelled = NodeDetector(30, 60, 1, 0).scan(devContext(temp.home(), cancelledFlag()), {});
    EXPECT_TRUE(cancelled.candidates.empty());
    EXPECT_EQ(cancelled.notes, std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
}
