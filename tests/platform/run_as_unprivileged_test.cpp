/*
 * Checks the helper that runs a function in a child process without root's rights, so that
 * permission tests mean something even when the suite runs as root. The child's outcome comes back
 * as one bool.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/store_io.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using orvel::test::runAsUnprivileged;
using orvel::test::TempHome;
using orvel::test::writeFile;

TEST(RunAsUnprivileged, PermissionDeniedIsRealEvenUnderRoot) {
    TempHome home;
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0711);
    const std::string secret = home.path("secret.json");
    const std::string open = home.path("open.json");
    writeFile(secret, "{}");
    writeFile(open, "{}");
    ::chmod(secret.c_str(), 0600);
    ::chmod(open.c_str(), 0644);

    // Root would read a 0600 file regardless. The open file is read too, which shows that the
    // refusal comes from the file's bits and not from the folders above it.
    EXPECT_TRUE(runAsUnprivileged([&] {
        auto denied = readWholeFile(secret);
        EXPECT_TRUE(denied.unreadable());
        EXPECT_TRUE(isPermissionDenied(denied.error));
        EXPECT_TRUE(readWholeFile(open).ok());
        EXPECT_NE(::geteuid(), 0u);
    }));
    EXPECT_TRUE(readWholeFile(secret).ok()); // the parent keeps its rights
}

TEST(RunAsUnprivileged, ReportsFailuresOfTheChild) {
    // The child's failed assertion (printed, but not counted here) must make the call false.
    EXPECT_FALSE(runAsUnprivileged([] { ADD_FAILURE() << "expected failure inside the child"; }));
    // An exception ends in false as well, instead of reaching the caller.
    EXPECT_FALSE(runAsUnprivileged([] { throw std::runtime_error("boom"); }));
}
