#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/running_programs.h"
#include "support/temp_home.h"

using orvel::platform::isProgramRunning;

TEST(RunningPrograms, MatchesProcessNameOrExecutable) {
    orvel::test::TempHome temp;
    const std::string proc = temp.root() + "/proc";
    orvel::test::writeFile(proc + "/123/comm", "code\n");
    orvel::test::writeFile(proc + "/self/comm", "studio\n"); // not a process folder
    orvel::test::writeFile(proc + "/456/comm", "electron\n");
    ASSERT_EQ(::symlink("/opt/Cursor/cursor (deleted)", (proc + "/456/exe").c_str()), 0);
    orvel::test::writeFile(proc + "/789/comm", "averylongprogra\n"); // comm keeps 15 bytes
    EXPECT_TRUE(isProgramRunning({"code"}, proc));
    EXPECT_TRUE(isProgramRunning({"cursor"}, proc));
    EXPECT_TRUE(isProgramRunning({"averylongprogramname"}, proc));
    EXPECT_FALSE(isProgramRunning({"studio"}, proc));
    EXPECT_FALSE(isProgramRunning({}, proc));
    EXPECT_FALSE(isProgramRunning({"code"}, temp.root() + "/missing"));
}

TEST(RunningPrograms, FindsThisTestInTheRealProc) {
    EXPECT_TRUE(isProgramRunning({"platform_tests"}));
}
