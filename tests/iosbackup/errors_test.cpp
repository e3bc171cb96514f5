/*
 * Checks how failures become IOSBackupError values and what those values say. classifyErrno() maps
 * a bare errno and a path, while classifyIOError() takes a caught exception and decides by its
 * real type. Errors are compared whole, so the expected values come from the same factory
 * functions the reader uses.
 */
#include "iosbackup/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix_error.h"

namespace orvel::iosbackup {
namespace {

using Kind = IOSBackupError::Kind;

TEST(ClassifyIOError, ReadsTheErrno) {
    const std::string path = "/b/Manifest.db";
    struct Case {
        int error;
        IOSBackupError expected;
    };
    // Two errno values each share a kind: EACCES with EPERM, ENOENT with ENOTDIR. ENOSPC stands
    // for the rest, which become an io error carrying the system's own text.
    const Case cases[] = {
        {EACCES, IOSBackupError::permissionDenied(path)},
        {EPERM, IOSBackupError::permissionDenied(path)},
        {ENOENT, IOSBackupError::fileMissing(path)},
        {ENOTDIR, IOSBackupError::fileMissing(path)},
        {ENOSPC, IOSBackupError::io("Could not read " + path + ": " + platform::errnoText(ENOSPC))},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyErrno(c.error, path), c.expected) << c.error;
}

TEST(ClassifyIOError, KeepsReaderErrorsAndReadsSystemErrors) {
    IOSBackupError own = IOSBackupError::io("Could not read /elsewhere: x");
    // The cast hides the static type, so the reader's error has to be recognised at run time. It
    // comes back unchanged, keeping "/elsewhere" instead of the path passed in.
    EXPECT_EQ(classifyIOError(static_cast<const std::exception&>(own), "/b"), own);
    // For a system error the caller's path wins over the one in the exception.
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
    // Equal text is not enough for equality; the kind has to match as well.
    EXPECT_FALSE(IOSBackupError::formatError("A.") == IOSBackupError::io("A."));
}

} // namespace
} // namespace orvel::iosbackup
