#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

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

} // namespace
} // namespace orvel::platform
