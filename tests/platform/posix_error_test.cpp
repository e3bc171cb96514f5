/*
 * Checks how errno values are sorted and put into words, and that SystemError keeps the code and
 * the path beside its message.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix_error.h"

using namespace orvel::platform;

TEST(PosixError, PermissionClassification) {
    struct Case {
        // A read-only file system (EROFS) also blocks writing, but does not count as denied
        // permission.
        int err;
        bool denied;
    } cases[] = {{EPERM, true}, {EACCES, true}, {ENOENT, false}, {EROFS, false}, {EIO, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(isPermissionDenied(c.err), c.denied) << c.err;
}

TEST(PosixError, SystemErrorCarriesCodePathAndSentence) {
    SystemError e(EACCES, "/home/a/Library/Mail");
    EXPECT_EQ(e.code(), EACCES);
    EXPECT_EQ(e.path(), "/home/a/Library/Mail");
    EXPECT_TRUE(e.isPermissionDenied());
    EXPECT_STREQ(e.what(), "Permission denied: /home/a/Library/Mail");
    // Handlers that catch orvel::Error must catch this one too.
    EXPECT_NE(dynamic_cast<const orvel::Error*>(&e), nullptr);
    EXPECT_EQ(errnoText(ENOENT), "No such file or directory");
    // An empty path leaves out the colon as well.
    EXPECT_STREQ(SystemError(ENOENT, "").what(), "No such file or directory");
}
