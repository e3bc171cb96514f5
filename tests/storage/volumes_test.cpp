/*
 * Checks the volume arithmetic, the listing of mounted volumes and the lookup of free space.
 * Listing runs mostly against an in-memory provider: paths come from it in mount order, facts are
 * fetched for each path, and usable ones become sorted volume records. The last tests also touch
 * the real file system, so they assert only what should hold on an ordinary machine.
 */
#include "storage/volumes.h"

#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::storage {
namespace {

namespace fs = std::filesystem;

TEST(StorageMathTest, FractionsAndRoundedPercentages) {
    struct Case {
        int64_t part, total;
        int percent;
    };
    // Halves round up: 1 of 8 is 12.5 and becomes 13, and 1 of 200 becomes 1. Results stay within
    // 0 to 100, and a zero total gives 0. The largest pair would overflow if the part were
    // multiplied by 100 in 64 bits.
    for (const Case& c : {Case{1, 8, 13}, Case{15, 10, 100}, Case{-3, 10, 0}, Case{5, 0, 0}, Case{1, 200, 1},
                          Case{INT64_MAX, INT64_MAX, 100}})
        EXPECT_EQ(StorageMath::percent(c.part, c.total), c.percent) << c.part << " of " << c.total;
    EXPECT_DOUBLE_EQ(StorageMath::fraction(3, 4), 0.75);
    // A negative total yields 0 rather than -0.75.
    EXPECT_DOUBLE_EQ(StorageMath::fraction(3, -4), 0);
}

TEST(VolumeInfoTest, FreeSpaceIsClampedToTheCapacity) {
    // Free space of 150 is cut to the capacity of 100, which leaves nothing used instead of -50.
    VolumeInfo volume("Data", "/data", 100, 150, true, false, false);
    EXPECT_EQ(volume.freeBytes, 100);
    EXPECT_EQ(volume.usedPercent(), 0);
    EXPECT_EQ(volume.freePercent(), 100);
    EXPECT_EQ(VolumeInfo("x", "/x", -5, 3, false, false, false).totalBytes, 0);
    // The used segment is kept even at size 0, so both kinds are present, used first.
    EXPECT_EQ(volume.segments(),
              (std::vector<UsageSegment>{{UsageSegment::Kind::used, 0}, {UsageSegment::Kind::free, 100}}));
}

TEST(SpaceCheckTest, ShortfallAndHeadroom) {
    // The arguments are the available bytes, the bytes needed and a reserve. 80 + 30 requires 110,
    // which is 10 more than the 100 available.
    SpaceCheck check(100, 80, 30);
    EXPECT_EQ(check.requiredBytes(), 110);
    EXPECT_FALSE(check.enough());
    EXPECT_EQ(check.shortfallBytes(), 10);
    // Headroom stops at 0 when space is short; the deficit appears only as the shortfall.
    EXPECT_EQ(check.headroomBytes(), 0);
    EXPECT_EQ(SpaceCheck(-1, -2, -3), SpaceCheck(0, 0, 0));
    // The sum saturates at the maximum instead of wrapping to a negative requirement that would
    // always seem to fit.
    EXPECT_EQ(SpaceCheck(5, INT64_MAX, INT64_MAX).requiredBytes(), INT64_MAX);
}

// The path list and the facts are kept apart so that a test can list a mount for which no facts
// exist.
class FakeVolumes : public VolumeProvider {
public:
    std::vector<std::string> order;
    std::map<std::string, VolumeFacts> values;
    std::string host = "desk";
    std::vector<std::string> mountedVolumePaths() const override { return order; }
    std::string hostName() const override { return host; }
    std::optional<VolumeFacts> facts(const std::string& path) const override {
        auto found = values.find(path);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void add(const std::string& path, VolumeFacts facts) {
        order.push_back(path);
        values[path] = facts;
    }
};

TEST(VolumeListerTest, FallbacksNamesAndOrderFromTheProvider) {
    FakeVolumes system;
    // The third and fourth facts are two readings of free space. The third wins when present, so
    // zeta gets 200; nameless lacks it and falls back to 400; Alpha has neither and gets 0.
    system.add("/media/me/zeta", {"zeta", 1000, 200, 300, false, false, std::nullopt, true});
    system.add("/mnt/nameless", {std::nullopt, 1000, std::nullopt, 400, std::nullopt, std::nullopt, false, false});
    system.add("/", {std::nullopt, 5000, 0, 900, true, false, false, false});
    system.add("/media/me/Alpha", {"Alpha", 1000, std::nullopt, std::nullopt, false, true, true, false});
    system.add("/media/me/empty", {"Empty", 0, 10, 10, false, false, false, false});
    system.add("/media/me/nototal", {"None", std::nullopt, 10, 10, false, false, false, false});
    system.order.push_back("/gone");

    auto volumes = VolumeLister::mounted(system);
    // Seven paths go in and four come out: a zero total, a missing total and a path without facts
    // are each left out. The root comes first although "desk" would sort after "Alpha".
    ASSERT_EQ(volumes.size(), 4u);
    // Important usage reported as 0 is taken as it stands.
    // The root without a label is named after the computer.
    EXPECT_EQ(volumes[0], VolumeInfo("desk", "/", 5000, 0, true, false, false));
    // Ordered by name in the locale, ignoring case: Alpha, nameless, zeta.
    EXPECT_EQ(volumes[1], VolumeInfo("Alpha", "/media/me/Alpha", 1000, 0, false, true, true));
    // Without a label, the last part of the mount path serves as the name.
    EXPECT_EQ(volumes[2], VolumeInfo("nameless", "/mnt/nameless", 1000, 400, false, false, false));
    EXPECT_EQ(volumes[3], VolumeInfo("zeta", "/media/me/zeta", 1000, 200, false, false, true));
    // A label names the root; without label or host name it is "This computer".
    system.values["/"].name = "Debian";
    EXPECT_EQ(VolumeLister::info("/", system)->name, "Debian");
    system.values["/"].name.reset();
    system.host.clear();
    EXPECT_EQ(VolumeLister::info("/", system)->name, "This computer");
}

TEST(VolumeListerTest, TheLongestMountPointHoldsAPath) {
    test::TempHome home;
    std::vector<VolumeInfo> volumes = {VolumeInfo("HD", "/", 10, 1, true, false, false),
                                       VolumeInfo("Data", "/Volumes/Data", 10, 1, false, false, true),
                                       VolumeInfo("Home", home.home(), 10, 1, false, false, true)};
    struct Case {
        std::string path;
        std::string volume;
    };
    // Matching works on whole path components, so Data2 isn't inside Data. A trailing slash is
    // ignored, ".." is resolved first, which turns the fourth path into /Volumes, and "~" expands
    // to the home folder.
    for (const Case& c : {Case{"/Volumes/Data/Photos", "/Volumes/Data"}, Case{"/Volumes/Data2", "/"},
                          Case{"/Volumes/Data/", "/Volumes/Data"}, Case{"/Volumes/Data/x/../..", "/"},
                          Case{"~/Pictures", home.home()}}) {
        auto found = VolumeLister::volumeContaining(c.path, volumes);
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->path, c.volume) << c.path;
    }
    // With no root in the list, a path outside the given volumes has no match.
    EXPECT_FALSE(VolumeLister::volumeContaining("/x", {volumes[1]}));
}

TEST(FreeSpaceTest, AMissingFolderIsMeasuredAtItsNearestAncestor) {
    test::TempHome home;
    // None of these folders exist, so the measurement climbs to the closest one that does. That
    // lets space be checked before a target folder is created.
    auto missing = FreeSpace::available(home.path("not/there/yet"));
    ASSERT_TRUE(missing);
    EXPECT_GT(*missing, 0);
    auto check = FreeSpace::check(1, 2, home.path("not/there"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->requiredBytes(), 3);
    // A relative path gives no answer instead of being resolved against the working directory.
    EXPECT_FALSE(FreeSpace::available("relative/path"));
}

TEST(VolumeListerTest, TheRunningSystemListsTheStartupVolumeFirst) {
    // Called without an argument, the listing uses the real system, so the root must report a
    // nonzero size where this runs.
    auto volumes = VolumeLister::mounted();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().path, "/");
    for (const auto& volume : volumes) {
        EXPECT_GT(volume.totalBytes, 0) << volume.path;
        EXPECT_FALSE(volume.name.empty()) << volume.path;
    }
}

} // namespace
} // namespace orvel::storage
