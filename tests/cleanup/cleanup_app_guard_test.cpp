#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cleanup/cleanup_app_guard.h"
#include "cleanup_fixture.h"
#include "support/wait.h"

using namespace orvel::cleanup;
using namespace orvel::test;

namespace {

// Answers from a table and counts every question.
class FakeApps final : public RunningAppChecking {
public:
    explicit FakeApps(std::map<std::string, std::string> users) : users_(std::move(users)) {}
    std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) override {
        ++asked;
        std::vector<std::optional<std::string>> answers;
        for (const auto& path : paths) {
            const auto found = users_.find(path);
            answers.push_back(found == users_.end() ? std::nullopt : std::optional(found->second));
        }
        return answers;
    }
    int asked = 0;

private:
    std::map<std::string, std::string> users_;
};

CleanupCandidate item(const std::string& root, const std::string& rootID, const std::string& name) {
    return {
        rootID,       rootID, rootID == "trash" ? CleanupKind::trash : CleanupKind::cache, root + "/" + name, name, 1,
        std::nullopt, false, std::nullopt};
}

// A child running `program` with its working folder in `cwd` and, when given,
// `held` open (the descriptor survives the exec).
pid_t spawn(const std::string& program, const std::string& cwd, const std::string& held = "") {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!held.empty() && ::open(held.c_str(), O_RDONLY) < 0) ::_exit(126);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execl(program.c_str(), "worker", "30", nullptr);
        ::_exit(127);
    }
    return child;
}

void stop(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace

// Real processes of this user: one works in a cache folder, one holds a file
// open below another, one runs from a third. Those items are in use and name
// the program; an untouched item, a link to a used folder and a Trash item
// that is held open are not.
TEST(CleanupAppGuard, ItemsRunningProgramsUseNow) {
    TempHome temp;
    FakeHome home(temp);
    const std::string caches = home.path(".cache");
    home.file(".cache/mozilla/firefox/cache2/entries/A1", 100)
        .file(".cache/fontconfig/x.cache", 10)
        .folder(".cache/tool/bin")
        .file(".cache/idle/x", 10)
        .file(".local/share/Trash/files/old/y", 10);
    home.link(".cache/link", caches + "/mozilla");
    std::filesystem::copy_file("/bin/sleep", caches + "/tool/bin/tool");
    ::chmod((caches + "/tool/bin/tool").c_str(), 0755);

    const std::string trashFiles = orvel::platform::Trash().homeFilesFolder();
    const pid_t browser = spawn("/bin/sleep", caches + "/mozilla/firefox/cache2");
    const pid_t reader = spawn("/bin/sleep", temp.home(), caches + "/fontconfig/x.cache");
    const pid_t tool = spawn(caches + "/tool/bin/tool", temp.home());
    const pid_t emptier = spawn("/bin/sleep", trashFiles + "/old");

    const std::vector<CleanupCandidate> items{
        item(caches, "user-caches", "idle"),       item(caches, "user-caches", "mozilla"),
        item(caches, "user-caches", "fontconfig"), item(caches, "user-caches", "tool"),
        item(caches, "user-caches", "link"),       item(trashFiles, "trash", "old")};
    SystemRunningApps system;
    std::vector<CleanupBlocker> blocked;
    EXPECT_TRUE(waitUntil([&] {
        blocked = CleanupAppGuard::blockers(items, system);
        return blocked.size() == 3;
    }));
    EXPECT_EQ(blocked, (std::vector<CleanupBlocker>{{items[1], "sleep"}, {items[2], "sleep"}, {items[3], "tool"}}));
    for (const pid_t child : {browser, reader, tool, emptier}) stop(child);
    EXPECT_TRUE(waitUntil([&] { return CleanupAppGuard::blockers(items, system).empty(); }));

    // Once the programs ended nothing is held back, and an item the cleaner
    // holds back reads as the program that uses it.
    EXPECT_EQ(CleanupError::appRunning(caches + "/mozilla", "firefox-esr").errorDescription(),
              "Skipped mozilla: firefox-esr is running. Quit firefox-esr and try again.");
}

TEST(CleanupAppGuard, OneQuestionForTheWholeListAndNeverForTheTrash) {
    const std::vector<CleanupCandidate> items{item("/c", "user-caches", "a"), item("/t", "trash", "b"),
                                              item("/n", "npm-cache", "c")};
    FakeApps apps({{"/c/a", "app"}, {"/t/b", "app"}, {"/n/c", "npm"}});
    EXPECT_EQ(CleanupAppGuard::blockers(items, apps),
              (std::vector<CleanupBlocker>{{items[0], "app"}, {items[2], "npm"}}));
    EXPECT_EQ(apps.asked, 1);
    EXPECT_TRUE(CleanupAppGuard::blockers({items[1]}, apps).empty());
    EXPECT_EQ(apps.asked, 1) << "a list without cache items asks nothing";
    NoRunningApps none;
    EXPECT_TRUE(CleanupAppGuard::blockers(items, none).empty());
}
