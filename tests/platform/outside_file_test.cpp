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
    ASSERT_EQ(::symlink("plain.json", home.path("link").c_str()), 0);
    ASSERT_EQ(::mkdir(home.path("folder").c_str(), 0700), 0);

    struct Case {
        std::string path;
        int64_t cap;
        LinkPolicy links;
        ReadResult::Status status;
        int error;
    };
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
        EXPECT_EQ(read.bytes, c.status == ReadResult::Status::ok ? "0123456789" : "");
    }
}

TEST(OutsideFile, ReadsRelativeToAFolderDescriptor) {
    TempHome home;
    writeFile(home.path("in/a.trashinfo"), "[Trash Info]\n");
    UniqueFd folder(::open(home.path("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(readOutsideFileAt(folder.get(), "a.trashinfo", 100, LinkPolicy::refuse).bytes, "[Trash Info]\n");
    EXPECT_TRUE(readOutsideFileAt(folder.get(), "b.trashinfo", 100).missing());
}
