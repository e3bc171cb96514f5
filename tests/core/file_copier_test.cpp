/*
 * Drives FileCopier::copy on real files in a temporary home and checks both what it leaves on disk
 * and what it tells its caller. The fixture gives each test an input and an output folder; a
 * CopyProbe carries the progress callback and the cancel request into the copy. A successful copy
 * returns whether blocks were shared, which canClone works out independently, while a failed one
 * throws FileCopierError and must add nothing to the output folder.
 */
#include "core/file_copier.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;

// Whether the file system under folder shares blocks between files.
bool canClone(const std::string& folder) {
    test::writeFile(folder + "/clone-probe-a", "x");
    const int a = ::open((folder + "/clone-probe-a").c_str(), O_RDONLY | O_CLOEXEC);
    const int b = ::open((folder + "/clone-probe-b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // FICLONE runs only when both opens succeeded, so a folder where the probe files cannot be
    // opened counts as one that cannot clone.
    const bool cloned = a >= 0 && b >= 0 && ::ioctl(b, FICLONE, a) == 0;
    ::close(a);
    ::close(b);
    fs::remove(folder + "/clone-probe-a");
    fs::remove(folder + "/clone-probe-b");
    return cloned;
}

class FileCopierTest : public ::testing::Test {
protected:
    // home must stay declared above in and out, whose initialisers call it.
    test::TempHome home;
    std::string in = home.path("in");
    std::string out = home.path("out");
    void SetUp() override { fs::create_directories(out); }
};

TEST_F(FileCopierTest, CopiesAFileAndReportsGrowingProgress) {
    // The 7 extra bytes leave a short last block, so a copy that moves whole blocks only would
    // fail.
    std::string data(20 * 1024 * 1024 + 7, 'd');
    test::writeFile(in + "/big.bin", data);
    std::vector<int64_t> seen;
    CopyProbe probe([&](int64_t bytes) { seen.push_back(bytes); });
    // One volume, yet "cloned" only where the file system really cloned.
    EXPECT_EQ(FileCopier::copy(in + "/big.bin", out + "/big.bin", false, static_cast<int64_t>(data.size()), probe),
              canClone(out));
    EXPECT_EQ(test::readFile(out + "/big.bin"), data);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(probe.bytes(), static_cast<int64_t>(data.size()));
}

TEST_F(FileCopierTest, FailuresLeaveNothingAtTheTarget) {
    test::writeFile(in + "/grew.txt", "123456789");
    test::writeFile(in + "/taken.txt", "mine");
    test::writeFile(out + "/taken.txt", "theirs");
    struct Case {
        const char* name;
        std::string from;
        int64_t expected;
        FileCopierError::Kind kind;
        std::string text;
    };
    // Each row fails for one reason: grew.txt holds 9 bytes against the 5 expected, while
    // taken.txt has its 4 bytes right and so can only fail on its name.
    const Case cases[] = {
        {"vanished source", in + "/gone.txt", 3, FileCopierError::Kind::posix, "No such file or directory"},
        {"changed size", in + "/grew.txt", 5, FileCopierError::Kind::sizeMismatch,
         "Copied size 9 does not match source size 5"},
        {"name taken", in + "/taken.txt", 4, FileCopierError::Kind::posix, "File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = out + "/" + fs::path(c.from).filename().string();
        CopyProbe probe;
        try {
            FileCopier::copy(c.from, target, false, c.expected, probe);
            ADD_FAILURE() << "copied";
        } catch (const FileCopierError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    EXPECT_EQ(test::readFile(out + "/taken.txt"), "theirs");
    // Lists the whole folder, so a partial copy left under some other name fails the test too.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.txt"});
}

TEST_F(FileCopierTest, AFolderKeepsItsShapeAndACancelledCopyLeavesNothing) {
    test::writeFile(in + "/Album/a.jpg", "a");
    test::writeFile(in + "/Album/sub/b.jpg", "bb");
    fs::create_symlink("a.jpg", in + "/Album/link");
    ::chmod((in + "/Album/a.jpg").c_str(), 0640);
    CopyProbe probe;
    // The expected 3 bytes are the 1 of a.jpg plus the 2 of b.jpg; the symbolic link adds nothing.
    FileCopier::copy(in + "/Album", out + "/Album", true, 3, probe);
    EXPECT_EQ(test::readFile(out + "/Album/sub/b.jpg"), "bb");
    EXPECT_EQ(fs::read_symlink(out + "/Album/link"), "a.jpg");
    EXPECT_EQ(fs::status(out + "/Album/a.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    CopyProbe cancelled;
    cancelled.cancel();
    EXPECT_THROW(FileCopier::copy(in + "/Album", out + "/Again", true, 3, cancelled), FileCopierError);
    EXPECT_FALSE(fs::exists(out + "/Again"));
    // Only Album from the first copy may remain; a partial copy under any name would raise the
    // count.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

} // namespace
} // namespace orvel::core
