/*
 * Checks how installed Flatpak and Snap packages are read from their tools' listings and which of
 * them are reported as big and long unused. The parsers are called directly on text, while the
 * detector tests supply the listings through a fake command runner and lay out per-app data with
 * chosen access times in a temporary home. A listing gives the names, the data folders give the
 * last use, and the two together decide what is reported. Both detector tests pass an empty list
 * of app directories, so only packaged apps come into the result.
 */
#include <gtest/gtest.h>

#include "reclaim/support/deep_fixture.h"
#include "reclaim/support/detector_fixture.h"
#include "reclaim/system/unused_apps_detector.h"
#include "support/fake_home.h"

using namespace orvel::reclaim;
using orvel::test::allocate;
using orvel::test::contextAt;
using orvel::test::FakeHome;
using orvel::test::find;
using orvel::test::ids;
using orvel::test::setTimes;
using orvel::test::TempHome;
using App = UnusedAppsDetector::FlatpakApp;

// Each line is an id, a tab and a size in decimal units, so 1.2 GB is 1,200,000,000 bytes. A comma
// works as the decimal mark and a no-break space (the bytes C2 A0) may precede the unit, so 345,6
// MB is 345,600,000. Lines without a tab, without an id, with no number or with the unit PB are
// dropped without stopping the rest, and the last line needs no newline.
TEST(UnusedFlatpaks, ListIsReadAsFlatpakWritesIt) {
    EXPECT_EQ(UnusedAppsDetector::parseFlatpakList("org.gimp.GIMP\t1.2 GB\n"
                                                   "org.a.B\t345,6\xC2\xA0MB\n"
                                                   "org.c.D\t512 bytes\n"
                                                   "broken line\n"
                                                   "org.e.F\tlots\n"
                                                   "\t1 GB\n"
                                                   "org.g.H\t2 PB\n"
                                                   "org.i.J\t1.5 kB"),
              (std::vector<App>{
                  {"org.gimp.GIMP", 1'200'000'000}, {"org.a.B", 345'600'000}, {"org.c.D", 512}, {"org.i.J", 1500}}));
}

// Big apps the user has not opened lately are shown with the command to
// uninstall them (quoted), never run; an app that never ran is not judged.
TEST(UnusedFlatpaks, OldBigAppsWithTheirUninstallCommand) {
    TempHome home;
    FakeHome fake(home);
    const auto now = std::chrono::system_clock::now();
    const auto old = now - std::chrono::hours(24 * 200);
    allocate(fake.path(".var/app/org.old.App/config/settings"), 4096);
    allocate(fake.path(".var/app/org.new.App/config/settings"), 4096);
    // Only the old app's file is dated back, after it has been written; the new app's file keeps
    // the time of its creation and so counts as just used.
    setTimes(fake.path(".var/app/org.old.App/config/settings"), old, old);
    // Folders count for nothing: walking them renews their access time.
    fake.folder(".var/app/org.never.Run/cache");
    auto runner = std::make_shared<orvel::test::deep::CannedRunner>(CommandOutput{
        "org.old.App\t2.0 GB\norg.new.App\t3.0 GB\norg.never.Run\t5.0 GB\norg.small.App\t1 MB\n", 0, true, false});
    SystemDetectorConfig config;
    config.runner = runner;
    config.appDirectories = std::vector<std::string>{};
    const auto result = UnusedAppsDetector(config).run(contextAt(home.home(), now), {});
    // The whole call list is compared, so running an uninstall command would show up here as an
    // extra entry.
    EXPECT_EQ(runner->calls(), (std::vector<std::string>{"/usr/bin/flatpak list --app --columns=application,size",
                                                         "/usr/bin/snap list"}));
    // org.new.App was used recently, org.never.Run has no file to date it by, and org.small.App is
    // too small.
    ASSERT_EQ(ids(result), std::vector<std::string>{"app:flatpak:org.old.App"});
    const auto& app = result.candidates[0];
    EXPECT_EQ(app.action, ReclaimAction::reportOnly);
    EXPECT_EQ(app.bytes, 2'000'000'000);
    EXPECT_EQ(app.evidence.back(), "Suggested command (not run by Orvel): flatpak uninstall org.old.App");
    EXPECT_NE(app.consequence.find("`flatpak uninstall org.old.App`"), std::string::npos);
    // The one app is org.never.Run. org.small.App has no data folder either but is not counted, so
    // size is judged before last use.
    EXPECT_EQ(result.notes, std::vector<std::string>{"1 app(s) had no last-used date, so they were not judged."});

    // flatpak missing or failing: nothing, no note.
    config.runner = std::make_shared<orvel::test::deep::CannedRunner>(CommandOutput{});
    EXPECT_EQ(UnusedAppsDetector(config).run(contextAt(home.home(), now), {}), DetectorResult{});
}

TEST(UnusedSnaps, ListIsReadAsSnapWritesIt) {
    using Snap = UnusedAppsDetector::SnapApp;
    // The header row identifies the table. Rows noted as base, snapd or kernel are parts of the
    // system and are left out, while classic and devmode apps stay. Revisions are kept as text
    // because a local one can read x1. A name such as ../etc is refused, as names become parts of
    // paths, and a row with too few columns is skipped.
    EXPECT_EQ(
        UnusedAppsDetector::parseSnapList("Name      Version   Rev    Tracking       Publisher    Notes\n"
                                          "core22    20240111  1122   latest/stable  canonical\xE2\x9C\x93  base\n"
                                          "snapd     2.61      20671  latest/stable  canonical\xE2\x9C\x93  snapd\n"
                                          "firefox   121.0     3600   latest/stable  mozilla\xE2\x9C\x93    -\n"
                                          "code      abc       150    latest/stable  vscode\xE2\x9C\x93     classic\n"
                                          "pc-kernel 5.15      1606   22/stable      canonical\xE2\x9C\x93  kernel\n"
                                          "tool      1.0       x1     -              -            devmode\n"
                                          "../etc    1.0       1      -              -            -\n"
                                          "short     1.0\n"),
        (std::vector<Snap>{{"firefox", "3600"}, {"code", "150"}, {"tool", "x1"}}));
    // Not snap's table (an error text, another tool's output): nothing.
    EXPECT_TRUE(UnusedAppsDetector::parseSnapList("error: cannot communicate with server\n").empty());
}

// A snap's size is its package file; last use is the newest access in ~/snap.
TEST(UnusedSnaps, OldBigSnapsWithTheirRemoveCommand) {
    TempHome home;
    FakeHome fake(home);
    const auto now = std::chrono::system_clock::now();
    const auto old = now - std::chrono::hours(24 * 200);
    const std::string packages = home.root() + "/snaps";
    // Package files are named from the listing's name and revision: firefox at 3600 gives
    // firefox_3600.snap.
    allocate(packages + "/firefox_3600.snap", 8192);
    allocate(packages + "/tiny_1.snap", 10);
    allocate(fake.path("snap/firefox/common/profile"), 4096);
    setTimes(fake.path("snap/firefox/common/profile"), old, old);
    allocate(fake.path("snap/tiny/common/x"), 10);
    setTimes(fake.path("snap/tiny/common/x"), old, old);

    class SnapRunner : public SystemCommandRunner {
    public:
        CommandOutput run(const std::string& executable, const std::vector<std::string>&, double) const override {
            // Any other tool, flatpak included, gets a default output, which yields no apps, so
            // the result holds snaps only.
            if (executable != "/usr/bin/snap") return {};
            return {"Name     Version  Rev   Tracking       Publisher  Notes\n"
                    "firefox  121.0    3600  latest/stable  mozilla    -\n"
                    "tiny     1.0      1     latest/stable  someone    -\n"
                    "gone     1.0      7     latest/stable  someone    -\n",
                    0, true, false};
        }
    };
    SystemDetectorConfig config;
    config.runner = std::make_shared<SnapRunner>();
    config.appDirectories = std::vector<std::string>{};
    config.snapPackages = packages;
    // Lowered so that the 8192-byte package counts as big; tiny is just as old but still falls
    // below it. The package for gone does not exist, so it has no size and is left out without a
    // note.
    config.unusedAppMinBytes = 4096;
    const auto result = UnusedAppsDetector(config).run(contextAt(home.home(), now), {});
    ASSERT_EQ(ids(result), std::vector<std::string>{"app:snap:firefox"});
    const auto& app = result.candidates[0];
    EXPECT_EQ(app.action, ReclaimAction::reportOnly);
    // The path shown is the snap's mount folder, although the size is taken from the package file
    // in the configured folder.
    EXPECT_EQ(app.paths, std::vector<std::string>{"/snap/firefox"});
    EXPECT_EQ(app.bytes, 8192);
    EXPECT_EQ(app.evidence.front(), "App size: 8 KB (its package file)");
    EXPECT_EQ(app.evidence.back(), "Suggested command (not run by Orvel): snap remove firefox");
    EXPECT_TRUE(result.notes.empty());
}
