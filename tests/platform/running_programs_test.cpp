#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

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

// What a process works in, runs from and holds open makes it a user of the
// folder that holds it, named by its executable, else its comm, else words
// of our own when the comm is empty too.
TEST(RunningPrograms, UsersOfFoldersByWorkingFolderExecutableAndOpenFiles) {
    orvel::test::TempHome temp;
    const std::string proc = temp.root() + "/proc";
    const std::string cache = temp.root() + "/cache";
    // Numbers beyond any pid, so the test's own process is none of them.
    const auto link = [&](const std::string& process, const std::string& name, const std::string& target) {
        std::filesystem::create_directories(std::filesystem::path(proc + "/" + process + "/" + name).parent_path());
        ASSERT_EQ(::symlink(target.c_str(), (proc + "/" + process + "/" + name).c_str()), 0);
    };
    for (const char* process : {"900000001", "900000002", "900000004", "900000006"})
        orvel::test::writeFile(proc + "/" + process + "/comm", "");
    link("900000001", "exe", "/usr/bin/editor");
    link("900000001", "cwd", cache + "/work/sub");
    link("900000002", "exe", cache + "/runner/bin/run (deleted)");
    link("900000002", "cwd", "/");
    orvel::test::writeFile(proc + "/900000003/comm", "worker\n");
    link("900000003", "fd/7", cache + "/held/file");
    link("900000003", "fd/8", "socket:[123]");
    link("900000004", "cwd", cache + "/nameless"); // no exe, an empty comm
    link("900000005", "cwd", cache + "/gone"); // no exe, no comm
    link("900000006", "exe", "/usr/bin/other");
    link("900000006", "fd/1", "pipe:[9]");

    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {cache + "/work", "editor"},      {cache + "/runner", "run"},    {cache + "/held", "worker"},
        {cache + "/nameless", "a program"}, {cache + "/gone", "a program"}, {cache + "/idle", std::nullopt},
        {"relative/path", std::nullopt},  {"/", std::nullopt},
    };
    std::vector<std::string> paths;
    for (const auto& [path, user] : cases) paths.push_back(path);
    const auto users = orvel::platform::programsUsing(paths, proc);
    ASSERT_EQ(users.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(users[i], cases[i].second) << cases[i].first;
}
