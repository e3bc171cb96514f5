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
#include "platform/tree_walk.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

using test::TempHome;
using test::writeFile;

// Sums file sizes bottom-up and records the order folders finish in.
class SumVisitor : public ParallelTreeVisitor {
public:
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
        if (info && !S_ISDIR(info->st_mode)) static_cast<Folder&>(folder).bytes += info->st_size;
        return WalkStep::proceed;
    }
    void finished(WalkFolder& walked) override {
        auto& folder = static_cast<Folder&>(walked);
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
        for (int d = 0; d < 6; ++d)
            for (int f = 0; f < 5; ++f)
                writeFile(root + "/d" + std::to_string(d % 3) + "/s" + std::to_string(d) + "/f" + std::to_string(f),
                          std::string(100 + d * 10 + f, 'x'));
        writeFile(root + "/top.txt", std::string(7, 't'));
        writeFile(root + "/skipped/hidden.txt", std::string(1000, 'h'));
        ASSERT_EQ(::symlink((root + "/d0").c_str(), (root + "/link").c_str()), 0);
    }

    TempHome home;
    std::string root = home.path("tree");
};

TEST_F(ParallelWalkTest, SumsBottomUpTheSameAtAnyWidthWithoutFollowingLinks) {
    std::map<std::string, int64_t> reference;
    for (int width : {1, 2, 8}) {
        SCOPED_TRACE(width);
        SumVisitor visitor;
        EXPECT_FALSE(walkTreeParallel(root + "/", width, CancelFlag(), visitor).cancelled);
        EXPECT_EQ(visitor.live.load(), 0);
        if (width == 1) {
            reference = visitor.sums;
            // Root, the three d folders and six s folders; "skipped" and the link are not entered.
            EXPECT_EQ(reference.size(), 10u);
            EXPECT_EQ(reference.count(root + "/link"), 0u);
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
    EXPECT_EQ(missing.sums, (std::map<std::string, int64_t>{{home.path("absent"), 0}}));
}

// Builds a chain of `depth` folders "d" below root, each holding a file "f",
// and every 7th a side folder with one file; paths may pass PATH_MAX, so
// folders are made from descriptors. Answers every path below root.
std::set<std::string> buildDeepTree(const std::string& root, int depth) {
    std::set<std::string> paths;
    std::string path = root;
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        EXPECT_EQ(::mkdirat(folder.get(), "d", 0755), 0);
        UniqueFd(::openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        paths.insert(path + "/d");
        paths.insert(path + "/f");
        if (level % 7 == 0) {
            EXPECT_EQ(::mkdirat(folder.get(), "side", 0755), 0);
            UniqueFd(::openat(folder.get(), "side/g", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            paths.insert(path + "/side");
            paths.insert(path + "/side/g");
        }
        folder.reset(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        path += "/d";
    }
    return paths;
}

// A walk far deeper than the descriptors a process may hold visits every
// entry once, and the process can still open files at the deepest level.
TEST(TreeWalk, ADeepTreeKeepsFewFoldersOpen) {
    TempHome home;
    const std::string root = home.path("deep");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    const auto expected = buildDeepTree(root, 1100);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
        std::set<std::string> visited;
        int failures = 0;
        bool openedDeep = false;
        walkTree(root, {.entry =
                            [&](const std::string& path, const struct stat&) {
                                if (!visited.insert(path).second) ++failures;
                                if (visited.size() == expected.size()) {
                                    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                                    openedDeep = probe.valid();
                                }
                                return WalkStep::proceed;
                            },
                        .failed = [&](const std::string&, int) { ++failures; }});
        ::_exit(visited == expected && failures == 0 && openedDeep ? 0 : 1);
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
    buildDeepTree(root, 40);
    std::vector<std::string> failed;
    bool moved = false;
    walkTree(root,
             {.entry =
                  [&](const std::string& path, const struct stat&) {
                      // Deep enough that the first folders were closed to save descriptors.
                      if (!moved &&
                          std::count(path.begin(), path.end(), '/') - std::count(root.begin(), root.end(), '/') == 30) {
                          moved = true;
                          EXPECT_EQ(::rename((root + "/d/d").c_str(), home.path("elsewhere").c_str()), 0);
                      }
                      return WalkStep::proceed;
                  },
              .failed = [&](const std::string& path, int) { failed.push_back(path); }});
    ASSERT_TRUE(moved);
    EXPECT_EQ(failed, std::vector<std::string>{root + "/d"});
}

} // namespace
} // namespace orvel::platform
