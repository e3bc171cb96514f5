/*
 * Builds a small real tree in a temporary home and checks the totals measureFiles reports for it
 * against figures taken directly with lstat. One test compares counting a hard-linked file once
 * with counting it under each name, then measures single paths and a missing one. The other stops
 * a measurement from its polling callback and keeps entries out by two different rules.
 */
#include "platform/tree_measure.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace orvel::platform {
namespace {

using test::TempHome;
using test::writeFile;

int64_t allocated(const std::string& path) {
    struct stat info;
    // lstat keeps a link from being followed, and st_blocks is in units of 512 bytes, so 8 blocks
    // give 4096. A failed call gives -1, which no real allocation can equal.
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_blocks) * 512 : -1;
}

// a.bin and its second name b.bin, c.bin in a folder, a link and a FIFO.
std::string buildTree(const TempHome& home) {
    const std::string root = home.path("tree");
    writeFile(root + "/a.bin", std::string(100'000, 'a'));
    EXPECT_EQ(::link((root + "/a.bin").c_str(), (root + "/b.bin").c_str()), 0);
    writeFile(root + "/sub/c.bin", std::string(5'000, 'c'));
    EXPECT_EQ(::symlink("a.bin", (root + "/link").c_str()), 0);
    EXPECT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    return root;
}

TEST(MeasureFiles, TheHardLinkPolicyDecidesWhatASecondNameAdds) {
    TempHome home;
    const std::string root = buildTree(home);
    const int64_t a = allocated(root + "/a.bin");
    const int64_t c = allocated(root + "/sub/c.bin");

    const TreeMeasure once = measureFiles(root, {.hardLinks = HardLinks::once});
    EXPECT_TRUE(once.exists);
    EXPECT_EQ(once.fileBytes, a + c);
    EXPECT_EQ(once.fileSize, 105'000);
    EXPECT_EQ(once.files, 2);
    EXPECT_EQ(once.folderBytes, allocated(root) + allocated(root + "/sub"));
    EXPECT_EQ(once.linkSize, 5); // "a.bin": the link itself, never what it leads to
    EXPECT_EQ(once.otherSize, 0);
    // a.bin, b.bin, link, fifo, sub and sub/c.bin make six; the root itself is not counted, though
    // its blocks are in folderBytes.
    EXPECT_EQ(once.entries, 6);
    EXPECT_TRUE(once.newest && once.newestAccess);

    const TreeMeasure each = measureFiles(root, {.hardLinks = HardLinks::eachName});
    EXPECT_EQ(each.fileBytes, 2 * a + c);
    EXPECT_EQ(each.files, 3);

    // A path that is no folder is measured as itself; a link at the top only when followed.
    EXPECT_EQ(measureFiles(root + "/a.bin", {}).fileBytes, a);
    EXPECT_EQ(measureFiles(root + "/link", {}).files, 0);
    EXPECT_EQ(measureFiles(root + "/link", {.followTop = true}).fileBytes, a);
    EXPECT_FALSE(measureFiles(root + "/missing", {}).exists);
}

TEST(MeasureFiles, RulesStopLeaveOutAndExclude) {
    TempHome home;
    const std::string root = buildTree(home);
    const int64_t a = allocated(root + "/a.bin");

    std::vector<int64_t> polled;
    const TreeMeasure stopped = measureFiles(root, {.stop =
                                                        [&](int64_t entries) {
                                                            // Called at every second entry: the call with 2
                                                            // returns false and the walk goes on, the call with
                                                            // 4 returns true and ends it before the sixth entry.
                                                            polled.push_back(entries);
                                                            return entries == 4;
                                                        },
                                                    .pollEvery = 2});
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(polled, (std::vector<int64_t>{2, 4}));

    const TreeMeasure rest = measureFiles(
        root, {.hardLinks = HardLinks::eachName,
               .leaveOut = [&](const std::string& path, const struct stat&) { return path == root + "/sub"; },
               .exclude = [&](const std::string& path, int64_t) { return path == root + "/b.bin"; }});
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.fileBytes, a);
    // Only a.bin is left in the ordinary totals: b.bin goes to the excluded ones, and c.bin
    // appears in neither because its folder was left out.
    EXPECT_EQ(rest.files, 1);
    EXPECT_EQ(rest.excludedBytes, a);
    EXPECT_EQ(rest.excludedFiles, 1);
    EXPECT_EQ(rest.folderBytes, allocated(root)); // sub was left out, its own blocks too
}

} // namespace
} // namespace orvel::platform
