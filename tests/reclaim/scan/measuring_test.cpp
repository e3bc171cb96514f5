// Every reclaim measurement against find's allocated blocks on one tree with
// hard links, links, a sparse file, a hidden folder and a folder nobody may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "reclaim/developer/dev_fs.h"
#include "reclaim/scan/reclaim_engine.h"
#include "support/fake_home.h"
#include "reclaim/system/sys_fs.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::test::cancelledFlag;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

struct FindTotal {
    int64_t bytes = 0;
    int64_t files = 0;
};

// find serves as the independent reference. -type f leaves out folders and links, %b prints blocks
// of 512 bytes, and each hard link is printed and so counted separately. Messages about the locked
// folder are discarded. The path is placed in single quotes, so it must not contain one itself.
FindTotal findTotal(const std::string& root) {
    FindTotal total;
    std::string command = "find -P '" + root + "' -type f -printf '%b\\n' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // A failed start gives zero totals, which the test's own minimum for expected.bytes then
    // catches.
    if (!pipe) return total;
    long long blocks = 0;
    while (std::fscanf(pipe, "%lld", &blocks) == 1) {
        total.bytes += blocks * 512;
        ++total.files;
    }
    ::pclose(pipe);
    return total;
}

ReclaimContext context(orvel::platform::CancelFlag cancelled = {}) {
    return ReclaimContext{"/nonexistent-home", {}, std::chrono::system_clock::now(), std::move(cancelled), {}};
}

// Far enough away that a measurement of these small trees does not reach it.
auto farDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::hours(1);
}

// locked is made unreadable last, because inside.bin has to be written into it first. That leaves
// five files to be seen: the two names of one.bin, z.bin, h.bin and sparse.img.
void buildTree(const std::string& root) {
    FakeHome(root)
        .file("a/one.bin", 100'000)
        .hardLink("a/two.bin", "a/one.bin")
        .file("a/deep/x/y/z.bin", 5'000)
        .file(".hidden/h.bin", 3'000)
        .sparse("sparse.img", 50'000'000)
        .link("link-to-folder", "/usr")
        .link("a/link-to-file", root + "/a/one.bin")
        .file("locked/inside.bin", 40'000)
        .unreadable("locked");
}

} // namespace

TEST(ReclaimMeasuring, EveryVariantAgreesWithFind) {
    TempHome home;
    const std::string tree = FakeHome::sharedFolder(home) + "/tree";
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        // Built inside the unprivileged part, so that the permissions on locked apply to the same
        // user who measures.
        buildTree(tree);
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        FindTotal expected = findTotal(tree);
        // Two names of 100,000 bytes each, rounded up to whole blocks, already pass 200,000. With
        // only one name counted the total would stay well below, as the sparse file takes up next
        // to nothing.
        ASSERT_GT(expected.bytes, 200'000); // both hard links count
        ASSERT_EQ(expected.files, 5);

        EXPECT_EQ(ReclaimFS::allocatedSize(tree), expected.bytes);
        // Throttling may change the pace but none of the figures.
        for (bool throttle : {true, false}) {
            auto measured = SysFS::measure(tree, context(), farDeadline(), throttle);
            ASSERT_TRUE(measured);
            EXPECT_EQ(measured->bytes, expected.bytes);
            EXPECT_EQ(measured->files, expected.files);
            EXPECT_EQ(measured->stop, std::nullopt);
            EXPECT_EQ(measured->denied, std::vector<std::string>{tree + "/locked"});
            EXPECT_TRUE(measured->newest);
        }
        Measure dev = DevFS::measure(tree, {}, farDeadline());
        EXPECT_TRUE(dev.exists && dev.complete());
        EXPECT_EQ(dev.bytes, expected.bytes);
        EXPECT_EQ(dev.files, expected.files);
        EXPECT_EQ(dev.denied, std::vector<std::string>{tree + "/locked"});

        // Reached through a link on the way, denied paths keep the caller's prefix.
        ASSERT_EQ(::symlink(tree.c_str(), (tree + "-alias").c_str()), 0);
        EXPECT_EQ(DevFS::measure(tree + "-alias/.", {}, std::nullopt).denied,
                  std::vector<std::string>{tree + "-alias/./locked"});
        EXPECT_EQ(DevFS::measure(tree + "-alias/a", {}, std::nullopt).bytes, findTotal(tree + "/a").bytes);

        // A folder that cannot be opened at all.
        EXPECT_EQ(ReclaimFS::allocatedSize(tree + "/locked"), std::nullopt);
        EXPECT_EQ(SysFS::measure(tree + "/locked", context(), farDeadline(), true), std::nullopt);
        Measure locked = DevFS::measure(tree + "/locked", {}, std::nullopt);
        EXPECT_TRUE(locked.exists && locked.complete());
        EXPECT_EQ(locked.bytes, 0);
        EXPECT_EQ(locked.denied, std::vector<std::string>{tree + "/locked"});
    }));
}

TEST(ReclaimMeasuring, MissingLinksAndSingleFiles) {
    TempHome home;
    FakeHome fake(home);
    fake.file("big/data.bin", 200'000).link("to-big", fake.path("big")).file("one.bin", 10'000).aged("one.bin", 3);
    struct stat one;
    ASSERT_EQ(::stat(fake.path("one.bin").c_str(), &one), 0);
    // Worked out from the block count, not the file length, since the measurements report
    // allocated space.
    const int64_t oneBytes = int64_t(one.st_blocks) * 512;

    EXPECT_EQ(ReclaimFS::allocatedSize(fake.path("missing")), std::nullopt);
    EXPECT_EQ(SysFS::measure(fake.path("missing"), context(), farDeadline(), true), std::nullopt);
    EXPECT_FALSE(DevFS::measure(fake.path("missing"), {}, std::nullopt).exists);

    // A link at the top: followed by the allocated size only.
    EXPECT_EQ(ReclaimFS::allocatedSize(fake.path("to-big")), ReclaimFS::allocatedSize(fake.path("big")));
    // SysFS returns nothing for a link at the top, and DevFS reports it as not existing, with 0
    // bytes.
    EXPECT_EQ(SysFS::measure(fake.path("to-big"), context(), farDeadline(), true), std::nullopt);
    Measure link = DevFS::measure(fake.path("to-big"), {}, std::nullopt);
    EXPECT_FALSE(link.exists);
    EXPECT_EQ(link.bytes, 0);

    // A single file is measured whatever the deadline.
    EXPECT_EQ(ReclaimFS::allocatedSize(fake.path("one.bin")), oneBytes);
    // Both reasons to stop hold here, a cancelled flag and a deadline one second ago, yet the file
    // is measured in full and no stop is recorded.
    auto single = SysFS::measure(fake.path("one.bin"), context(cancelledFlag()),
                                 std::chrono::steady_clock::now() - std::chrono::seconds(1), true);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->bytes, oneBytes);
    EXPECT_EQ(single->files, 1);
    EXPECT_EQ(single->stop, std::nullopt);
    Measure devSingle = DevFS::measure(fake.path("one.bin"), {}, std::nullopt);
    EXPECT_EQ(devSingle.files, 1);
    // Only tv_sec is compared, so the newest time is kept in whole seconds.
    EXPECT_EQ(devSingle.newest, TimePoint(std::chrono::seconds(one.st_mtim.tv_sec)));

    fake.folder("empty");
    // The folder's own blocks are not counted, so an empty one measures 0, which is different from
    // the missing path's absent value.
    EXPECT_EQ(ReclaimFS::allocatedSize(fake.path("empty")), 0);
    auto empty = SysFS::measure(fake.path("empty"), context(), farDeadline(), true);
    EXPECT_EQ(empty, Measure{});
}

TEST(ReclaimMeasuring, StopsForCancelAndDeadline) {
    TempHome home;
    FakeHome fake(home);
    for (int i = 0; i < 300; ++i) fake.file("many/f" + std::to_string(i), 10);
    const std::string many = fake.path("many");
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);

    // Cancelled: the total so far, not nothing.
    EXPECT_EQ(ReclaimFS::allocatedSize(many, cancelledFlag()), 0);

    // The deadline has passed before the walk starts, so the result exists with 0 bytes and names
    // the time budget as its reason.
    auto late = SysFS::measure(many, context(), past, true);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->bytes, 0);
    EXPECT_EQ(late->stop, StopReason::timeBudget);
    // Cancellation wins when both hold.
    EXPECT_EQ(SysFS::measure(many, context(cancelledFlag()), past, true)->stop, StopReason::cancelled);

    Measure devLate = DevFS::measure(many, {}, past);
    EXPECT_TRUE(devLate.exists);
    EXPECT_FALSE(devLate.complete());
    EXPECT_EQ(devLate.bytes, 0);
    // No deadline is given, so the cancelled flag alone is what leaves this measure incomplete.
    Measure devCut = DevFS::measure(many, cancelledFlag(), std::nullopt);
    EXPECT_TRUE(devCut.exists);
    EXPECT_FALSE(devCut.complete());
    EXPECT_EQ(devCut.files, 0);
}

TEST(ReclaimMeasuring, ProtectedFoldersAndTheDeniedCap) {
    TempHome home;
    FakeHome fake(home);
    fake.file("tree/keep/a.bin", 10'000).file("tree/guarded/b.bin", 10'000);
    auto ctx = context();
    // Measured before a path is protected, to have a total that includes both folders.
    const auto whole = SysFS::measure(fake.path("tree"), ctx, farDeadline(), false)->bytes;
    ctx.protectedPaths = {fake.path("tree/guarded")};
    const auto without = SysFS::measure(fake.path("tree"), ctx, farDeadline(), false)->bytes;
    // Only keep is left, so the protected folder adds neither bytes of its own nor those of b.bin.
    EXPECT_EQ(without, *ReclaimFS::allocatedSize(fake.path("tree/keep")));
    EXPECT_LT(without, whole);

    const std::string shared = FakeHome::sharedFolder(home);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome locked(shared);
        for (int i = 0; i < 25; ++i) locked.unreadable("many/locked" + std::to_string(i));
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        // 25 folders are refused, but SysFS keeps no more than 20 denied paths.
        EXPECT_EQ(SysFS::measure(shared + "/many", context(), farDeadline(), false)->denied.size(), 20u);
    }));
}
