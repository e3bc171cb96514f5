#include "iosbackup/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix_error.h"

namespace orvel::iosbackup {
namespace {

using Kind = IOSBackupError::Kind;

std::shared_ptr<const PlatformError> posix(int code) {
    return std::make_shared<PlatformError>(PlatformError::posix(code));
}

TEST(ClassifyIOError, FollowsTheRulesInOrder) {
    const std::string path = "/b/Manifest.db";
    struct Case {
        const char* name;
        PlatformError error;
        IOSBackupError expected;
    };
    const std::vector<Case> cases = {
        {"cocoa 257 decides before its underlying ENOENT",
         {PlatformError::cocoaDomain, 257, "no permission", posix(ENOENT)},
         IOSBackupError::permissionDenied(path)},
        {"cocoa 512 wrapping EACCES",
         {PlatformError::cocoaDomain, 512, "write failed", posix(EACCES)},
         IOSBackupError::permissionDenied(path)},
        {"cocoa 512 wrapping ENOSPC keeps the outer sentence",
         {PlatformError::cocoaDomain, 512, "write failed", posix(ENOSPC)},
         IOSBackupError::io("Could not read " + path + ": write failed")},
        {"posix ENOENT", PlatformError::posix(ENOENT), IOSBackupError::fileMissing(path)},
        {"posix ENOTDIR", PlatformError::posix(ENOTDIR), IOSBackupError::fileMissing(path)},
        {"posix EPERM", PlatformError::posix(EPERM), IOSBackupError::permissionDenied(path)},
        {"cocoa 260", {PlatformError::cocoaDomain, 260, "gone", nullptr}, IOSBackupError::fileMissing(path)},
        {"two levels deep",
         {PlatformError::cocoaDomain, 512, "outer",
          std::make_shared<PlatformError>(PlatformError{PlatformError::cocoaDomain, 512, "middle", posix(EACCES)})},
         IOSBackupError::permissionDenied(path)},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyIOError(c.error, path), c.expected) << c.name;
}

TEST(ClassifyIOError, KeepsReaderErrorsAndReadsSystemErrors) {
    IOSBackupError own = IOSBackupError::io("Could not read /elsewhere: x");
    EXPECT_EQ(classifyIOError(static_cast<const std::exception&>(own), "/b"), own);
    EXPECT_EQ(classifyIOError(platform::SystemError(EACCES, "/x"), "/b"), IOSBackupError::permissionDenied("/b"));
    EXPECT_EQ(classifyIOError(std::runtime_error("boom"), "/b").description(), "Could not read /b: boom");
}

TEST(IOSBackupError, DescriptionsAreTheFixedSentences) {
    EXPECT_EQ(IOSBackupError::fileMissing("/b/Manifest.db").description(),
              "File is not in the backup folder: /b/Manifest.db");
    EXPECT_EQ(IOSBackupError::permissionDenied("/b").description(),
              "Your user may not read /b. Its permissions decide who may read it.");
    EXPECT_EQ(IOSBackupError::notABackup("/x").description(), "/x is not an iPhone backup folder (no Manifest.plist).");
    EXPECT_EQ(IOSBackupError::wrongPassword().description(), "That password does not open this backup.");
    EXPECT_EQ(IOSBackupError::passwordRequired().description(), "This backup is encrypted. Enter its password.");
    EXPECT_EQ(IOSBackupError::legacyFormat().description(),
              "This backup was made by iOS 9 or earlier and is not supported.");
    EXPECT_EQ(IOSBackupError::formatError("Broken."), IOSBackupError::formatError("Broken."));
    EXPECT_FALSE(IOSBackupError::wrongPassword() == IOSBackupError::passwordRequired());
    EXPECT_FALSE(IOSBackupError::formatError("A.") == IOSBackupError::io("A."));
}

} // namespace
} // namespace orvel::iosbackup
