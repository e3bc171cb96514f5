/*
 * Tests the parsing of the kernel's mount table and the questions answered from it, then file
 * system facts of the running machine. The first half feeds a fixed table to parseMountInfo and
 * passes the result to the functions that pick removable volumes and find the mount holding a
 * path, so it does not depend on real mounts. The second half compares live answers with stat,
 * with the real table, or with each other, because exact values differ between machines.
 */
#include "platform/posix_error.h"
#include "platform/volume.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvel::platform {
namespace {

using test::TempHome;
using test::writeFile;

// Real lines in the shapes the kernel writes: optional fields of any count,
// escaped spaces, read-only flags in either option list.
const char* const kMountInfo =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "40 22 259:1 / /boot/efi rw,relatime shared:30 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "90 22 8:17 / /media/ann/USB\\040Stick rw,nosuid,nodev shared:50 master:3 - exfat /dev/sdb1 rw\n"
    "91 22 8:33 / /run/media/ann/Backup ro,nosuid shared:51 - btrfs /dev/sdc1 rw,space_cache=v2\n"
    "92 22 8:49 / /media/bob/Other rw shared:52 - ext4 /dev/sdd1 rw\n"
    "93 22 8:65 / /mnt/archive rw - xfs /dev/sde1 ro\n"
    "94 22 8:65 / /mnt/archive rw - xfs /dev/sde1 ro\n"
    "95 93 8:81 / /mnt/archive/inner rw - ext4 /dev/sdf1 rw\n"
    "96 22 0:50 / /media/ann rw - tmpfs tmpfs rw\n"
    "97 22 0:51 / /mnt rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "98 22 8:97 / /truncated rw shared:9\n";

TEST(MountInfo, ParsesFieldsEscapesAndFlags) {
    auto volumes = parseMountInfo(kMountInfo);
    // Of the 13 lines, "garbage line" and the last one, which lacks the " - " separator and all
    // after it, are dropped without failing the rest.
    ASSERT_EQ(volumes.size(), 11u); // the two malformed lines are skipped
    EXPECT_EQ(volumes[0], (MountedVolume{"/", "ext4", "/dev/nvme0n1p2", makedev(259, 2), false}));
    // The table writes a space as the octal escape \040, which must be decoded or the path would
    // not match a real folder.
    EXPECT_EQ(volumes[3], (MountedVolume{"/media/ann/USB Stick", "exfat", "/dev/sdb1", makedev(8, 17), false}));
    EXPECT_TRUE(volumes[4].readOnly); // per-mount "ro"
    EXPECT_TRUE(volumes[6].readOnly); // superblock "ro"
    EXPECT_FALSE(volumes[5].readOnly);
}

TEST(MountInfo, RemovableRootsAreTheUsersMediaMountsAndMntChildren) {
    auto roots = removableVolumeRoots(parseMountInfo(kMountInfo), "ann");
    // Mount points directly under the user's media folders or /mnt count. The /media/ann and /mnt
    // mounts themselves, bob's volume and the deeper /mnt/archive/inner do not, and /mnt/archive
    // is listed once though mounted twice.
    EXPECT_EQ(roots, (std::vector<std::string>{"/media/ann/USB Stick", "/run/media/ann/Backup", "/mnt/archive"}));
    EXPECT_EQ(removableVolumeRoots(parseMountInfo(kMountInfo), ""), (std::vector<std::string>{"/mnt/archive"}));
}

TEST(MountInfo, ContainingMountIsTheLongestFolderPrefix) {
    auto volumes = parseMountInfo(kMountInfo);
    struct Case {
        const char* path;
        const char* mountPoint;
    };
    // A prefix has to end at a folder boundary: "/mnt/archived" begins with the letters of
    // "/mnt/archive" but belongs to "/mnt".
    for (const Case& c : {Case{"/home/ann", "/"}, Case{"/mnt/archive/inner/x", "/mnt/archive/inner"},
                          Case{"/mnt/archive", "/mnt/archive"}, Case{"/mnt/archived", "/mnt"},
                          Case{"/media/ann/USB Stick/DCIM", "/media/ann/USB Stick"}, Case{"/", "/"}}) {
        SCOPED_TRACE(c.path);
        auto found = mountContaining(c.path, volumes);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->mountPoint, c.mountPoint);
    }
    EXPECT_FALSE(mountContaining("/x", {}));
}

TEST(Volume, FactsOfThisMachineAreConsistent) {
    TempHome home;
    writeFile(home.path("a/one"), "1");
    writeFile(home.path("b/two"), "2");
    EXPECT_EQ(volumeID(home.path("a/one")), volumeID(home.path("b/two")));
    struct stat info;
    ASSERT_EQ(::stat(home.path("a/one").c_str(), &info), 0);
    EXPECT_EQ(volumeID(home.path("a/one")), static_cast<uint64_t>(info.st_dev));
    // /proc is a separate file system, so its device number has to differ from that of the root.
    EXPECT_NE(volumeID("/"), volumeID("/proc"));

    auto rootMount = mountContaining("/", mountedVolumes());
    ASSERT_TRUE(rootMount);
    EXPECT_EQ(fileSystemType("/"), rootMount->fileSystemType);
    EXPECT_EQ(fileSystemType("/proc/self"), "proc");
    EXPECT_TRUE(isMountPoint("/"));
    EXPECT_TRUE(isMountPoint("/proc"));
    EXPECT_FALSE(isMountPoint(home.path("a")));
    // A path that does not exist gets a plain no here, whereas the lookups in the next test throw
    // for one.
    EXPECT_FALSE(isMountPoint(home.path("missing")));

    VolumeSpace room = space(home.root());
    EXPECT_GT(room.capacity, 0);
    EXPECT_LE(room.available, room.capacity);
    EXPECT_EQ(room.availableForImportantUsage, room.available);
}

TEST(Volume, UnreadablePathsFailOrAnswerNo) {
    EXPECT_THROW(volumeID("/nonexistent/path"), SystemError);
    EXPECT_THROW(space("/nonexistent/path"), SystemError);
    EXPECT_THROW(fileSystemType("/nonexistent/path"), SystemError);
    EXPECT_FALSE(canClone("/nonexistent/path"));
    // The path exists this time, but proc does not support cloning, so the answer is still no
    // rather than an error.
    EXPECT_FALSE(canClone("/proc"));
}

} // namespace
} // namespace orvel::platform
