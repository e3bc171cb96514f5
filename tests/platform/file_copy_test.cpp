/*
 * Runs copyItem on real files, folders, links and pipes below a temporary home and judges the
 * result from disk: content, metadata, and a listing of the target folder, where a leftover
 * temporary would show up. A source is built in full before it is copied, because writing to a
 * file or adding to a folder moves the times the copy is compared against. Options carry the
 * callbacks for progress, cancelling and the final check, and the tests steer a running copy
 * through them. Tests that need mounting, holes, extended attributes or a certain user skip or
 * relax their checks where the system does not offer them.
 */
#include "platform/file_copy.h"

#include "platform/fs_ops.h"
#include "platform/posix_error.h"
#include "platform/volume.h"
#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/private_mounts.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <string>
#include <vector>

namespace orvel::platform {
namespace {

using test::readFile;
using test::TempHome;
using test::writeFile;

// The sum has nanosecond resolution and converts to the clock's own duration only if that is as
// fine, so a coarser clock would fail to compile instead of rounding. at(1000000000, 123456789) is
// 1000000000.123456789 seconds after the epoch.
std::chrono::system_clock::time_point at(int64_t seconds, int64_t nanos) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

// Flags of 0 create the attribute or replace it. A file system without user attributes makes this
// return false, and callers then leave out the matching check after the copy instead of failing.
bool setXattr(const std::string& path, const char* name, const std::string& value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

std::string getXattr(const std::string& path, const char* name) {
    char buffer[256];
    ssize_t length = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
    return length < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(length));
}

// Mode and nanosecond modification time of one item, as the copy must keep them.
// (Access times move when the copy reads the source.)
void expectSameMetadata(const std::string& original, const std::string& copy) {
    // Callers run this in a loop over many items, so the trace is what tells which of them
    // differed.
    SCOPED_TRACE(copy);
    auto a = lstatPath(original);
    auto b = lstatPath(copy);
    // A failed ASSERT returns from this helper alone; it guards the dereferences below, while the
    // calling test carries on with its next item.
    ASSERT_TRUE(a && b);
    // The whole st_mode is compared, file type bits included, so a link that was copied as a
    // regular file fails here too.
    EXPECT_EQ(a->st_mode, b->st_mode);
    EXPECT_EQ(a->st_mtim.tv_sec, b->st_mtim.tv_sec);
    EXPECT_EQ(a->st_mtim.tv_nsec, b->st_mtim.tv_nsec);
}

TEST(FileCopy, CopiesAFileWithItsMetadataAndReportsGrowingProgress) {
    TempHome home;
    const std::string source = home.path("inbox/scan.pdf");
    writeFile(source, std::string(300000, 'p'));
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    bool haveXattrs = setXattr(source, "user.orvel.test", "tagged");
    // Comes after the write, which sets the modification time itself. The nanosecond part uses all
    // nine digits, so a copy that kept microseconds would show 123456000 and fail.
    test::setModified(source, at(1000000000, 123456789));
    ASSERT_EQ(::mkdir(home.path("vault").c_str(), 0755), 0);

    std::vector<int64_t> reports;
    CopyOptions options;
    // 300000 bytes in chunks of 65536 make four full chunks (262144) and a rest of 37856, so a
    // chunked copy has at least five totals to report. The lower bound further down rests on this.
    options.chunkBytes = 64 * 1024;
    options.progress = [&](int64_t bytes) { reports.push_back(bytes); };
    CopyOutcome outcome = copyItem(source, home.path("vault"), "scan.pdf", options);

    EXPECT_EQ(outcome.status, CopyStatus::copied);
    EXPECT_EQ(outcome.path, home.path("vault/scan.pdf"));
    EXPECT_EQ(outcome.bytes, 300000);
    // This volume cannot clone, so the data went through the chunked copy.
    EXPECT_EQ(outcome.cloned, canClone(home.path("vault")));
    EXPECT_EQ(readFile(outcome.path), readFile(source));
    expectSameMetadata(source, outcome.path);
    if (haveXattrs) {
        EXPECT_EQ(getXattr(outcome.path, "user.orvel.test"), "tagged");
    }
    ASSERT_FALSE(reports.empty());
    // Reports are running totals, not chunk sizes: they may repeat but not fall, and the last one
    // equals the file's size.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 300000);
    // A clone moves no data chunk by chunk, so a minimum number of reports can be asked of the
    // chunked copy only.
    if (!outcome.cloned) {
        EXPECT_GE(reports.size(), 5u);
    }
    // Exactly one name may be present; a temporary that was not renamed or removed would be a
    // second entry.
    EXPECT_EQ(folderNames(home.path("vault")), std::vector<std::string>{"scan.pdf"});
}

// A FAT or exFAT drive (a USB stick, a camera's card) holds no Unix owner or
// mode, and refuses a file without a name: the copy is made all the same,
// durably, and only the permissions are left out.
TEST(FileCopy, AFileSystemWithoutPermissionsStillTakesTheCopy) {
    TempHome home;
    const std::string image = home.path("card.img"), card = home.path("card"), skipped = home.path("skipped");
    // The count is in blocks of 1024 bytes, so the image holds 8 MiB, ample for two copies of a
    // 200000-byte file.
    if (std::system(("mkfs.vfat -C " + image + " 8192 >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.vfat (dosfstools) is missing";
    const std::string source = home.path("DCIM/photo.jpg");
    writeFile(source, std::string(200000, 'j'));
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    ASSERT_EQ(::mkdir(card.c_str(), 0755), 0);
    const auto ran = test::runWithPrivateMounts([&] {
        // The kernel's FAT driver where there is one, else the one in user space.
        if (std::system(("mount -o loop " + image + " " + card + " 2>/dev/null || fusefat -o rw+ " + image + " " +
                         card + " >/dev/null 2>&1")
                            .c_str()) != 0) {
            // GTEST_SKIP in here would return from the lambda and not from the test, so a failed
            // mount is passed on as a marker file. It lies beside the mount point, not below it,
            // and is looked for after the run.
            writeFile(skipped, "");
            return;
        }
        // The same source is copied with the hint off and on, since the file system has to take
        // the copy either way. Two names are used so that the second copy does not meet the first.
        for (const bool likelyFile : {false, true}) {
            CopyOptions options;
            options.likelyFile = likelyFile;
            const std::string name = likelyFile ? "B.JPG" : "A.JPG";
            const CopyOutcome outcome = copyItem(source, card, name, options);
            EXPECT_EQ(outcome.status, CopyStatus::copied);
            EXPECT_EQ(readFile(card + "/" + name), readFile(source));
        }
        EXPECT_EQ(folderNames(card), (std::vector<std::string>{"A.JPG", "B.JPG"}));
        std::system(("umount " + card).c_str());
    });
    // An empty result means the private mounts could not be set up, which is a skip; a result that
    // is present but false is a failure. The emptiness test and the marker therefore come before
    // *ran is read.
    if (!ran) GTEST_SKIP() << "mounting is not allowed here";
    if (lexists(skipped)) GTEST_SKIP() << "no FAT file system can be mounted here (kernel driver or fusefat)";
    EXPECT_TRUE(*ran);
}

// Only a file system's "cannot clone" stops later attempts, and only from its
// own device: a refusal about one pair of files (another mount, a file the
// clone does not suit) leaves every later file free to clone.
TEST(FileCopy, OnlyAFileSystemThatCannotCloneIsSparedLaterAttempts) {
    // No object carries what is noted, so a refusal outlasts the call that records it. Made-up
    // device numbers keep these refusals away from the volumes that other tests in the same
    // process copy to.
    const dev_t cannot = ::makedev(4000, 1), elsewhere = ::makedev(4000, 2), pairOnly = ::makedev(4000, 3);
    // Asked before anything is noted: an unknown device may clone. This also shows that the false
    // answer below comes from the EOPNOTSUPP and not from the number itself.
    EXPECT_TRUE(mayClone(cannot));
    noteCloneRefused(cannot, EOPNOTSUPP);
    noteCloneRefused(pairOnly, EXDEV);
    noteCloneRefused(pairOnly, EINVAL);
    EXPECT_FALSE(mayClone(cannot));
    EXPECT_TRUE(mayClone(elsewhere));
    EXPECT_TRUE(mayClone(pairOnly));
}

// A file that is mostly hole stays so: the copy takes about the room of its data.
TEST(FileCopy, HolesStayHoles) {
    TempHome home;
    const std::string source = home.path("in/sparse.img");
    writeFile(source, "");
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string data(64 * 1024, 'd');
        // The layout is a hole of 16 MiB, then 64 KiB of data, then a hole up to 64 MiB. With no
        // data at its end, the copy reaches the right size only if its length is set explicitly.
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 16 * 1024 * 1024), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::ftruncate(fd, 64 * 1024 * 1024), 0); // 64 MiB, a trailing hole
        ::close(fd);
    }
    auto original = lstatPath(source);
    ASSERT_TRUE(original);
    // st_blocks counts units of 512 bytes. If the allocated room already reaches the file's size,
    // the holes were filled on writing and there is nothing for the copy to keep.
    if (original->st_blocks * 512 >= original->st_size) GTEST_SKIP() << "no holes on this file system";
    ASSERT_NO_THROW(::mkdir(home.path("out").c_str(), 0700));
    const auto outcome = copyItem(source, home.path("out"), "sparse.img");
    auto copy = lstatPath(outcome.path);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->st_size, original->st_size);
    // The reported bytes cover the full length, holes included, although far less was stored.
    EXPECT_EQ(outcome.bytes, original->st_size);
    // The margin of 64 blocks is 32 KiB, for small differences in allocation. Filling in the
    // leading hole alone would add 16 MiB, or 32768 blocks, and go far beyond it.
    EXPECT_LE(copy->st_blocks, original->st_blocks + 64) << "allocated 512-byte blocks";
    const std::string copied = readFile(outcome.path);
    EXPECT_EQ(copied.substr(16 * 1024 * 1024, 64 * 1024), std::string(64 * 1024, 'd'));
    // The first byte that is not zero must be where the data starts, so the leading hole reads as
    // zeros and the data was not shifted.
    EXPECT_EQ(copied.find_first_not_of('\0'), 16u * 1024 * 1024);
}

TEST(FileCopy, CopiesAFolderTreeAndRecreatesLinksWithoutFollowingThem) {
    TempHome home;
    // The link targets lie outside the album and the secret holds 5000 bytes, so following a link
    // would show in the byte count as well as in the listing.
    const std::string secret = home.path("elsewhere/secret.txt");
    writeFile(secret, std::string(5000, 's'));
    const std::string album = home.path("inbox/Album");
    writeFile(album + "/a.jpg", "aaaa");
    writeFile(album + "/sub/b.jpg", "bb");
    writeFile(album + "/locked/c.txt", "c");
    ASSERT_EQ(::symlink(secret.c_str(), (album + "/absolute-link").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", (album + "/sub/relative-link").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (album + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((album + "/pipe").c_str(), 0600), 0);
    bool haveXattrs = setXattr(album + "/sub", "user.orvel.folder", "kept");
    // Write permission is taken away only after c.txt is inside. The copy faces the same order: an
    // ordinary user cannot fill a folder that already has mode 0555.
    ASSERT_EQ(::chmod((album + "/locked").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((album + "/sub").c_str(), 0750), 0);
    // Runs after the last entry was created, since adding an entry moves its folder's modification
    // time. The empty string stands for the album itself. The copy likewise has to restore a
    // folder's time after filling it.
    for (const char* part : {"/a.jpg", "/sub/b.jpg", "/absolute-link", "/sub", "/locked", ""})
        test::setModified(album + part, at(1200000000, 5000));
    ASSERT_EQ(::mkdir(home.path("vault").c_str(), 0755), 0);

    int64_t lastReport = 0;
    CopyOptions options;
    options.progress = [&](int64_t bytes) { lastReport = bytes; };
    CopyOutcome outcome = copyItem(album, home.path("vault"), "Album 2", options);

    const std::string copy = home.path("vault/Album 2");
    EXPECT_EQ(outcome.path, copy);
    // Regular files alone count: 4 bytes of a.jpg, 2 of b.jpg and 1 of c.txt make 7. Links and the
    // pipe add nothing, and progress ends on the same total for the whole tree.
    EXPECT_EQ(outcome.bytes, 7);
    EXPECT_EQ(lastReport, 7);
    EXPECT_EQ(folderNames(copy),
              (std::vector<std::string>{"a.jpg", "absolute-link", "dangling", "locked", "pipe", "sub"}));
    EXPECT_EQ(readFile(copy + "/sub/b.jpg"), "bb");
    EXPECT_EQ(readFile(copy + "/locked/c.txt"), "c");
    // readlink writes no terminator, so the buffer starts zeroed and one byte is held back. It is
    // cleared again before the second call, or the end of a longer first target would remain
    // behind a shorter one.
    char target[256] = {};
    ASSERT_GT(::readlink((copy + "/absolute-link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), secret);
    std::fill(std::begin(target), std::end(target), 0);
    ASSERT_GT(::readlink((copy + "/sub/relative-link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), "../elsewhere");
    // The link points at nothing, so it can be examined only by a call that does not follow links,
    // and the copy must not need its target either.
    EXPECT_TRUE(S_ISLNK(lstatPath(copy + "/dangling")->st_mode));
    EXPECT_TRUE(S_ISFIFO(lstatPath(copy + "/pipe")->st_mode));
    for (const char* part : {"/a.jpg", "/sub/b.jpg", "/absolute-link", "/sub", "/locked", ""})
        expectSameMetadata(album + part, copy + part);
    if (haveXattrs) {
        EXPECT_EQ(getXattr(copy + "/sub", "user.orvel.folder"), "kept");
    }
    EXPECT_EQ(folderNames(home.path("vault")), std::vector<std::string>{"Album 2"});
}

TEST(FileCopy, ALinkAtTheTopIsCopiedAsALink) {
    TempHome home;
    writeFile(home.path("real.txt"), "data");
    ASSERT_EQ(::symlink("real.txt", home.path("inbox-link").c_str()), 0);
    ASSERT_EQ(::mkdir(home.path("vault").c_str(), 0755), 0);
    CopyOutcome outcome = copyItem(home.path("inbox-link"), home.path("vault"), "inbox-link");
    EXPECT_TRUE(S_ISLNK(lstatPath(outcome.path)->st_mode));
    EXPECT_FALSE(outcome.cloned);
    // The file behind the link holds 4 bytes; a count of 0 shows that none of them were read for
    // the copy.
    EXPECT_EQ(outcome.bytes, 0);
}

// A caller that saw a file may find something else there by the time it copies.
TEST(FileCopy, ASourceTakenForAFileIsCopiedAsWhatItIs) {
    TempHome home;
    writeFile(home.path("in/file.txt"), "data");
    writeFile(home.path("in/folder/inner.txt"), "inner");
    ASSERT_EQ(::symlink("file.txt", home.path("in/link").c_str()), 0);
    ASSERT_EQ(::mkfifo(home.path("in/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(home.path("vault").c_str(), 0755), 0);
    CopyOptions options;
    // The flag is a hint, not a promise: with it set, a folder, a link and a pipe must still
    // arrive as their own kind.
    options.likelyFile = true;
    const struct {
        const char* name;
        mode_t kind;
    } cases[] = {{"file.txt", S_IFREG}, {"folder", S_IFDIR}, {"link", S_IFLNK}, {"pipe", S_IFIFO}};
    for (const auto& c : cases) {
        CopyOutcome outcome = copyItem(home.path("in/") + c.name, home.path("vault"), c.name, options);
        auto info = lstatPath(outcome.path);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->st_mode & S_IFMT, c.kind) << c.name;
    }
    EXPECT_EQ(readFile(home.path("vault/file.txt")), "data");
    EXPECT_EQ(readFile(home.path("vault/folder/inner.txt")), "inner");
    // A missing source is an exception carrying ENOENT, not a status. Without the ADD_FAILURE a
    // copy that returned normally would pass unnoticed.
    try {
        copyItem(home.path("in/missing"), home.path("vault"), "missing", options);
        ADD_FAILURE() << "copied a missing file";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

TEST(FileCopy, AFolderCopiedIntoItselfHoldsItsContentsOnce) {
    TempHome home;
    const std::string folder = home.path("Documents");
    writeFile(folder + "/a.txt", "a");
    writeFile(folder + "/Vault/old.txt", "old");
    // The target lies inside the source, so the walk can meet its own output. The result,
    // Documents/Vault/Documents, must hold a Vault with old.txt alone; a walk that entered the new
    // copy would find another Documents there and keep nesting.
    CopyOutcome outcome = copyItem(folder, folder + "/Vault", "Documents");
    EXPECT_EQ(folderNames(outcome.path), (std::vector<std::string>{"Vault", "a.txt"}));
    EXPECT_EQ(folderNames(outcome.path + "/Vault"), std::vector<std::string>{"old.txt"});
}

TEST(FileCopy, ATakenTargetNameIsReportedAndLeftAlone) {
    TempHome home;
    writeFile(home.path("inbox/photo.jpg"), "new");
    writeFile(home.path("inbox/Trip/x.jpg"), "x");
    writeFile(home.path("vault/photo.jpg"), "old");
    writeFile(home.path("vault/Trip/keep.jpg"), "keep");
    // The name is taken although its target does not exist. A check that follows links would call
    // it free, and the copy would replace the link.
    ASSERT_EQ(::symlink("/nonexistent", home.path("vault/dangling").c_str()), 0);

    struct Case {
        const char* source;
        const char* name;
    };
    for (const Case& c :
         {Case{"inbox/photo.jpg", "photo.jpg"}, Case{"inbox/Trip", "Trip"}, Case{"inbox/photo.jpg", "dangling"}}) {
        SCOPED_TRACE(c.name);
        CopyOutcome outcome = copyItem(home.path(c.source), home.path("vault"), c.name);
        // A taken name is an ordinary outcome and comes back as a status, in contrast to a failed
        // copy, which throws.
        EXPECT_EQ(outcome.status, CopyStatus::targetExists);
    }
    EXPECT_EQ(readFile(home.path("vault/photo.jpg")), "old");
    // A folder is not merged into one of the same name: x.jpg must not appear beside keep.jpg.
    EXPECT_EQ(folderNames(home.path("vault/Trip")), std::vector<std::string>{"keep.jpg"});
    EXPECT_EQ(folderNames(home.path("vault")), (std::vector<std::string>{"Trip", "dangling", "photo.jpg"}));
}

// A copy that stops for any reason leaves the target folder as it found it.
TEST(FileCopy, CancelledOrFailedCopiesLeaveNothingBehind) {
    TempHome home;
    const std::string big = home.path("inbox/big.bin");
    writeFile(big, std::string(4 * 1024 * 1024, 'b'));
    const std::string folder = home.path("inbox/Project");
    writeFile(folder + "/aaa-first.txt", "copied before the failure");
    writeFile(folder + "/sub/more.txt", "more");
    // A socket cannot be copied; it sorts after the files above.
    {
        // bind creates the socket's entry in the folder, and closing the descriptor does not
        // remove it, so the item is still there when the folder is copied.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string socketPath = folder + "/zz.sock";
        // sun_path is a fixed array and strcpy adds a terminator, so the path must be strictly
        // shorter than the array. A long temporary directory would fail here instead of writing
        // past the end.
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const std::string vault = home.path("vault");
    ASSERT_EQ(::mkdir(vault.c_str(), 0755), 0);
    writeFile(vault + "/existing.txt", "keep");

    {
        SCOPED_TRACE("cancelled half-way through a file");
        int reports = 0;
        CopyOptions options;
        options.chunkBytes = 64 * 1024;
        options.cancel = CancelFlag::make();
        options.progress = [&](int64_t) {
            // The file makes 64 chunks of 64 KiB and the third report, at 192 KiB, cancels. The
            // exact count of 3 afterwards shows that the flag is looked at before another chunk is
            // reported.
            if (++reports >= 3) options.cancel.cancel();
        };
        EXPECT_THROW(copyItem(big, vault, "big.bin", options), CopyCancelled);
        EXPECT_EQ(reports, 3);
    }
    {
        SCOPED_TRACE("cancelled before starting");
        CopyOptions options;
        options.cancel = CancelFlag::make();
        options.cancel.cancel();
        EXPECT_THROW(copyItem(folder, vault, "Project", options), CopyCancelled);
    }
    {
        SCOPED_TRACE("progress receiver throws");
        CopyOptions options;
        options.chunkBytes = 64 * 1024;
        options.progress = [](int64_t bytes) {
            // With chunks of 64 KiB the first total, 65536, passes and the second, 131072, throws.
            // The receiver's exception must reach the caller with its own type, after the partial
            // file is gone.
            if (bytes > 100000) throw std::runtime_error("receiver gone");
        };
        EXPECT_THROW(copyItem(big, vault, "big.bin", options), std::runtime_error);
    }
    {
        SCOPED_TRACE("folder with an item that cannot be copied");
        try {
            copyItem(folder, vault, "Project");
            ADD_FAILURE() << "copied a socket";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), ENOTSUP);
            // The error names the item inside the folder that could not be copied, not the folder
            // the caller asked for. By then earlier files may already be in the temporary, which
            // has to go with them.
            EXPECT_EQ(error.path(), folder + "/zz.sock");
        }
    }
    {
        SCOPED_TRACE("source vanished");
        try {
            copyItem(home.path("inbox/gone.txt"), vault, "gone.txt");
            ADD_FAILURE() << "copied a missing file";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), ENOENT);
        }
    }
    // One listing covers the five attempts above, so a remnant of any of them fails here, and the
    // file that was there before must be untouched.
    EXPECT_EQ(folderNames(vault), std::vector<std::string>{"existing.txt"});
    EXPECT_EQ(readFile(vault + "/existing.txt"), "keep");
}

// The check sees the whole copy before it has a name; a refusal leaves
// nothing, neither under the final name nor as a temporary.
TEST(FileCopy, AFinishedCopyIsCheckedBeforeItIsNamed) {
    TempHome home;
    const std::string file = home.path("inbox/photo.jpg");
    writeFile(file, std::string(300000, 'p'));
    const std::string folder = home.path("inbox/Album");
    writeFile(folder + "/a.jpg", "a");
    const std::string target = home.path("library");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);

    std::vector<int64_t> seen;
    CopyOptions options;
    options.checkFinished = [&](int fd, const struct stat& info) {
        EXPECT_GE(fd, 0);
        // A folder is recorded as -1 because its st_size depends on the file system. The expected
        // list of 300000 and -1 also shows that the check runs once per copyItem: a call for a.jpg
        // inside the album would have added a 1.
        seen.push_back(S_ISDIR(info.st_mode) ? -1 : info.st_size);
    };
    copyItem(file, target, "photo.jpg", options);
    copyItem(folder, target, "Album", options);
    EXPECT_EQ(seen, (std::vector<int64_t>{300000, -1}));

    options.checkFinished = [](int, const struct stat&) { throw std::runtime_error("wrong size"); };
    // Names not used before are needed here; with a taken one the outcome would be targetExists
    // and the refusal by the check would not be what is tested.
    EXPECT_THROW(copyItem(file, target, "again.jpg", options), std::runtime_error);
    EXPECT_THROW(copyItem(folder, target, "Album 2", options), std::runtime_error);
    EXPECT_EQ(folderNames(target), (std::vector<std::string>{"Album", "photo.jpg"}));
}

TEST(FileCopy, SpecialModeBitsAreDroppedOnRequest) {
    TempHome home;
    const std::string file = home.path("inbox/tool.jpg");
    writeFile(file, "x");
    // Set after the write, because writing to a file can clear its setuid and setgid bits. The
    // copy is under the same rule and must set these bits after its data is in place.
    ASSERT_EQ(::chmod(file.c_str(), 06755), 0);
    const std::string folder = home.path("inbox/Shared");
    writeFile(folder + "/a.jpg", "a");
    ASSERT_EQ(::chmod(folder.c_str(), 01775), 0);
    const std::string target = home.path("library");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);

    // Without the option the bits are kept, so the first copy is the control for the two that
    // follow: 06755 stays 06755 there and becomes 0755 with the option, as the folder's 01775
    // becomes 0775.
    copyItem(file, target, "kept.jpg");
    CopyOptions options;
    options.dropSpecialModeBits = true;
    copyItem(file, target, "dropped.jpg", options);
    copyItem(folder, target, "Shared", options);
    EXPECT_EQ(lstatPath(target + "/kept.jpg")->st_mode & 07777, 06755u);
    EXPECT_EQ(lstatPath(target + "/dropped.jpg")->st_mode & 07777, 0755u);
    EXPECT_EQ(lstatPath(target + "/Shared")->st_mode & 07777, 0775u);
}

// The copy's owner and mode are the source's whatever the new file was given:
// a strict umask, a folder whose setgid bit hands its group to new files, a
// source of another owner.
TEST(FileCopy, TheCopyHasTheSourcesOwnerAndModeHoweverItWasCreated) {
    TempHome home;
    // Only root may give files to other owners. For an ordinary user the sources stay their own,
    // and the test then covers the mode and the group alone.
    const bool root = ::geteuid() == 0;
    writeFile(home.path("in/plain.txt"), "plain");
    ASSERT_EQ(::chmod(home.path("in/plain.txt").c_str(), 0644), 0);
    writeFile(home.path("in/Album/photo.jpg"), "photo");
    ASSERT_EQ(::chmod(home.path("in/Album/photo.jpg").c_str(), 0664), 0);
    if (root) {
        ASSERT_EQ(::chown(home.path("in/plain.txt").c_str(), 0, 0), 0);
        ASSERT_EQ(::chown(home.path("in/Album/photo.jpg").c_str(), 4321, 4321), 0);
    }
    const std::string target = home.path("vault");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), 0, 5432), 0);
    }
    // The setgid bit hands the folder's group to new entries. As root that is 5432, while the
    // sources have groups 0 and 4321, so a copy that left the inherited group in place would
    // differ from both.
    ASSERT_EQ(::chmod(target.c_str(), 02775), 0);

    // Under this umask a file created with 0644 or 0664 ends up as 0600, so the right mode can
    // come only from setting it explicitly. The umask belongs to the whole process and is put back
    // before the checks.
    const mode_t before = ::umask(077);
    copyItem(home.path("in/plain.txt"), target, "plain.txt");
    copyItem(home.path("in/Album"), target, "Album");
    ::umask(before);
    for (const char* name : {"plain.txt", "Album/photo.jpg"}) {
        auto original = lstatPath(home.path("in/") + name);
        auto copy = lstatPath(target + "/" + name);
        ASSERT_TRUE(original && copy) << name;
        EXPECT_EQ(copy->st_mode & 07777, original->st_mode & 07777) << name;
        EXPECT_EQ(copy->st_uid, original->st_uid) << name;
        EXPECT_EQ(copy->st_gid, original->st_gid) << name;
    }
}

// An ordinary user's copy of a file its owner may not write still lands: the
// copy takes the mode before it takes its name.
TEST(FileCopy, AReadOnlyFileIsCopiedAsOrdinaryUser) {
    TempHome home;
    // Search permission for others lets the unprivileged user pass through to the vault without
    // being able to list the home.
    ASSERT_EQ(::chmod(home.root().c_str(), 0711), 0);
    const std::string vault = home.path("vault");
    ASSERT_EQ(::mkdir(vault.c_str(), 0777), 0);
    // mkdir applies the umask, which would turn 0777 into 0755 under a umask of 022, so the mode
    // is set again to let the other user write here.
    ASSERT_EQ(::chmod(vault.c_str(), 0777), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        for (const mode_t mode : {0444, 0400, 0500}) {
            // The mode is printed in decimal, so 0444 gives the name "m292", 0400 "m256" and 0500
            // "m320". What matters is that the names differ.
            const std::string name = "m" + std::to_string(mode);
            writeFile(vault + "/" + name + ".in", "data");
            ASSERT_EQ(::chmod((vault + "/" + name + ".in").c_str(), mode), 0);
            CopyOutcome outcome = copyItem(vault + "/" + name + ".in", vault, name);
            struct stat info {};
            ASSERT_EQ(::lstat(outcome.path.c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 07777, mode) << name;
            EXPECT_EQ(readFile(outcome.path), "data") << name;
        }
    }));
}

// As an ordinary user a folder copied read-only before the failure must still
// be removed with the rest of the temporary.
TEST(FileCopy, UnreadableItemHalfWayLeavesNothingAsOrdinaryUser) {
    TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0711), 0);
    const std::string folder = home.path("inbox/Shared");
    writeFile(folder + "/a-readonly/photo.jpg", "photo");
    writeFile(folder + "/b-secret.txt", "secret");
    ASSERT_EQ(::chmod(home.path("inbox").c_str(), 0755), 0);
    // Mode 0555 stops an ordinary user from deleting what is inside, so the clean-up has to make
    // the copied folder writable again before it can empty it. The name sorts before b-secret.txt,
    // which brings on the failure.
    ASSERT_EQ(::chmod((folder + "/a-readonly").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((folder + "/b-secret.txt").c_str(), 0000), 0);
    const std::string vault = home.path("vault");
    ASSERT_EQ(::mkdir(vault.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(vault.c_str(), 0777), 0);

    EXPECT_TRUE(test::runAsUnprivileged([&] {
        // If this user can read the file in spite of mode 0000, the copy would have no reason to
        // fail and the expectations below would not apply.
        if (::geteuid() != 0 && ::access((folder + "/b-secret.txt").c_str(), R_OK) == 0) return; // cannot refuse
        try {
            copyItem(folder, vault, "Shared");
            ADD_FAILURE() << "copied an unreadable file";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), EACCES) << error.what();
        }
        EXPECT_TRUE(folderNames(vault).empty());
    }));
    // Looks once more from outside, with the test's own rights, after the unprivileged run has
    // ended.
    EXPECT_TRUE(folderNames(vault).empty());
}

// An original may go to the Trash once its copy has returned: a power cut right
// after must leave the whole copy, and one at any step before no partial one.
TEST(FileCopy, AFinishedCopySurvivesAPowerCut) {
    test::TempHome home;
    const std::string data(1 << 20, 'd');
    test::writeFile(home.path("in/a.bin"), data);
    const std::string out = home.path("out");
    ::mkdir(out.c_str(), 0755);
    test::CrashSimulator afterReturn(out, -1);
    {
        // The scope closes before crash() is called, so the simulated power cut falls after
        // copyItem has returned and nothing done later can help the copy.
        ScopedDurability scope(afterReturn);
        copyItem(home.path("in/a.bin"), out, "a.bin");
    }
    afterReturn.crash();
    EXPECT_EQ(test::readFile(out + "/a.bin"), data);

    // The first lambda clears away the copy of the previous round, the second makes it anew, and
    // the third inspects what is left after a crash at that step.
    const int steps = test::crashAtEveryStep(
        out, [&] { ::unlink((out + "/a.bin").c_str()); }, [&] { copyItem(home.path("in/a.bin"), out, "a.bin"); },
        [&](int step) {
            SCOPED_TRACE(step);
            // After a crash half-way the name may be absent, but if it exists the content must be
            // complete.
            if (lexists(out + "/a.bin")) {
                EXPECT_EQ(test::readFile(out + "/a.bin"), data);
            }
        });
    // The number of steps is pinned, so a change to copyItem that adds or drops a step at which
    // the simulator can crash fails here and needs this figure looked at again.
    EXPECT_EQ(steps, 3);
}

} // namespace
} // namespace orvel::platform
