/*
 * Checks the helpers that turn paths, dates and folder names into what the detectors compare or
 * display, and with them the registry's order and defaults, the launching of outside tools and the
 * last-use date of an app bundle. The string helpers get fixed inputs and need nothing on disk.
 * Folder listing and last use run against real files under a temporary home. The launch tests
 * start real processes such as /bin/sleep, so they need a POSIX system and their results depend on
 * elapsed time.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/calendar.h"
#include "reclaim/scan/system_command_runner.h"
#include "reclaim/system/sys_fs.h"
#include "reclaim/system/system_detectors.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;

namespace {

// The paths are moved into the context's second field, and the two trailing fields stay empty, so
// a result can depend on nothing but the protected list.
ReclaimContext protecting(std::vector<std::string> paths) {
    return ReclaimContext{"/home/u", std::move(paths), std::chrono::system_clock::now(), {}, {}};
}

} // namespace

TEST(SysFS, ProtectedPaths) {
    struct Case {
        std::vector<std::string> protectedPaths;
        bool expected;
    };
    // Matching goes by whole path components: "/a/b" is a string prefix of "/a/bc" yet does not
    // protect it, while the parent "/a" does, with or without its trailing slash.
    const Case cases[] = {{{"/a/b"}, false}, {{"/a/b/"}, false}, {{"/a/bc"}, true},        {{"/a"}, true},
                          {{"/a/"}, true},   {{}, false},        {{"/x", "/a/bc/"}, false}};
    for (const auto& test : cases)
        EXPECT_EQ(SysFS::isProtected("/a/bc", protecting(test.protectedPaths)), test.expected)
            << (test.protectedPaths.empty() ? "" : test.protectedPaths.back());
}

TEST(SysFS, NotesNamesAndFormats) {
    EXPECT_EQ(SysFS::stopNote(StopReason::timeBudget, "the Trash"),
              "Stopped early while looking at the Trash: the time budget ran out, so sizes shown are a minimum.");
    EXPECT_EQ(SysFS::stopNote(StopReason::cancelled, "the Trash"),
              "Cancelled while looking at the Trash; results so far are shown.");
    EXPECT_TRUE(SysFS::isSensitiveName("My KeePassXC"));
    // The leading dot of a hidden folder must not hide a sensitive name.
    EXPECT_TRUE(SysFS::isSensitiveName(".gnupg"));
    EXPECT_FALSE(SysFS::isSensitiveName("Logs"));

    auto now = orvel::platform::fromLocal(2024, 3, 10, 12, 0, 0);
    // 36 hours is a day and a half, and the count drops the fraction, giving 1.
    EXPECT_EQ(Fmt::ago(now - std::chrono::hours(36), now), "2024-03-09 (1 days ago)");
    // A time 50 hours ahead keeps its own date, but the day count stops at 0 instead of going
    // negative.
    EXPECT_EQ(Fmt::ago(now + std::chrono::hours(50), now), "2024-03-12 (0 days ago)");
    EXPECT_EQ(Fmt::date(orvel::platform::fromLocal(2025, 1, 2, 0, 0, 0)), "2025-01-02");

    // The accepted IDs have three or more dot-separated parts, with hyphens and underscores
    // allowed inside a part. Two parts, an empty part, a leading underscore or a space give
    // nullopt.
    for (const char* good : {"com.vendor.editor", "com.vendor.my_editor", "org.x-y.z.w"})
        EXPECT_EQ(Fmt::bundleID(good), good);
    for (const char* bad : {"Caches", "com.vendor", "com..vendor", "com.vendor.", "_com.a.b", "com.a b.c"})
        EXPECT_EQ(Fmt::bundleID(bad), std::nullopt) << bad;

    // XDG folders as people read them.
    const std::pair<const char*, const char*> titles[] = {
        {"flatpak", "Flatpak apps and runtimes"},
        {"applications", "App menu entries"},
        {"icons", "Icons"},
        {"mozilla", "Mozilla"},
        {"google-chrome", "Google Chrome"},
        {"Code", "Visual Studio Code"},
        {"org.gimp.GIMP", "GIMP"},
        {"org.mozilla.firefox", "Firefox"},
        {"JetBrains", "JetBrains"},
        {"2ndbrain", "2ndbrain"},
        {"", ""},
    };
    // A name without a known title, such as "2ndbrain", comes back unchanged, and an empty name
    // stays empty.
    for (const auto& [name, title] : titles) EXPECT_EQ(Fmt::folderTitle(name), title) << name;

    // Repeated, leading and trailing slashes collapse to one separator, and joining onto "/" must
    // not yield "//tmp".
    EXPECT_EQ(sub("/home/u", "//Library//Caches/"), "/home/u/Library/Caches");
    EXPECT_EQ(sub("/", "tmp"), "/tmp");
    EXPECT_EQ(SysFS::homeShown("/home/u/.local/share/Trash/files", "/home/u/"), "~/.local/share/Trash/files");
    // "/home/u" is a string prefix of "/home/user2", but another user's folder must not be
    // shortened to "~".
    EXPECT_EQ(SysFS::homeShown("/home/user2/x", "/home/u"), "/home/user2/x");
}

TEST(ReclaimListing, TellsMissingFailedAndListed) {
    orvel::test::TempHome home;
    orvel::test::FakeHome fake(home);
    fake.file("f/b").file("f/.a").file("f/C").link("dangling", "/nonexistent").link("to-f", fake.path("f"));
    auto listed = listFolder(fake.path("f"));
    EXPECT_EQ(listed.kind, Listing::Kind::listed);
    // Names come back in byte order, not in the order of creation: "." is 46, "C" is 67 and "b" is
    // 98.
    EXPECT_EQ(listed.names, (std::vector<std::string>{".a", "C", "b"}));
    EXPECT_EQ(listed.paths(), (std::vector<std::string>{fake.path("f/.a"), fake.path("f/C"), fake.path("f/b")}));
    // A link to a folder is followed when it is itself the path being listed.
    EXPECT_EQ(listFolder(fake.path("to-f")).names, listed.names);
    // Nothing there, a link that leads nowhere, and a file that is no folder.
    EXPECT_EQ(listFolder(fake.path("none")).kind, Listing::Kind::missing);
    EXPECT_EQ(listFolder(fake.path("dangling")).kind, Listing::Kind::missing);
    auto file = listFolder(fake.path("f/b"));
    EXPECT_EQ(file.kind, Listing::Kind::failed);
    EXPECT_TRUE(file.names.empty());
}

TEST(SystemDetectors, RegistryOrderAndDefaults) {
    SystemDetectorConfig config;
    EXPECT_EQ(config.budget, 90.0);
    EXPECT_TRUE(config.throttle);
    // 500 x 1024 x 1024 bytes; the next limit is 1024 cubed.
    EXPECT_EQ(config.largeFileMinBytes, 524'288'000);
    EXPECT_EQ(config.unusedAppMinBytes, 1'073'741'824);
    std::vector<std::string> ids;
    for (const auto& detector : SystemDetectors::all()) ids.push_back(detector->id());
    // The comparison covers order as well as content, so moving a detector in the registry fails
    // here.
    EXPECT_EQ(ids, (std::vector<std::string>{"system.caches", "system.logs", "system.trash", "system.ios",
                                             "system.snapshots", "system.largefiles", "system.downloads", "system.mail",
                                             "system.explainer", "system.apps"}));
    std::vector<std::string> titles;
    for (const auto& detector : SystemDetectors::all()) titles.push_back(detector->title());
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "App caches", "Logs and crash reports", "Trash", "iPhone and iPad backups and updates",
                          "Time Machine snapshots and purgeable space", "Large files", "Old installers in Downloads",
                          "Mail, Messages and Photos", "Where did my space go", "Big apps you have not opened"}));
}

TEST(ProcessCommandRunner, RunsOnlyTheOneTool) {
    ProcessCommandRunner runner;
    // The second path begins with a tool's full path but climbs out of it again, so a prefix check
    // would not be enough. A refused command returns a default CommandOutput.
    for (const char* other : {"/bin/echo", "/usr/bin/tmutil/../../bin/echo", "tmutil", ""})
        EXPECT_EQ(runner.run(other, {"hello"}, 5), CommandOutput{}) << other;
}

TEST(SystemCommandRunner, EndsAToolThatOutlivesItsTime) {
    auto output = SystemCommandRunner::launch({"/bin/echo", "listing"}, 5);
    EXPECT_TRUE(output.launched);
    EXPECT_EQ(output.stdout, "listing\n");
    EXPECT_EQ(output.status, 0);

    auto ended = SystemCommandRunner::launch({"/bin/sleep", "30"}, 0.2);
    EXPECT_TRUE(ended.launched && ended.timedOut);
    // For a process ended by a signal, status holds the signal number.
    EXPECT_EQ(ended.status, SIGTERM);
    // One that ignores SIGTERM is killed after the grace period: status -1.
    auto stubborn = SystemCommandRunner::launch({"/bin/sh", "-c", "trap '' TERM; sleep 30"}, 0.2);
    EXPECT_TRUE(stubborn.timedOut);
    // A child inherits an ignored signal, so the shell's sleep does not end on SIGTERM either.
    EXPECT_EQ(stubborn.status, -1);
    EXPECT_FALSE(SystemCommandRunner::launch({"/no/such/tool"}, 1).launched);
}

TEST(SysSpotlight, LastUseIsTheExecutablesAccessTime) {
    orvel::test::TempHome home;
    orvel::test::FakeHome fake(home);
    auto plist = [](const std::string& executable) {
        return R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleExecutable</key><string>)" + executable +
               "</string></dict></plist>";
    };
    orvel::test::writeFile(fake.path("Editor.app/Contents/Info.plist"), plist("Editor"));
    fake.file("Editor.app/Contents/MacOS/Editor").aged("Editor.app/Contents/MacOS/Editor", 100);
    auto used = SysSpotlight::lastUsed(fake.path("Editor.app"));
    ASSERT_TRUE(used);
    auto days = std::chrono::duration<double>(std::chrono::system_clock::now() - *used).count() / 86400;
    // The tolerance is 0.01 of a day, about 14 minutes, which covers the time between ageing the
    // file and reading the clock.
    EXPECT_NEAR(days, 100, 0.01);
    EXPECT_TRUE(SystemDetectorConfig().lastUsedDate);

    orvel::test::writeFile(fake.path("Sly.app/Contents/Info.plist"), plist("../../Editor.app/Contents/MacOS/Editor"));
    EXPECT_EQ(SysSpotlight::lastUsed(fake.path("Sly.app")), std::nullopt);
    // A bundle that does not exist gives no date.
    EXPECT_EQ(SysSpotlight::lastUsed(fake.path("Missing.app")), std::nullopt);
}
