#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix_error.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

UniqueFd openFolder(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A folder can be held; a second holder (another open, as another thread or
// process has) is told it is busy, and gets it once the first lets go. A file
// that cannot be locked at all is an error, never "busy".
TEST(FileLockTest, AHeldFolderReadsAsBusyAndAnUnlockableFileAsAnError) {
    orvel::test::TempHome home;
    const std::string folder = home.path("Vault");
    std::filesystem::create_directories(folder);
    {
        auto first = FileLock::tryAcquireOrThrow(openFolder(folder), folder);
        ASSERT_TRUE(first);
        EXPECT_FALSE(FileLock::tryAcquireOrThrow(openFolder(folder), folder));
    }
    EXPECT_TRUE(FileLock::tryAcquireOrThrow(openFolder(folder), folder));
    try {
        FileLock::tryAcquireOrThrow(UniqueFd(), folder);
        ADD_FAILURE() << "no error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.path(), folder);
    }
}

} // namespace
} // namespace orvel::platform
