/*
 * Drives the settings model against a real JSON file in a temporary home and an in-memory login
 * service. Edits go in through the model, and the tests read back the outcome from the file, the
 * save callback's counter, the change signal and the message. A real change is written once and
 * then reported, while an equal value stops before the file. Tests that set up data first reset
 * the counter, so later checks count just the step under test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "app/services/launch_at_login.h"
#include "app/services/settings_model.h"
#include "core/organizer_settings.h"
#include "support/temp_home.h"

using namespace orvel::app;
using orvel::core::OrganizerSettings;
using orvel::core::SourceFolder;

namespace {

// Keeps the login state in memory. A refused call throws before touching the state, so status()
// still reports what was there before, which the failure checks rely on.
class FakeLoginItem : public LaunchAtLoginService {
public:
    LaunchAtLoginStatus state = LaunchAtLoginStatus::disabled;
    bool fail = false;
    LaunchAtLoginStatus status() const override { return state; }
    void registerItem() override {
        if (fail) throw std::runtime_error("refused");
        state = LaunchAtLoginStatus::enabled;
    }
    void unregisterItem() override {
        if (fail) throw std::runtime_error("refused");
        state = LaunchAtLoginStatus::disabled;
    }
};

class SettingsModelTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the model is built before the variable is
    // set here. The path takes effect for the loads and saves that follow.
    SettingsModelTest() { qputenv("ORVEL_SETTINGS_FILE", QByteArray::fromStdString(file)); }
    ~SettingsModelTest() override { qunsetenv("ORVEL_SETTINGS_FILE"); }

    bool fileExists() const { return std::filesystem::exists(file); }
    // Each save replaces the file atomically, so a new inode marks a write.
    ino_t inode() const {
        struct stat info {};
        // A missing file gives 0, so a first write also shows up as a changed number.
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    // Declaration order matters: the path is built from the home, the model takes the counter and
    // login service, and the spy takes the model. Destruction runs in reverse, so the spy goes
    // before the model it watches.
    orvel::test::TempHome home;
    std::string file = home.root() + "/settings/organizer-settings.json";
    FakeLoginItem login;
    int saved = 0;
    SettingsModel model{[this] { ++saved; }, login};
    QSignalSpy changed{&model, &SettingsModel::settingsChanged};
};

} // namespace

TEST_F(SettingsModelTest, EqualValueSavesNothingAndEachRealChangeSavesOnce) {
    model.setSettings(model.settings());
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(changed.count(), 0);

    model.update([](OrganizerSettings& s) { s.profileName = "anna"; });
    const ino_t first = inode();
    model.update([](OrganizerSettings& s) { s.profileName = "ben"; });
    EXPECT_NE(inode(), first);
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(OrganizerSettings::load(file).profileName, "ben");
}

TEST_F(SettingsModelTest, SourcesAddRemovePauseByExactPath) {
    // The same path is listed twice on purpose, at indexes 0 and 2, to tell apart calls that touch
    // the first match from calls that touch all matches.
    model.update([](OrganizerSettings& s) { s.sources = {{"/in/a", true}, {"/in/b", true}, {"/in/a", true}}; });
    saved = 0;

    model.addSource("/in/b"); // already listed
    EXPECT_EQ(saved, 0);
    // Canonically equivalent text is the same folder; a case difference is not.
    model.update([](OrganizerSettings& s) { s.sources.push_back({"/in/caf\xC3\xA9", true}); });
    saved = 0;
    // This spells the last letter as a plain e plus a combining accent, while the stored entry
    // uses the single precomposed character. The bytes differ but the text is equivalent, so no
    // second entry is added.
    model.addSource(QString::fromUtf8("/in/cafe\xCC\x81"));
    EXPECT_EQ(saved, 0);
    model.addSource("/in/B");
    EXPECT_EQ(model.settings().sources.back(), (SourceFolder{"/in/B", true}));

    model.setSource("/in/a", false);
    EXPECT_FALSE(model.settings().sources[0].enabled);
    EXPECT_TRUE(model.settings().sources[2].enabled); // only the first match

    saved = 0;
    model.setSource("/in/a", false); // already paused
    model.setSource("/not/listed", false);
    model.removeSource("/not/listed");
    EXPECT_EQ(saved, 0);

    // The list is now a, b, a, café, B. Removing both a entries leaves three in their old order,
    // and the two removals share one save.
    model.removeSource("/in/a"); // every entry with the path
    std::vector<std::string> paths;
    for (const auto& s : model.settings().sources) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/in/b", "/in/caf\xC3\xA9", "/in/B"}));
    EXPECT_EQ(saved, 1);
}

TEST_F(SettingsModelTest, FailedSaveKeepsValueAndMessageUntilCleared) {
    // A file where the settings folder should be makes every save fail.
    orvel::test::writeFile(home.root() + "/settings", "not a folder");
    model.update([](OrganizerSettings& s) { s.keepOriginals = false; });
    // Stops the test here if there is no message, because the next line dereferences the optional.
    ASSERT_TRUE(model.message().has_value());
    EXPECT_TRUE(model.message()->startsWith("Couldn't save settings: "));
    // The edit stays in memory although it never reached the disk, and the save callback is not
    // run for it.
    EXPECT_FALSE(model.settings().keepOriginals);
    EXPECT_EQ(saved, 0);

    // With the blocking file gone the settings folder can be created, so the next change is saved.
    std::filesystem::remove(home.root() + "/settings");
    model.update([](OrganizerSettings& s) { s.keepOriginals = true; });
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(model.message().has_value()); // a successful save does not clear it
}

TEST_F(SettingsModelTest, LaunchAtLoginRecordsOutcome) {
    // A leftover message shows that a successful login change clears it, unlike a successful save.
    model.setMessage(QString("old"));
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.message().has_value());
    EXPECT_TRUE(model.settings().launchAtLogin);
    EXPECT_EQ(saved, 1);

    // Already on and registration succeeds: nothing to save.
    model.setLaunchAtLogin(true);
    EXPECT_EQ(saved, 1);

    // A failed removal while the system still reports it enabled keeps the flag on.
    login.fail = true;
    model.setLaunchAtLogin(false);
    EXPECT_EQ(model.message(), QString("Couldn't change launch at login: refused"));
    EXPECT_TRUE(model.settings().launchAtLogin);

    // A failed registration follows the system's real state.
    login.state = LaunchAtLoginStatus::requiresApproval;
    model.setLaunchAtLogin(true);
    // Awaiting approval does not count as enabled, so the flag drops from true to false even
    // though the request was to turn it on.
    EXPECT_FALSE(model.settings().launchAtLogin);
}
