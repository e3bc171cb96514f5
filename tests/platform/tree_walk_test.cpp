/*
 * Runs walkTreeParallel and walkTree over real folders in a temporary home and compares what the
 * visitors were told with what the trees hold. The parallel tests add sizes from child to parent,
 * then cancel or throw partway and count the folder objects still alive. Many of the walkTree
 * tests record callbacks as strings, so that order, skipping, stopping and reading ahead can be
 * checked by comparing lists. The last two walk very deep trees, one with few descriptors and one
 * with a folder moved during the walk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "support/deep_tree.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

using test::TempHome;
using test::writeFile;

// Sums file sizes bottom-up and records the order folders finish in.
class SumVisitor : public ParallelTreeVisitor {
public:
    // Each object counts itself in the visitor's live counter for as long as it exists, so a count
    // of zero after a walk shows that no folder was leaked, even when the walk was cancelled or
    // threw. The counter and the byte sum are atomic because several threads may change them at
    // once.
    struct Folder : WalkFolder {
        explicit Folder(std::atomic<int>& live) : live(live) { ++live; }
        ~Folder() override { --live; }
        std::atomic<int>& live;
        std::atomic<int64_t> bytes{0};
    };

    std::unique_ptr<WalkFolder> makeFolder(const WalkFolder*, std::string_view) override {
        return std::make_unique<Folder>(live);
    }
    WalkStep entry(WalkFolder& folder, const char* name, const struct stat* info, int) override {
        if (std::string(name) == "skipped") return WalkStep::skipChildren;
        // The cast holds because makeFolder creates nothing but Folder objects. Folders are not
        // added themselves, an entry without info adds nothing, and a link adds its own size.
        if (info && !S_ISDIR(info->st_mode)) static_cast<Folder&>(folder).bytes += info->st_size;
        return WalkStep::proceed;
    }
    void finished(WalkFolder& walked) override {
        auto& folder = static_cast<Folder&>(walked);
        // Thrown before the lock is taken and before anything is recorded: the failing folder gets
        // no entry in sums and passes no bytes to its parent.
        if (throwAt == folder.path) throw std::runtime_error("visitor failed");
        std::lock_guard lock(mutex);
        sums[folder.path] = folder.bytes;
        if (folder.parent) {
            EXPECT_EQ(sums.count(folder.parent->path), 0u) << "parent finished before " << folder.path;
            static_cast<Folder*>(folder.parent)->bytes += folder.bytes;
        }
        if (cancelAt == folder.path) cancel.cancel();
    }

    std::atomic<int> live{0};
    std::mutex mutex;
    std::map<std::string, int64_t> sums;
    std::string throwAt;
    std::string cancelAt;
    CancelFlag cancel = CancelFlag::make();
};

class ParallelWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Six s folders are spread over three d folders: s1 and s4 both land in d1. Each file has
        // a size of its own, such as 100 + 2 * 10 + 3 = 123 for s2/f3, so a file missed or counted
        // twice changes the totals.
        for (int d = 0; d < 6; ++d)
            for (int f = 0; f < 5; ++f)
                writeFile(root + "/d" + std::to_string(d % 3) + "/s" + std::to_string(d) + "/f" + std::to_string(f),
                          std::string(100 + d * 10 + f, 'x'));
        writeFile(root + "/top.txt", std::string(7, 't'));
        writeFile(root + "/skipped/hidden.txt", std::string(1000, 'h'));
        ASSERT_EQ(::symlink((root + "/d0").c_str(), (root + "/link").c_str()), 0);
    }

    TempHome home;
    // Initialised from home, so home has to stay declared above it.
    std::string root = home.path("tree");
};

TEST_F(ParallelWalkTest, SumsBottomUpTheSameAtAnyWidthWithoutFollowingLinks) {
    std::map<std::string, int64_t> reference;
    // Width 1 has to come first: it fills the reference that the wider walks are compared with.
    for (int width : {1, 2, 8}) {
        SCOPED_TRACE(width);
        SumVisitor visitor;
        // The root is given with a trailing slash, yet the sums are looked up below under root
        // without it, so the walk has to drop the slash from its paths.
        EXPECT_FALSE(walkTreeParallel(root + "/", width, CancelFlag(), visitor).cancelled);
        EXPECT_EQ(visitor.live.load(), 0);
        if (width == 1) {
            reference = visitor.sums;
            // Root, the three d folders and six s folders; "skipped" and the link are not entered.
            EXPECT_EQ(reference.size(), 10u);
            EXPECT_EQ(reference.count(root + "/link"), 0u);
            // top.txt gives the 7 and the thirty files 3810, so 3817 in all; the 1000 bytes under
            // skipped must not appear. The link's own size is added below, read with lstat because
            // it depends on the length of its target path.
            int64_t files = 7;
            for (int d = 0; d < 6; ++d)
                for (int f = 0; f < 5; ++f) files += 100 + d * 10 + f;
            struct stat link;
            ASSERT_EQ(::lstat((root + "/link").c_str(), &link), 0);
            EXPECT_EQ(reference[root], files + link.st_size);
        }
        EXPECT_EQ(visitor.sums, reference);
    }
}

TEST_F(ParallelWalkTest, CancellingOrAFailingVisitorEndsTheWalkAndFreesEveryFolder) {
    {
        SumVisitor visitor;
        visitor.cancelAt = root + "/d1/s1";
        EXPECT_TRUE(walkTreeParallel(root, 3, visitor.cancel, visitor).cancelled);
        EXPECT_EQ(visitor.sums.count(root), 0u);
        EXPECT_EQ(visitor.live.load(), 0);
    }
    {
        SumVisitor visitor;
        visitor.throwAt = root + "/d2";
        EXPECT_THROW(walkTreeParallel(root, 3, CancelFlag(), visitor), std::runtime_error);
        EXPECT_EQ(visitor.sums.count(root), 0u);
        EXPECT_EQ(visitor.live.load(), 0);
    }
    SumVisitor missing;
    EXPECT_FALSE(walkTreeParallel(home.path("absent"), 2, CancelFlag(), missing).cancelled);
    // A root that does not exist is still made and finished as one empty folder, with a sum of 0,
    // rather than reported as cancelled.
    EXPECT_EQ(missing.sums, (std::map<std::string, int64_t>{{home.path("absent"), 0}}));
}

// What a visitor of an ordered walk sees, in order: entries by their path
// below the root, "folder:" and the path for each folder shown whole, and
// "failed:" / "unlisted:" for what could not be read.
struct Seen {
    std::vector<std::string> events;
    WalkOutcome outcome;
};

// Appends the callbacks to one list, so their order relative to each other is kept. The folder
// rule is set only when one is given; otherwise no "folder:" events are recorded.
Seen walkSeeing(const std::string& root, WalkOptions options,
                const std::function<WalkStep(const std::string&, std::span<const std::string>)>& folder = {}) {
    Seen seen;
    const auto below = [&](const std::string& path) {
        return path.size() > root.size() ? path.substr(root.size() + 1) : ".";
    };
    TreeVisitor visitor{
        .entry =
            [&](const WalkEntry& entry) {
                seen.events.push_back(below(entry.path));
                EXPECT_EQ(entry.name, lastComponent(entry.path));
                struct stat again {};
                // Looking the name up again through folderFd, without following links, checks that
                // the descriptor is open on the folder holding this entry: the inode must match
                // the one the walk reported.
                EXPECT_EQ(::fstatat(entry.folderFd, std::string(entry.name).c_str(), &again, AT_SYMLINK_NOFOLLOW), 0);
                EXPECT_EQ(again.st_ino, entry.info.st_ino);
                return WalkStep::proceed;
            },
        .failed = [&](const std::string& path, int) { seen.events.push_back("failed:" + below(path)); },
        .unlisted = [&](const std::string& path, int) { seen.events.push_back("unlisted:" + below(path)); }};
    if (folder)
        visitor.folder = [&](const std::string& path, std::span<const std::string> names) {
            seen.events.push_back("folder:" + below(path));
            return folder(path, names);
        };
    seen.outcome = walkTree(root, visitor, options);
    return seen;
}

std::string sameName(const std::string& name) {
    return name;
}

TEST(TreeWalk, OrderedWalksVisitByKeyAndSubfoldersAsMetOrLastTheSameWithReadingAhead) {
    TempHome home;
    const std::string root = home.path("tree");
    for (const char* name : {"B.txt", "b.txt", "c.txt", "a/z.txt", "a/y/x.txt"}) writeFile(root + "/" + name, "x");
    const std::vector<std::string> asMet = {"B.txt", "a", "a/y", "a/y/x.txt", "a/z.txt", "b.txt", "c.txt"};
    // The folder a keeps its sorted place as an entry, but its contents wait until all entries of
    // the root were visited; a/y/x.txt waits in the same way behind a/z.txt.
    const std::vector<std::string> filesFirst = {"B.txt", "a", "b.txt", "c.txt", "a/y", "a/z.txt", "a/y/x.txt"};
    const struct {
        const char* what;
        WalkOptions options;
        std::vector<std::string> expected;
    } cases[] = {
        {"bytes, subfolders as met", {.sortKey = sameName}, asMet},
        {"bytes, subfolders last", {.sortKey = sameName, .subfoldersLast = true}, filesFirst},
        {"read ahead", {.sortKey = sameName, .readAhead = 3}, asMet},
        {"read ahead, subfolders last", {.sortKey = sameName, .subfoldersLast = true, .readAhead = 3}, filesFirst},
        {"keys folded, ties by bytes",
         {.sortKey = [](const std::string& name) { return Text::lowercased(name); }},
         {"a", "a/y", "a/y/x.txt", "a/z.txt", "B.txt", "b.txt", "c.txt"}},
    };
    // In the last case B.txt and b.txt share the key b.txt, so their bytes decide and B.txt comes
    // first, while a now sorts ahead of both.
    for (const auto& c : cases) {
        const Seen seen = walkSeeing(root, c.options);
        EXPECT_EQ(seen.events, c.expected) << c.what;
        EXPECT_FALSE(seen.outcome.stopped || seen.outcome.cancelled) << c.what;
    }
}

// Folders read on other threads reach the visitor in the walk's own order,
// folder rule, skipped subfolders and all.
TEST(TreeWalk, ReadingAheadChangesNothingTheVisitorSees) {
    TempHome home;
    const std::string root = home.path("wide");
    for (int t = 0; t < 30; ++t)
        for (int s = 0; s < 3; ++s)
            for (int f = 0; f < 3; ++f)
                writeFile(root + "/t" + std::to_string(t) + "/s" + std::to_string(s) + "/f" + std::to_string(f), "x");
    writeFile(root + "/t4/s1/marker", "");
    const auto rule = [](const std::string&, std::span<const std::string> names) {
        return std::find(names.begin(), names.end(), "marker") != names.end() ? WalkStep::skipChildren
                                                                              : WalkStep::proceed;
    };
    const Seen alone = walkSeeing(root, {.sortKey = sameName}, rule);
    EXPECT_EQ(std::count(alone.events.begin(), alone.events.end(), "folder:t4/s1"), 1);
    EXPECT_EQ(std::count(alone.events.begin(), alone.events.end(), "t4/s1/f0"), 0) << "a folder the rule skips";
    // Repeated because the timing of the reading threads differs from run to run, and a wrong
    // order might show only now and then.
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(walkSeeing(root, {.sortKey = sameName, .readAhead = 4}, rule).events, alone.events);
}

TEST(TreeWalk, AFolderRuleSeesEveryNameAndCanSkipOrStop) {
    TempHome home;
    const std::string root = home.path("tree");
    for (const char* name : {"keep/f.txt", "proj/.marker", "proj/inside.txt", "top.txt"})
        writeFile(root + "/" + name, "x");
    std::map<std::string, std::set<std::string>> names;
    const Seen seen =
        walkSeeing(root, {.sortKey = sameName}, [&](const std::string& path, std::span<const std::string> listed) {
            names[path] = {listed.begin(), listed.end()};
            return names[path].contains(".marker") ? WalkStep::skipChildren : WalkStep::proceed;
        });
    // proj is visited as an entry of the root before the rule sees its names, so skipping it hides
    // only its contents.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"folder:.", "keep", "folder:keep", "keep/f.txt", "proj",
                                                     "folder:proj", "top.txt"}));
    EXPECT_EQ(names[root + "/proj"], (std::set<std::string>{".marker", "inside.txt"}));

    const Seen rootSkipped = walkSeeing(root, {}, [](const std::string&, auto) { return WalkStep::skipChildren; });
    EXPECT_EQ(rootSkipped.events, std::vector<std::string>{"folder:."});
    EXPECT_FALSE(rootSkipped.outcome.stopped);
    const Seen stopped = walkSeeing(root, {.readAhead = 2}, [&](const std::string& path, auto) {
        return path == root + "/keep" ? WalkStep::stop : WalkStep::proceed;
    });
    EXPECT_TRUE(stopped.outcome.stopped);
    EXPECT_EQ(stopped.events.back(), "folder:keep");
}

// Each folder entered is left once its entries were visited, deepest first,
// with the folder holding it open; streamed (in the folder's own order) or
// read whole alike, and stop ends the walk there.
TEST(TreeWalk, FoldersAreLeftAfterTheirContentsFromTheFolderHoldingThem) {
    TempHome home;
    const std::string root = home.path("tree");
    for (const char* name : {"a/y/x.txt", "a/z.txt", "b.txt", "c/w.txt"}) writeFile(root + "/" + name, "x");
    std::vector<std::string> events;
    // Clears the events of the previous walk first, so each check sees one walk alone. The left
    // callback records its event before it returns stop, which makes stopAt's folder the last in
    // the list.
    const auto walk = [&](const WalkOptions& options, const std::string& stopAt) {
        events.clear();
        return walkTree(root,
                        {.entry =
                             [&](const WalkEntry& entry) {
                                 events.push_back(entry.path.substr(root.size() + 1));
                                 return WalkStep::proceed;
                             },
                         .left =
                             [&](const std::string& path, std::string_view name, int folderFd) {
                                 struct stat info {};
                                 // The folder just left is looked up by name from folderFd; if no
                                 // folder is found there, the event gets a suffix that makes the
                                 // comparisons with the plain names fail.
                                 const bool held = ::fstatat(folderFd, std::string(name).c_str(), &info,
                                                             AT_SYMLINK_NOFOLLOW) == 0 &&
                                                   S_ISDIR(info.st_mode);
                                 events.push_back("left:" + path.substr(root.size() + 1) + (held ? "" : " unheld"));
                                 return path == root + "/" + stopAt ? WalkStep::stop : WalkStep::proceed;
                             }},
                        options);
    };
    EXPECT_FALSE(walk({.sortKey = sameName}, "").stopped);
    EXPECT_EQ(events, (std::vector<std::string>{"a", "a/y", "a/y/x.txt", "left:a/y", "a/z.txt", "left:a", "b.txt", "c",
                                                "c/w.txt", "left:c"}));
    EXPECT_TRUE(walk({.sortKey = sameName}, "a").stopped);
    EXPECT_EQ(events.back(), "left:a");

    // Without a sort key the order is not fixed, so the checks below rely on relations and not on
    // a whole list: seven entries and three left events make ten, and nothing in a folder may
    // follow its left event.
    walk({}, "");
    ASSERT_EQ(events.size(), 10u);
    for (const char* folder : {"a/y", "a", "c"}) {
        const auto left = std::find(events.begin(), events.end(), std::string("left:") + folder);
        ASSERT_NE(left, events.end()) << folder;
        for (auto event = left + 1; event != events.end(); ++event)
            EXPECT_FALSE(*event == folder || event->starts_with(std::string(folder) + "/")) << *event;
    }
    EXPECT_TRUE(walk({}, "a").stopped);
    EXPECT_EQ(events.back(), "left:a");
}

TEST(TreeWalk, ACancelledFlagEndsTheWalkBeforeTheNextEntry) {
    TempHome home;
    const std::string root = home.path("tree");
    for (const char* name : {"a/1", "a/2", "b/3", "c"}) writeFile(root + "/" + name, "x");
    for (const bool ordered : {false, true}) {
        WalkOptions options{.cancel = CancelFlag::make()};
        if (ordered) options.readAhead = 2;
        int visited = 0;
        const auto outcome = walkTree(root,
                                      {.entry =
                                           [&](const WalkEntry&) {
                                               // The flag is raised inside the third of six
                                               // entries. That callback still returns proceed, so
                                               // only the flag can end the walk, and the count must
                                               // stay at 3 even if folders were already read ahead.
                                               if (++visited == 3) options.cancel.cancel();
                                               return WalkStep::proceed;
                                           }},
                                      options);
        EXPECT_TRUE(outcome.cancelled) << ordered;
        EXPECT_FALSE(outcome.stopped) << ordered;
        EXPECT_EQ(visited, 3) << ordered;
    }
    WalkOptions before{.cancel = CancelFlag::make()};
    before.cancel.cancel();
    int visited = 0;
    // A flag raised before the walk starts must keep even the first entry from being visited.
    EXPECT_TRUE(
        walkTree(root, {.entry = [&](const WalkEntry&) { return ++visited, WalkStep::proceed; }}, before).cancelled);
    EXPECT_EQ(visited, 0);
}

// A folder that cannot be opened goes to `unlisted` when it is set; an entry
// whose figures cannot be read (a folder that may be listed but not searched)
// always goes to `failed`.
TEST(TreeWalk, FoldersThatCannotBeReadAreToldApartFromEntriesThatCannotBeExamined) {
    TempHome home;
    const std::string root = home.root() + "/tree";
    writeFile(root + "/locked/f", "x");
    writeFile(root + "/listable/g", "x");
    writeFile(root + "/ok/h", "x");
    // The unprivileged user has to pass through these folders to reach the two restricted ones, so
    // they are opened to everyone.
    for (const std::string& folder : {home.root(), root, root + "/ok"}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // With 0700 other users cannot list the folder at all, so it ends up as unlisted.
    ASSERT_EQ(::chmod((root + "/locked").c_str(), 0700), 0);
    // With 0744 other users may read the names but not search the folder: g is found in the
    // listing, yet its figures cannot be read.
    ASSERT_EQ(::chmod((root + "/listable").c_str(), 0744), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        for (const bool ordered : {false, true}) {
            const WalkOptions options = ordered ? WalkOptions{.sortKey = sameName, .readAhead = 2} : WalkOptions{};
            std::vector<std::string> seen = walkSeeing(root, options).events;
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, (std::vector<std::string>{"failed:listable/g", "listable", "locked", "ok", "ok/h",
                                                      "unlisted:locked"}))
                << ordered;
        }
    }));
}

// A walk far deeper than the descriptors a process may hold visits every
// entry once, and the process can still open files at the deepest level.
TEST(TreeWalk, ADeepTreeKeepsFewFoldersOpen) {
    TempHome home;
    const std::string root = home.path("deep");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    std::set<std::string> expected;
    test::buildDeepTree(root, 1100, &expected);
    // Empties the stdio buffers, so that the child does not inherit pending output and print it a
    // second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // With 64 descriptors for 1100 levels, a walk that kept each folder on its path open would
        // run out long before the bottom. Only the soft limit is lowered, and only in the child.
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
        bool passed = true;
        // As the measurements walk; read whole, sorted and read ahead; subfolders last.
        for (const WalkOptions& options : {WalkOptions{}, WalkOptions{.sortKey = sameName, .readAhead = 3},
                                           WalkOptions{.sortKey = sameName, .subfoldersLast = true}}) {
            std::set<std::string> visited;
            int failures = 0;
            bool openedDeep = false;
            walkTree(root,
                     {.entry =
                          [&](const WalkEntry& walked) {
                              const std::string& path = walked.path;
                              if (!visited.insert(path).second) ++failures;
                              // Probed at the last expected entry, while the walk is still running
                              // and holds its descriptors; a walk that used them all up would
                              // leave none for the visitor.
                              if (visited.size() == expected.size()) {
                                  UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                                  openedDeep = probe.valid();
                              }
                              return WalkStep::proceed;
                          },
                      .failed = [&](const std::string&, int) { ++failures; }},
                     options);
            passed = passed && visited == expected && failures == 0 && openedDeep;
        }
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A folder moved away while the walk is below it cannot be climbed back into
// through "..": the walk reports it instead of wandering into another folder.
TEST(TreeWalk, AFolderMovedAwayDuringADeepWalkIsReported) {
    TempHome home;
    const std::string root = home.path("deep");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    test::buildDeepTree(root, 40);
    std::vector<std::string> failed;
    bool moved = false;
    walkTree(root,
             {.entry =
                  [&](const WalkEntry& walked) {
                      const std::string& path = walked.path;
                      // Deep enough that the first folders were closed to save descriptors.
                      if (!moved &&
                          std::count(path.begin(), path.end(), '/') - std::count(root.begin(), root.end(), '/') == 30) {
                          // Set so that the rename runs once. The depth is the number of slashes
                          // beyond those in the root, so root/d counts as 1, and at 30 the walk is
                          // well below the folder being moved.
                          moved = true;
                          // Takes root/d/d away with the walk still inside it; from then on its
                          // ".." leads to the folder holding "elsewhere" and no longer to root/d.
                          EXPECT_EQ(::rename((root + "/d/d").c_str(), home.path("elsewhere").c_str()), 0);
                      }
                      return WalkStep::proceed;
                  },
              .failed = [&](const std::string& path, int) { failed.push_back(path); }});
    ASSERT_TRUE(moved);
    // The one failure names root/d, the folder the walk could not return to, and not the folder
    // that was moved.
    EXPECT_EQ(failed, std::vector<std::string>{root + "/d"});
}

} // namespace
} // namespace orvel::platform
