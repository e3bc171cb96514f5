/*
 * Checks the guarded opening and reading of files that other programs may have put there. Each
 * refusal is told by its errno value, so the tests compare exact codes. The same rules are tried
 * by path, relative to a folder descriptor, and in the form that hands back an open descriptor
 * instead of the bytes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using orvel::test::TempHome;
using orvel::test::writeFile;

// Nothing here may block: a FIFO without a writer hangs a blocking open for good.
TEST(OutsideFile, ReadsOnlyRegularFilesUpToTheCap) {
    TempHome home;
    writeFile(home.path("plain.json"), "0123456789");
    ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0600), 0);
    // The target is relative, so it is resolved from the folder that holds the link.
    ASSERT_EQ(::symlink("plain.json", home.path("link").c_str()), 0);
    ASSERT_EQ(::mkdir(home.path("folder").c_str(), 0700), 0);

    struct Case {
        std::string path;
        int64_t cap;
        LinkPolicy links;
        ReadResult::Status status;
        int error;
    };
    // The cap is inclusive: ten bytes pass at 10 and fail with EFBIG at 9. /dev/zero never ends,
    // so it must be refused by its type. A path that runs through a regular file (ENOTDIR) counts
    // as missing, like an absent one, and not as unreadable.
    const Case cases[] = {
        {home.path("plain.json"), 10, LinkPolicy::refuse, ReadResult::Status::ok, 0},
        {home.path("plain.json"), 9, LinkPolicy::follow, ReadResult::Status::unreadable, EFBIG},
        {home.path("fifo"), 1024, LinkPolicy::follow, ReadResult::Status::unreadable, EINVAL},
        {"/dev/zero", 1024, LinkPolicy::follow, ReadResult::Status::unreadable, EINVAL},
        {home.path("link"), 1024, LinkPolicy::follow, ReadResult::Status::ok, 0},
        {home.path("link"), 1024, LinkPolicy::refuse, ReadResult::Status::unreadable, ELOOP},
        {home.path("folder"), 1024, LinkPolicy::follow, ReadResult::Status::unreadable, EISDIR},
        {home.path("absent"), 1024, LinkPolicy::follow, ReadResult::Status::missing, ENOENT},
        {home.path("plain.json/inner"), 1024, LinkPolicy::follow, ReadResult::Status::missing, ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = readOutsideFile(c.path, c.cap, c.links);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.error, c.error);
        // A refused read must hand back no bytes, not even the part that would fit the cap.
        EXPECT_EQ(read.bytes, c.status == ReadResult::Status::ok ? "0123456789" : "");
    }
}

TEST(OutsideFile, ReadsRelativeToAFolderDescriptor) {
    TempHome home;
    writeFile(home.path("in/a.trashinfo"), "[Trash Info]\n");
    UniqueFd folder(::open(home.path("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(readOutsideFileAt(folder.get(), "a.trashinfo", 100, LinkPolicy::refuse).bytes, "[Trash Info]\n");
    // A name absent from the folder is reported as missing, which callers can tell from a refusal.
    EXPECT_TRUE(readOutsideFileAt(folder.get(), "b.trashinfo", 100).missing());
}

// The descriptor form: the same refusals, and the file stays open for pread.
TEST(OutsideFile, OpensByDescriptorWithTheSameRefusals) {
    TempHome home;
    writeFile(home.path("plain"), "0123456789");
    ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("plain", home.path("link").c_str()), 0);
    UniqueFd folder(::open(home.home().c_str(), O_RDONLY | O_DIRECTORY));
    OpenedOutsideFile plain = openOutsideFileAt(folder.get(), "plain", LinkPolicy::refuse);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.size, 10);
    char byte = 0;
    // Offset 9 is the last of the ten bytes, so this read also confirms the reported size.
    EXPECT_EQ(::pread(plain.fd.get(), &byte, 1, 9), 1);
    EXPECT_EQ(byte, '9');
    EXPECT_EQ(openOutsideFileAt(folder.get(), "fifo").error, EINVAL);
    EXPECT_EQ(openOutsideFileAt(folder.get(), "link", LinkPolicy::refuse).error, ELOOP);
    // Without a policy argument links are followed, so the same link now opens.
    EXPECT_TRUE(openOutsideFileAt(folder.get(), "link").ok());
    EXPECT_FALSE(openOutsideFileAt(folder.get(), "absent").fd.valid());
}
