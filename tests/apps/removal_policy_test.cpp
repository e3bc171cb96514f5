#include <gtest/gtest.h>

#include "apps/apps_logic.h"
#include "apps/removal_policy.h"
#include "apps_home.h"

namespace orvel::apps {
namespace {

TEST(RemovalPolicy, CleanAbsolutePaths) {
    const struct {
        std::string path;
        bool clean;
    } cases[] = {
        {"/Users/a/Library/Caches/x", true},
        {"/", false},
        {"", false},
        {"relative/x", false},
        {"/a/b/", false},
        {"/a//b", false},
        {"/a/./b", false},
        {"/a/../b", false},
        {std::string("/a/b\0c", 6), false},
        {"/a/..b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(RemovalPolicy::isCleanAbsolute(c.path), c.clean) << c.path;
}

// Both the written path and the place it leads to must have an allowed shape.
TEST(RemovalPolicy, AllowedPathsOnAFixtureHome) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    home.folder("Library/Caches").folder("outside/data").folder("Library/Application Support/Deep/inner");
    home.link("Library/Caches/com.example.out", home.path("outside/data"));
    home.link("Library/Caches/com.example.inner", home.path("Library/Caches"));
    home.folder("elsewhere").file("elsewhere/App-1.0.dmg");
    home.link("Downloads", home.path("elsewhere"));
    home.file("Desktop/Tool-2.zip").file("Desktop/Tool-2.ZIP").file("Desktop/notes.txt");
    test::writeFile(fixture.systemFolders.system + "/Library/x", "");
    home.link("Library/Caches/com.example.sys", fixture.systemFolders.system + "/Library");
    const std::string apps = fixture.systemApps();
    const std::string nul("/x\0y", 4);

    const RemovalPolicy policy = fixture.policy();
    const struct {
        std::string path;
        bool allowed;
    } cases[] = {
        {home.path("Library/Preferences/com.example.plist"), true},
        {home.path("Library/Application Support/Deep/inner"), false}, // depth 2
        {home.path("Library/Caches/com.example.out"), false},         // link leading out
        {home.path("Library/Caches/com.example.sys"), false},         // link into the system folder
        {home.path("Library/Caches/com.example.inner"), false},       // link to its own folder
        {home.path("Downloads/App-1.0.dmg"), false},                  // Downloads is a link
        {home.path("Desktop/Tool-2.zip"), true},
        {home.path("Desktop/Tool-2.ZIP"), true},
        {home.path("Desktop/notes.txt"), false},
        {home.path("Library/Caches/") + nul, false},
        {apps + "/Editor.app", true},
        {apps + "/Utilities/Editor.app", true},
        {apps + "/a/b/Editor.app", false},
        {apps + "/.app", false},
        {home.path("Applications/Tool.AppImage"), true},
        {home.path(".local/bin/Tool.appimage"), true},
        {home.path("Downloads/Tool.AppImage"), false}, // Downloads is a link here too
        {home.path(".config/org.example.App"), true},
        {home.path(".var/app/org.example.App"), true},
        {home.path(".local/share/flatpak/app/org.example.App"), false},
        {home.path(".config"), false},
        // The desktop's shared folders, and what holds them, are never an app's.
        {home.path(".local/share/flatpak"), false},
        {home.path(".local/share/keyrings"), false},
        {home.path(".local/share/Trash"), false},
        {home.path(".local/share/applications"), false},
        {home.path(".config/autostart"), false},
        {home.path(".config/systemd"), false},
        {home.path(".config/gtk-3.0"), false},
        {home.path(".local/share"), false},
        // An AppImage's launcher and its icons.
        {home.path(".local/share/applications/appimagekit_1f-Krita.desktop"), true},
        {home.path(".local/share/applications/sub/Krita.desktop"), false},
        {home.path(".local/share/applications/notes.txt"), false},
        {home.path(".local/share/icons/hicolor/256x256/apps/appimagekit_1f_krita.png"), true},
        {home.path(".local/share/icons/hicolor/256x256/apps"), false},
        {home.path(".local/share/icons/hicolor/256x256/apps/krita.txt"), false},
        {fixture.systemFolders.system + "/Applications/X.app", false},
        {home.path("Library/Caches/com.example.out/x"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(policy.isAllowed(c.path), c.allowed) << c.path;
}

// A home that is itself a link does not matter: both sides are resolved. A
// home written with a trailing slash is the same home.
TEST(RemovalPolicy, LinkedOrSlashedHomeStillMatches) {
    test::AppsHome fixture;
    fixture.home.file("Library/Caches/com.example/x");
    ASSERT_EQ(::symlink(fixture.temp.home().c_str(), (fixture.temp.root() + "/linked").c_str()), 0);
    for (const std::string& home : {fixture.temp.root() + "/linked", fixture.temp.home() + "/"}) {
        const RemovalPolicy policy(home, std::nullopt, fixture.systemFolders);
        EXPECT_TRUE(policy.isAllowed(policy.home + "/Library/Caches/com.example")) << home;
    }
}

// A missing system Applications folder still has an answer, and never acts
// as the root folder.
TEST(RemovalPolicy, MissingRootIsNoWildcard) {
    test::AppsHome fixture;
    fixture.home.folder("Applications/Tool.app");
    const RemovalPolicy policy = fixture.policy();
    EXPECT_TRUE(policy.isAllowed(fixture.temp.home() + "/Applications/Tool.app"));
    EXPECT_TRUE(policy.isAllowed(fixture.systemApps("Gone.app")));
    EXPECT_FALSE(policy.isAllowed("/Tool.app"));
    EXPECT_FALSE(policy.isAllowed("/tmp/Tool.app"));
}

TEST(InstallerMatches, Names) {
    const struct {
        std::string app, file;
        bool match;
    } cases[] = {
        {"Firefox", "Firefox-124.0.dmg", true},
        {"Firefox", "firefox 124.dmg", true},
        {"Firefox", "Firefox.dmg", true},
        {"Firefox", "FirefoxSetup.dmg", false},
        {"Firefox", "Firefox.app", true}, // the extension test is the policy's
        {"Visual Studio", "visual_studio-1.2.zip", true},
        {"Visual Studio", "VisualStudio.zip", true},
        {"Visual  -Studio", "visual studio.zip", true},
        {"Node.js", "node.js-20.pkg", true},
        {"Node.js", "nodexjs-20.pkg", false}, // "." is a literal
        {"Notepad++", "notepad++8.dmg", true},
        {"Notepad++", "notepad8.dmg", false}, // "+" is a literal
        {"Zoom", "zoom-5.pkg", false},        // key shorter than five
        {"Installer", "installer-1.dmg", false},
        {"A.B.C.D", "a.b.c.d.dmg", false}, // key "abcd"
        {"Preview", "Preview.zip", false},
        {"Übertool", "übertool-2.dmg", true},
        {"Tool (Beta)", "tool (beta) 2.dmg", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppsLogic::installerMatches(c.app, c.file), c.match) << c.app << " / " << c.file;
}

} // namespace
} // namespace orvel::apps
