/*
 * Exercises AppScanner over a temporary home filled with macOS-style bundles, AppImages, Flatpak
 * folders and desktop entries. The usual path is to lay out files, build a scanner, find apps with
 * scan or describe, then pass the resulting InstalledApp to leftovers or iconFile. Many tests
 * plant near misses beside the real matches, so exact lists show both what is found and what is
 * left alone. The static allocatedSize and isRunning are checked against find and against a live
 * child process.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "apps/app_scanner.h"
#include "apps_home.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "support/wait.h"

namespace orvel::apps {
namespace {

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app.name);
    return out;
}

TEST(AppScanner, ListsBundlesAtARootAndOneFolderBelow) {
    test::AppsHome fixture;
    const std::string sys = fixture.systemApps();
    // Hidden.app lies two folders below the root, .Secret.app starts with a dot and Upper.APP has
    // its ending in capitals: none of the three is listed.
    for (const char* folder : {"Zed.app", "Utilities/Console.app", "Utilities/Deep/Hidden.app", ".Secret.app",
                               "Upper.APP", "B.app", "a.app", "Aa.app"})
        fixture.home.folder(std::filesystem::relative(sys + "/" + folder, fixture.temp.home()).string());
    test::writeFile(sys + "/Plain.app", "not a folder");
    // Has the same name as a system bundle but another root, so both stay in the list.
    fixture.home.folder("Applications/B.app");
    const auto scanner = fixture.scanner();
    // Roots come in their given order, and paths within a root in byte order, so a.app follows
    // Zed.app. A plain file with the ending counts as well.
    EXPECT_EQ(
        scanner.appPaths(),
        (std::vector<std::string>{sys + "/Aa.app", sys + "/B.app", sys + "/Plain.app", sys + "/Utilities/Console.app",
                                  sys + "/Zed.app", sys + "/a.app", fixture.temp.home() + "/Applications/B.app"}));
    // The plain file has blocks, the empty bundles none: equal sizes keep
    // the listing order. The same root twice lists each bundle once.
    EXPECT_EQ(names(fixture.scanner(std::vector<std::string>{sys, sys}).scan()),
              (std::vector<std::string>{"Plain", "Aa", "B", "Console", "Zed", "a"}));
    EXPECT_TRUE(fixture.scanner(std::vector<std::string>{}).appPaths().empty());
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(fixture.scanner(std::vector<std::string>{fixture.temp.root() + "/none"}).scan().empty());
}

TEST(AppScanner, DescribesFromInfoPlist) {
    test::AppsHome fixture;
    const std::string apps = fixture.temp.home() + "/Applications";
    fixture.bundle(apps + "/Xml.app", test::AppsHome::keys("com.example.xml", "Xml Name", "1.2"));
    // Has an empty CFBundleName and a CFBundleVersion, to show what each of them does to the
    // description.
    fixture.bundle(apps + "/Bin.app",
                   test::AppsHome::keys("com.example.bin") +
                       "<key>CFBundleName</key><string></string><key>CFBundleVersion</key><string>77</string>",
                   true);
    fixture.bundle(apps + "/Apple.app", test::AppsHome::keys("com.apple.Safari", "Safari"));
    fixture.bundle(apps + "/NoId.app", "<key>CFBundleIdentifier</key><string></string>");
    fixture.home.folder("Applications/Fifo.app/Contents");
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((apps + "/Fifo.app/Contents/Info.plist").c_str(), 0600), 0);
    fixture.home.folder("System/Applications/Sys.app");
    // The bundle lives in the system folder and the user's Applications only holds a link to it;
    // the link's target decides that it counts as a system app.
    test::writeFile(fixture.systemFolders.system + "/Linked.app/x", "");
    ASSERT_EQ(::symlink((fixture.systemFolders.system + "/Linked.app").c_str(), (apps + "/Linked.app").c_str()), 0);

    const auto scanner = fixture.scanner();
    const auto xml = scanner.describe(apps + "/Xml.app");
    EXPECT_EQ(xml.name, "Xml Name");
    EXPECT_EQ(xml.version, "1.2");
    EXPECT_EQ(xml.bundleId, "com.example.xml");
    EXPECT_FALSE(xml.system);
    EXPECT_EQ(xml.running, false);
    const auto bin = scanner.describe(apps + "/Bin.app");
    EXPECT_EQ(bin.name, ""); // an empty name has no fallback
    EXPECT_EQ(bin.version, "77");
    EXPECT_EQ(bin.bundleId, "com.example.bin");
    EXPECT_TRUE(scanner.describe(apps + "/Apple.app").system);
    const auto noId = scanner.describe(apps + "/NoId.app");
    // An empty identifier is read as no identifier, unlike the empty name above, which is kept.
    EXPECT_EQ(noId.bundleId, std::nullopt);
    EXPECT_FALSE(noId.system);
    // A FIFO answers at once as no property list.
    const auto fifo = scanner.describe(apps + "/Fifo.app");
    // Without a readable property list the name comes from the folder, less its .app ending.
    EXPECT_EQ(fifo.name, "Fifo");
    EXPECT_EQ(fifo.bundleId, std::nullopt);
    EXPECT_TRUE(scanner.describe(apps + "/Linked.app").system);
}

// Every regular file's blocks, hard links each time, sparse files by their
// blocks: the sum find prints.
TEST(AppScanner, AllocatedSizeAgreesWithFind) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    // Each entry tests one way to miscount: a hard link counts again under its second name, a
    // sparse file counts far less than its 50000000 bytes, and the link to /usr must not be
    // followed.
    home.file("Applications/Big.app/Contents/MacOS/Big", 300000)
        .file("Applications/Big.app/Contents/Resources/a", 5000)
        .hardLink("Applications/Big.app/Contents/Resources/b", "Applications/Big.app/Contents/Resources/a")
        .sparse("Applications/Big.app/Contents/Resources/sparse", 50'000'000)
        .link("Applications/Big.app/Contents/link", "/usr");
    const std::string bundle = home.path("Applications/Big.app");
    platform::ProcessOptions options;
    // %b prints a file's size in 512-byte blocks, and -type f leaves out the symbolic link. The
    // doubled backslash passes \n on for find itself to interpret.
    options.argv = {"/usr/bin/find", bundle, "-type", "f", "-printf", "%b\\n"};
    const auto find = platform::runProcess(options);
    int64_t blocks = 0;
    std::istringstream lines(find.standardOutput);
    for (std::string line; std::getline(lines, line);) blocks += std::stoll(line);
    EXPECT_EQ(AppScanner::allocatedSize(bundle), blocks * 512);
    // A missing path has size zero and does not fail.
    EXPECT_EQ(AppScanner::allocatedSize(home.path("nothing")), 0);
}

TEST(AppScanner, LeftoversOfAnApp) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    // The id and the display name Toolbox differ, so the results show which of the two each place
    // is searched by.
    const std::string id = "com.example.Tool";
    fixture.bundle(home.path("Applications/Tool.app"), test::AppsHome::keys(id, "Toolbox"));
    // The near misses are a group folder that goes on after the id, ToolboxPro without a separator
    // after the name, an installer one folder deeper, and a folder and a link that merely have an
    // installer's name.
    home.file("Library/Caches/" + id + "/c", 100)
        .file("Library/Preferences/" + id + ".plist", 10)
        .file("Library/Application Support/Toolbox/db", 10)
        .file("Library/Application Support/" + id + "/x", 10)
        .folder("Library/Group Containers/TEAM1." + id)
        .folder("Library/Group Containers/" + id + ".extra")
        .folder("Library/Group Containers/" + id)
        .file("Downloads/Toolbox-2.1.dmg", 4000)
        .file("Downloads/ToolboxPro.dmg", 10)
        .file("Downloads/sub/Toolbox-1.dmg", 10)
        .folder("Downloads/Toolbox-3.zip")
        .link("Downloads/Toolbox-4.zip", home.path("Downloads/Toolbox-2.1.dmg"))
        .file("Desktop/toolbox_5.PKG", 20);
    const auto scanner = fixture.scanner();
    const auto app = scanner.describe(home.path("Applications/Tool.app"));
    std::vector<std::pair<std::string, std::string>> found;
    // Cuts off the home and its slash, leaving paths relative to the home.
    for (const auto& leftover : scanner.leftovers(app))
        found.emplace_back(leftover.path.substr(fixture.temp.home().size() + 1), leftover.label);
    // The order is part of the contract, as later code picks by position. toolbox_5.PKG shows that
    // installers match without regard to case and with an underscore as separator.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"Library/Caches/" + id, "Cache"},
                         {"Library/Preferences/" + id + ".plist", "Preferences"},
                         {"Library/Application Support/" + id, "Application support"},
                         {"Library/Application Support/Toolbox", "Application support"},
                         {"Library/Group Containers/TEAM1." + id, "Shared app data"},
                         {"Library/Group Containers/" + id, "Shared app data"},
                         {"Downloads/Toolbox-2.1.dmg", "Installer"},
                         {"Desktop/toolbox_5.PKG", "Installer"},
                     }));
    // Position 6 is Toolbox-2.1.dmg. 4000 is no multiple of 512, so it cannot be a count of disk
    // blocks.
    EXPECT_EQ(scanner.leftovers(app).at(6).sizeBytes, 4000); // an installer's logical size

    // No bundle id, a system app, an Apple id: nothing at all.
    auto other = app;
    other.bundleId.reset();
    EXPECT_TRUE(scanner.leftovers(other).empty());
    // Copied afresh so that the bundle id is back and the system flag is the only difference.
    other = app;
    other.system = true;
    EXPECT_TRUE(scanner.leftovers(other).empty());
    // Another home's policy refuses the scanner's own candidates.
    EXPECT_TRUE(scanner.leftovers(app, RemovalPolicy("/elsewhere")).empty());
}

TEST(AppScanner, LinuxAppsBesideBundles) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    // The ending is accepted in either case, .AppImage or .appimage, while script.sh in the same
    // folder is not an app.
    home.file("Applications/Krita-5.2.AppImage", 9000)
        .file(".local/bin/tool.appimage", 100)
        .file(".local/bin/script.sh")
        .file("Downloads/Other.AppImage", 10)
        .file(".local/share/flatpak/app/org.example.Paint/current/active/export/share/applications/"
              "org.example.Paint.desktop")
        .file(".local/share/flatpak/app/org.example.Paint/x86_64/stable/files/bin/paint", 20000)
        .file(".var/app/org.example.Paint/config/x", 10)
        .file(".cache/org.example.Paint/y", 10);
    // Replaces the entry with one whose action group comes first and has its own Name, so a reader
    // that ignored groups would call the app New.
    test::writeFile(home.path(".local/share/flatpak/app/org.example.Paint/current/active/export/share/applications/"
                              "org.example.Paint.desktop"),
                    "[Desktop Action new]\nName=New\n[Desktop Entry]\nName=Paint Studio\n");
    // The scanner of a home written with a trailing "/" is the same scanner.
    const AppScanner scanner(fixture.temp.home() + "/", std::nullopt, {}, fixture.systemFolders);
    const auto apps = scanner.scan();
    // Paint, Krita, tool.appimage and Other.AppImage, the last one from Downloads.
    ASSERT_EQ(apps.size(), 4u);
    // The largest comes first: Paint holds a 20000-byte file, Krita 9000 bytes.
    EXPECT_EQ(apps[0].name, "Paint Studio");
    EXPECT_EQ(apps[0].kind, AppKind::flatpak);
    EXPECT_EQ(apps[1].name, "Krita-5.2");
    EXPECT_EQ(apps[1].kind, AppKind::appImage);
    EXPECT_EQ(apps[1].path, home.path("Applications/Krita-5.2.AppImage"));
    EXPECT_EQ(apps[1].running, false);
    std::vector<std::string> leftovers;
    for (const auto& leftover : scanner.leftovers(apps[0])) leftovers.push_back(leftover.label);
    // .var/app gives the app data and .cache the cache, both found by the application id.
    EXPECT_EQ(leftovers, (std::vector<std::string>{"App data", "Cache"}));
}

TEST(AppScanner, FlatpakIdForm) {
    // Accepted names have at least three parts between dots, none of them empty or starting with a
    // digit, made of ASCII letters, digits, hyphens and underscores. So com.example fails with two
    // parts, and org..Paint fails on its empty middle one.
    const std::pair<const char*, bool> cases[] = {
        {"org.example.Paint", true},
        {"org.example.My-App_2", true},
        {"io.github.a.b.c", true},
        {"flatpak", false},
        {"keyrings", false},
        {"Trash", false},
        {"gtk-3.0", false},
        {"--all", false},
        {"com.example", false},
        {"org..Paint", false},
        {"org.example.", false},
        {"org.9lives.Cat", false},
        {"org.exa mple.App", false},
        {"org.example.Päint", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(isFlatpakId(name), expected) << name;
}

// Folders in the Flatpak app folder that are no application id name no app,
// and a leftover never is one of the desktop's shared folders, nor holds an app.
TEST(AppScanner, FlatpakLeftoversAreTheAppsOwnOnly) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    const std::string flatpaks = ".local/share/flatpak/app/";
    // The folders have the same content, so the name alone decides which one is an app.
    for (const char* name : {"flatpak", "keyrings", "Trash", "applications", "autostart", "systemd", "gtk-3.0", "--all",
                             "org.example.Paint"})
        home.file(flatpaks + name + "/current/active/files/bin", 10);
    // Shared desktop folders whose names match the false apps above; taking such a name for an id
    // would offer the user's keyring or Trash as a leftover.
    home.file(".local/share/keyrings/login.keyring", 10)
        .file(".local/share/Trash/files/x", 10)
        .file(".local/share/applications/a.desktop", 10)
        .file(".config/autostart/a.desktop", 10)
        .file(".config/systemd/user/a.service", 10)
        .file(".config/gtk-3.0/settings.ini", 10)
        .file(".var/app/org.example.Paint/config/x", 10)
        .file(".config/org.example.Paint/x", 10)
        .file(".local/share/org.example.Paint/Tool.AppImage", 10);
    AppScanner scanner(fixture.temp.home(), std::nullopt, {}, fixture.systemFolders);
    // An AppImage folder inside the app's data: that folder holds another app.
    scanner.appImageFolders.push_back(home.path(".local/share/org.example.Paint"));
    const auto apps = scanner.scan();
    std::vector<std::string> listed;
    for (const auto& app : apps) listed.push_back(platform::lastComponent(app.path));
    // Sorted because the order of scan depends on sizes, which do not matter here.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Tool.AppImage", "org.example.Paint"}));

    const auto paint = scanner.describe(home.path(flatpaks + "org.example.Paint"));
    std::vector<std::string> found;
    for (const auto& leftover : scanner.leftovers(paint))
        found.push_back(leftover.path.substr(fixture.temp.home().size() + 1));
    // .local/share/org.example.Paint carries the id too, but Tool.AppImage inside it is an app of
    // its own, so the folder is withheld.
    EXPECT_EQ(found, (std::vector<std::string>{".var/app/org.example.Paint", ".config/org.example.Paint"}));

    // A Flatpak app described from a folder of another name has no leftovers at all.
    auto keyrings = scanner.describe(home.path(flatpaks + "keyrings"));
    // Kind and id are forced by hand, so leftovers has to reject the id itself and cannot rely on
    // scan having filtered it.
    keyrings.kind = AppKind::flatpak;
    keyrings.bundleId = "keyrings";
    EXPECT_TRUE(scanner.leftovers(keyrings).empty());
}

// The launcher an integration tool made for an AppImage names it, gives its
// version, and goes with it: the entry (found by Exec or TryExec) and the
// icon files it names in the user's icon folders, unless another program's
// entry names the same icon.
TEST(AppScanner, AppImageLaunchersNameTheAppAndAreItsLeftovers) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    const std::string apps = fixture.temp.home() + "/Applications";
    home.file("Applications/Krita-5.2.6-x86_64.AppImage", 100)
        .file("Applications/Plain-1.0.AppImage", 100)
        .file(".local/bin/tool.AppImage", 100)
        .file(".local/share/icons/hicolor/256x256/apps/appimagekit_1f_krita.png", 10)
        .file(".local/share/icons/hicolor/48x48/apps/appimagekit_1f_krita.png", 10)
        .file(".local/share/icons/hicolor/48x48/apps/orvel-shared-icon.png", 10);
    const std::string entries = home.path(".local/share/applications/");
    // The unlocalized Name is expected, not the German one, and the path is in quotes and followed
    // by a field code, so Exec has to be parsed and not just compared.
    test::writeFile(entries + "appimagekit_1f-Krita.desktop",
                    "[Desktop Entry]\nName=Krita\nName[de]=Krita DE\nX-AppImage-Version=5.2.6\nExec=\"" + apps +
                        "/Krita-5.2.6-x86_64.AppImage\" %U\nIcon=appimagekit_1f_krita\n");
    // Exec runs a bare command through env and contains no path; only TryExec ties this entry to
    // the file.
    test::writeFile(entries + "tool.desktop", "[Desktop Entry]\nName=Tool\nExec=env QT_SCALE=2 tool %F\nTryExec=" +
                                                  home.path(".local/bin/tool.AppImage") + "\nIcon=orvel-shared-icon\n");
    // Here the AppImage is an argument to another program. The entry also names tool's icon, which
    // is what keeps that icon from going with tool.
    test::writeFile(entries + "other.desktop", "[Desktop Entry]\nName=Other\nExec=/usr/bin/other " + apps +
                                                   "/Plain-1.0.AppImage\nIcon=orvel-shared-icon\n");
    const AppScanner scanner(fixture.temp.home(), std::nullopt, {}, fixture.systemFolders);

    const auto krita = scanner.describe(apps + "/Krita-5.2.6-x86_64.AppImage");
    EXPECT_EQ(krita.name, "Krita");
    EXPECT_EQ(krita.version, "5.2.6");
    const auto plain = scanner.describe(apps + "/Plain-1.0.AppImage");
    EXPECT_EQ(plain.name, "Plain-1.0") << "an entry that opens it with another program is not its launcher";
    EXPECT_EQ(plain.version, std::nullopt);
    EXPECT_TRUE(scanner.leftovers(plain).empty());

    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& leftover : scanner.leftovers(krita))
        found.emplace_back(leftover.path.substr(fixture.temp.home().size() + 1), leftover.label);
    // The launcher comes first, then its icon in each size folder that has one.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {".local/share/applications/appimagekit_1f-Krita.desktop", "Launcher"},
                         {".local/share/icons/hicolor/256x256/apps/appimagekit_1f_krita.png", "Icon"},
                         {".local/share/icons/hicolor/48x48/apps/appimagekit_1f_krita.png", "Icon"},
                     }));
    // Started through TryExec; its icon is shared with another entry and stays.
    const auto tool = scanner.describe(home.path(".local/bin/tool.AppImage"));
    EXPECT_EQ(tool.name, "Tool");
    // The vector is reused, so Krita's leftovers have to go first.
    found.clear();
    for (const auto& leftover : scanner.leftovers(tool))
        found.emplace_back(leftover.path.substr(fixture.temp.home().size() + 1), leftover.label);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {".local/share/applications/tool.desktop", "Launcher"}}));
}

// A launcher goes with the AppImage file it names as listed: a link to an
// AppImage is a file of its own, and an entry naming two AppImages belongs
// to neither. An icon file another entry shows stays, whether either entry
// names it by theme name or by path.
TEST(AppScanner, LaunchersAndIconsGoOnlyWithTheirOwnAppImage) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    const std::string icons = ".local/share/icons/hicolor/";
    home.file("Downloads/Real.AppImage", 100)
        .link("Applications/Link.AppImage", home.path("Downloads/Real.AppImage"))
        .file("Applications/A.AppImage", 100)
        .file("Applications/B.AppImage", 100)
        .file(icons + "48x48/apps/other.png", 10)
        .file(icons + "48x48/apps/mine.png", 10)
        .file(icons + "48x48/apps/shared.png", 10)
        .file(icons + "256x256/apps/shared.png", 10);
    // Writes one desktop entry under the given file name, with the group header in place.
    const auto entry = [&](const std::string& name, const std::string& keys) {
        test::writeFile(home.path(".local/share/applications/" + name), "[Desktop Entry]\n" + keys);
    };
    entry("real.desktop", "Exec=\"" + home.path("Downloads/Real.AppImage") + "\" %U\n");
    entry("link.desktop", "Exec=" + home.path("Applications/Link.AppImage") + "\n");
    // Names A in Exec and B in TryExec, so it must not appear among the leftovers of either.
    entry("two.desktop", "Exec=" + home.path("Applications/A.AppImage") + "\nTryExec=" +
                             home.path("Applications/B.AppImage") + "\n");
    // Names its icon by full path, while other.desktop names the same file as "other"; both have
    // to resolve to one file for it to be kept.
    entry("a.desktop", "Exec=" + home.path("Applications/A.AppImage") + "\nIcon=" + home.path(icons) +
                           "48x48/apps/other.png\n");
    // An argument after the path does not stop this from being A's own launcher.
    entry("a-mine.desktop", "Exec=" + home.path("Applications/A.AppImage") + " --mine\nIcon=mine\n");
    entry("b.desktop", "TryExec=" + home.path("Applications/B.AppImage") + "\nIcon=shared\n");
    entry("other.desktop", "Exec=/usr/bin/other\nIcon=other\n");
    // Claims just the 256x256 file by path, so B may still take the 48x48 file of the same icon.
    entry("viewer.desktop", "Exec=/usr/bin/viewer\nIcon=" + home.path(icons) + "256x256/apps/shared.png\n");
    const AppScanner scanner(fixture.temp.home(), std::nullopt, {}, fixture.systemFolders);

    using Found = std::vector<std::string>;
    // a-mine.desktop precedes a.desktop because '-' sorts before '.', and an icon directly follows
    // the launcher that names it.
    const std::pair<std::string, Found> cases[] = {
        {"Applications/Link.AppImage", {".local/share/applications/link.desktop"}},
        {"Downloads/Real.AppImage", {".local/share/applications/real.desktop"}},
        {"Applications/A.AppImage",
         {".local/share/applications/a-mine.desktop", icons + "48x48/apps/mine.png",
          ".local/share/applications/a.desktop"}},
        {"Applications/B.AppImage", {".local/share/applications/b.desktop", icons + "48x48/apps/shared.png"}},
    };
    for (const auto& [app, expected] : cases) {
        Found found;
        for (const auto& leftover : scanner.leftovers(scanner.describe(home.path(app))))
            found.push_back(leftover.path.substr(fixture.temp.home().size() + 1));
        EXPECT_EQ(found, expected) << app;
    }
}

// A Flatpak app was last used when it last changed its own data.
TEST(AppScanner, FlatpakLastUsedIsItsDataFoldersNewestChange) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    // Paint has a data folder holding one recent and one old file; Quiet is installed but has no
    // data folder.
    home.file(".local/share/flatpak/app/org.example.Paint/current/active/files/bin", 10)
        .file(".local/share/flatpak/app/org.example.Quiet/current/active/files/bin", 10)
        .file(".var/app/org.example.Paint/config/settings", 10)
        .file(".var/app/org.example.Paint/cache/old", 10)
        .aged(".var/app/org.example.Paint/config/settings", 2)
        .aged(".var/app/org.example.Paint/cache/old", 40);
    const AppScanner scanner(fixture.temp.home(), std::nullopt, {}, fixture.systemFolders);
    const auto paint = scanner.describe(home.path(".local/share/flatpak/app/org.example.Paint"));
    // Asserted, since the calculation below dereferences it.
    ASSERT_TRUE(paint.lastUsedAt);
    // The cast drops part hours: 48 hours give 2.0 days and 47 give about 1.96, both within the
    // tolerance of 0.1.
    const auto days =
        std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now() - *paint.lastUsedAt).count() /
        24.0;
    EXPECT_NEAR(days, 2, 0.1);
    EXPECT_EQ(scanner.describe(home.path(".local/share/flatpak/app/org.example.Quiet")).lastUsedAt, std::nullopt)
        << "no data folder, no date";
}

// Where each kind of app keeps its picture; names that would leave the
// bundle and entries starting another program give none.
TEST(AppScanner, IconFileOfEachKind) {
    test::AppsHome fixture;
    auto& home = fixture.home;
    const std::string apps = fixture.temp.home() + "/Applications";
    // Builds the single property list key that names a bundle's picture.
    const auto keyed = [](const std::string& icon) {
        return "<key>CFBundleIconFile</key><string>" + icon + "</string>";
    };
    fixture.bundle(apps + "/Plain.app", keyed("AppIcon"));
    fixture.bundle(apps + "/Dotted.app", keyed("Icon.png"));
    // From Contents/Resources this leads to the top of the bundle. Escape.icns is created there
    // below, so the refusal is due to the path and not to a missing file.
    fixture.bundle(apps + "/Escape.app", keyed("../../Escape"));
    fixture.bundle(apps + "/Missing.app", keyed("Gone"));
    // AppIcon is named without an ending and is found as AppIcon.icns, while Icon.png is used as
    // written.
    home.file("Applications/Plain.app/Contents/Resources/AppIcon.icns")
        .file("Applications/Dotted.app/Contents/Resources/Icon.png")
        .file("Applications/Escape.app/Escape.icns")
        .file("Applications/Krita.AppImage")
        .file("Applications/Other.AppImage")
        .file(".local/share/icons/hicolor/48x48/apps/krita.png")
        .file(".local/share/icons/hicolor/256x256/apps/krita.png")
        .file(".local/share/flatpak/app/org.example.Paint/current/active/export/share/icons/hicolor/64x64/apps/"
              "org.example.Paint.png");
    // Uses the same icon name as Krita's entry but passes Other.AppImage to another program, so
    // Other must not get Krita's picture.
    test::writeFile(home.path(".local/share/applications/a-other.desktop"),
                    "[Desktop Entry]\nExec=/usr/bin/other " + apps + "/Other.AppImage\nIcon=krita\n");
    test::writeFile(home.path(".local/share/applications/krita.desktop"),
                    "[Desktop Entry]\nName=Krita\nExec=\"" + apps + "/Krita.AppImage\" %U\nIcon=krita\n");
    // Pictures from anywhere else are never handed to a decoder: a system
    // file, a document of the home, a link leading out of the bundle or of an
    // icon folder, a FIFO named like a picture.
    fixture.bundle(apps + "/Linked.app", keyed("Linked.icns"));
    home.file("Documents/private.png")
        .link("Applications/Linked.app/Contents/Resources/Linked.icns", home.path("Documents/private.png"))
        .link(".local/share/icons/hicolor/128x128/apps/sneaky.png", home.path("Documents/private.png"))
        .folder(".local/share/icons/hicolor/256x256/apps");
    // Opening a FIFO without a writer would block, so it has to be ruled out by its type before it
    // is read.
    ASSERT_EQ(::mkfifo(home.path(".local/share/icons/hicolor/256x256/apps/fifo.png").c_str(), 0600), 0);
    // Pairs of an app name and the Icon value of its entry, two by absolute path and two by theme
    // name.
    const std::vector<std::pair<std::string, std::string>> refused{{"Shadow", "/etc/shadow"},
                                                                   {"Document", home.path("Documents/private.png")},
                                                                   {"Sneaky", "sneaky"},
                                                                   {"Fifo", "fifo"}};
    for (const auto& [name, icon] : refused) {
        home.file("Applications/" + name + ".AppImage");
        // Each entry starts its AppImage directly and so is a true launcher; only the icon is left
        // as grounds for refusal.
        test::writeFile(home.path(".local/share/applications/" + name + ".desktop"),
                        "[Desktop Entry]\nExec=" + apps + "/" + name + ".AppImage\nIcon=" + icon + "\n");
    }
    const AppScanner scanner(fixture.temp.home(), std::nullopt, {}, fixture.systemFolders);
    // Sets just the path and the kind, so the icon has to be found from these two alone.
    const auto iconOf = [&](const std::string& path, AppKind kind) {
        InstalledApp app;
        app.path = path;
        app.kind = kind;
        return scanner.iconFile(app);
    };
    const std::string res = "/Contents/Resources/";
    EXPECT_EQ(iconOf(apps + "/Plain.app", AppKind::bundle), apps + "/Plain.app" + res + "AppIcon.icns");
    EXPECT_EQ(iconOf(apps + "/Dotted.app", AppKind::bundle), apps + "/Dotted.app" + res + "Icon.png");
    EXPECT_EQ(iconOf(apps + "/Escape.app", AppKind::bundle), std::nullopt);
    EXPECT_EQ(iconOf(apps + "/Missing.app", AppKind::bundle), std::nullopt);
    // The icon exists in 48x48 and 256x256, and the larger one is chosen.
    EXPECT_EQ(iconOf(apps + "/Krita.AppImage", AppKind::appImage),
              home.path(".local/share/icons/hicolor/256x256/apps/krita.png"));
    EXPECT_EQ(iconOf(apps + "/Other.AppImage", AppKind::appImage), std::nullopt) << "its entry starts /usr/bin/other";
    EXPECT_EQ(iconOf(apps + "/Linked.app", AppKind::bundle), std::nullopt);
    for (const auto& [name, icon] : refused)
        EXPECT_EQ(iconOf(apps + "/" + name + ".AppImage", AppKind::appImage), std::nullopt) << icon;
    const std::string paint = home.path(".local/share/flatpak/app/org.example.Paint");
    // The picture comes from the icons exported by the active installation, named after the
    // application id.
    EXPECT_EQ(iconOf(paint, AppKind::flatpak),
              paint + "/current/active/export/share/icons/hicolor/64x64/apps/org.example.Paint.png");
}

// A copy of sleep running as the bundle's executable makes the bundle
// running, also when it is reached through a link.
TEST(AppScanner, RunningThroughTheBundlesExecutable) {
    test::AppsHome fixture;
    const std::string bundle = fixture.temp.home() + "/Applications/Sleeper.app";
    fixture.home.folder("Applications/Sleeper.app/Contents/MacOS");
    // A copy and not a link, so that the running process's executable lies inside the bundle.
    std::filesystem::copy_file("/bin/sleep", bundle + "/Contents/MacOS/Sleeper");
    ::chmod((bundle + "/Contents/MacOS/Sleeper").c_str(), 0755);
    fixture.home.link("Linked.app", bundle);
    // Checked before the child starts, so the later true can only come from that process.
    EXPECT_FALSE(AppScanner::isRunning(bundle));
    // The child turns into the copied sleep, or leaves with _exit if that fails, so it never runs
    // on into the test program's own code. It would end by itself after 30 seconds but is killed
    // and reaped below.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl((bundle + "/Contents/MacOS/Sleeper").c_str(), "Sleeper", "30", nullptr);
        ::_exit(127);
    }
    // Until exec has happened the child still runs the test program's image, so the answer turns
    // true only after a moment.
    EXPECT_TRUE(orvel::test::waitUntil([&] { return AppScanner::isRunning(bundle); }));
    EXPECT_TRUE(AppScanner::isRunning(fixture.temp.home() + "/Linked.app"));
    // The folder above the bundle contains the running executable too, yet is not itself a running
    // app.
    EXPECT_FALSE(AppScanner::isRunning(fixture.temp.home() + "/Applications"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace
} // namespace orvel::apps
