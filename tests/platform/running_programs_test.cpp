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

// A process belongs to the app whose bundle is the nearest ".app" folder of
// its executable, links resolved; an AppImage is its own executable.
TEST(RunningPrograms, AppOfAnExecutable) {
    orvel::test::TempHome temp;
    const std::string proc = temp.root() + "/proc";
    const std::string apps = temp.root() + "/Applications";
    orvel::test::writeFile(apps + "/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner", "");
    orvel::test::writeFile(apps + "/Editor.app/Contents/MacOS/editor", "");
    orvel::test::writeFile(apps + "/Tool.AppImage", "");
    ASSERT_EQ(::symlink((apps + "/Editor.app").c_str(), (temp.root() + "/Linked.app").c_str()), 0);
    orvel::test::writeFile(proc + "/10/comm", "inner\n");
    ASSERT_EQ(::symlink((apps + "/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner").c_str(),
                        (proc + "/10/exe").c_str()),
              0);
    orvel::test::writeFile(proc + "/11/comm", "editor\n");
    ASSERT_EQ(::symlink((temp.root() + "/Linked.app/Contents/MacOS/editor").c_str(), (proc + "/11/exe").c_str()), 0);
    orvel::test::writeFile(proc + "/12/comm", "x\n");
    ASSERT_EQ(::symlink((apps + "/Tool.AppImage").c_str(), (proc + "/12/exe").c_str()), 0);
    orvel::test::writeFile(proc + "/13/comm", "unreadable\n"); // no exe link

    using orvel::platform::isAppRunning;
    EXPECT_TRUE(isAppRunning(apps + "/Outer.app/Contents/Helpers/Inner.app", proc));
    EXPECT_FALSE(isAppRunning(apps + "/Outer.app", proc)); // only the nearest bundle
    EXPECT_TRUE(isAppRunning(apps + "/Editor.app", proc));
    EXPECT_TRUE(isAppRunning(apps + "/Tool.AppImage", proc));
    EXPECT_FALSE(isAppRunning(apps + "/Other.app", proc));
    EXPECT_FALSE(isAppRunning("/", proc));
}
