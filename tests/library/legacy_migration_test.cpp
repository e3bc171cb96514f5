/*
 * Checks how JSON settings and stored browser data from older application folders are planned for
 * copying into Orvel's folder and then copied. Planning only looks at the disk and returns source
 * folders and ordered actions; running a plan carries them out and reports what was copied and
 * what failed. Most tests compare a plan with exact paths first and then inspect the files, since
 * the disk may change between the two steps.
 */
#include "library/legacy_migration.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs_ops.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using Kind = MigrationAction::Kind;
using test::readFile;
using test::writeFile;

class LegacyMigrationTest : public ::testing::Test {
protected:
    // Each test starts with an empty Application Support folder; Orvel's own folder does not exist
    // until a test or a run makes it.
    LegacyMigrationTest() { fs::create_directories(support()); }

    std::string support(const std::string& relative = "") const {
        const std::string base = home_.path("Library/Application Support");
        // An empty argument gives the folder without a trailing slash, because the tests compare
        // paths as exact strings.
        return relative.empty() ? base : base + "/" + relative;
    }
    std::string orvel(const std::string& name = "") const {
        return name.empty() ? support("Orvel") : support("Orvel/" + name);
    }

    test::TempHome home_;
};

TEST_F(LegacyMigrationTest, NothingToFindOrNothingToCopy) {
    EXPECT_EQ(LegacyMigration::defaultAppSupport(), support());
    const MigrationPlan none = LegacyMigration::plan(support(), std::nullopt, true);
    EXPECT_TRUE(none.legacyDirs.empty());
    EXPECT_TRUE(none.isEmpty());

    writeFile(support("dornwhisk/notes.txt"), "n");
    // A folder counts as a legacy source even if nothing in it is worth copying, so legacyDirs can
    // be filled while the plan is empty.
    const MigrationPlan noJson = LegacyMigration::plan(support(), std::nullopt, false);
    EXPECT_EQ(noJson.legacyDirs, std::vector<std::string>{support("dornwhisk")});
    EXPECT_TRUE(noJson.isEmpty());
}

// Folders that differ only in letter case are two folders here; a link to
// Orvel's own folder or to a folder already found is no new source.
TEST_F(LegacyMigrationTest, PlansJsonFilesFromEveryDistinctFolder) {
    writeFile(support("dornwhisk/settings.json"), "lower");
    // The extension is matched without regard to case, and the file keeps its spelling in the
    // target.
    writeFile(support("dornwhisk/old.JSON"), "old");
    writeFile(support("dornwhisk/dornwhisk-prefs.json"), "prefs");
    // Neither this folder nor the symbolic link below appears among the expected actions, although
    // both names end in .json: only regular files are taken.
    fs::create_directories(support("dornwhisk/x.json"));
    writeFile(support("dornwhisk/readme.txt"), "r");
    fs::create_symlink(support("dornwhisk/settings.json"), support("dornwhisk/linked.json"));
    // Both folders hold a settings.json. The folder found first wins, so "lower" is what ends up
    // in Orvel's folder.
    writeFile(support("Dornwhisk/settings.json"), "upper");
    writeFile(support("Dornwhisk/only-upper.json"), "u");
    writeFile(support("Dornwhisk/Local Storage/leveldb/000003.log"), "ls");
    fs::create_directories(orvel());
    fs::create_symlink(orvel(), support("DornWhisk"));
    fs::create_symlink(support("dornwhisk"), support(std::string(LegacyMigration::bundleIdentifier)));

    const MigrationPlan plan = LegacyMigration::plan(support(), std::nullopt, false);
    // This is not byte order, which would put the capital first; the order matters because it
    // decides whose file wins a shared name.
    EXPECT_EQ(plan.legacyDirs, (std::vector<std::string>{support("dornwhisk"), support("Dornwhisk")}));
    // Within a folder the files are sorted by name. The prefs file is planned twice, once under
    // its old name and once as orvel-prefs.json, and the renaming copy comes after all others.
    const std::vector<MigrationAction> expected = {
        {support("dornwhisk/dornwhisk-prefs.json"), orvel("dornwhisk-prefs.json"), Kind::file},
        {support("dornwhisk/old.JSON"), orvel("old.JSON"), Kind::file},
        {support("dornwhisk/settings.json"), orvel("settings.json"), Kind::file},
        {support("Dornwhisk/only-upper.json"), orvel("only-upper.json"), Kind::file},
        {support("dornwhisk/dornwhisk-prefs.json"), orvel("orvel-prefs.json"), Kind::file},
    };
    EXPECT_EQ(plan.actions, expected);

    // Asking for storage adds one folder action to the five, placed after the JSON files and
    // before the renaming copy, hence index 4.
    const MigrationPlan withStorage = LegacyMigration::plan(support(), orvel(), true);
    ASSERT_EQ(withStorage.actions.size(), 6u);
    EXPECT_EQ(withStorage.actions[4],
              (MigrationAction{support("Dornwhisk/Local Storage"), orvel("Local Storage"), Kind::directory}));

    // A target made after planning is left alone and reported nowhere.
    writeFile(orvel("old.JSON"), "mine");
    // Of the six actions one finds its target taken, so five are reported as copied, in plan
    // order.
    const MigrationOutcome outcome = LegacyMigration::run(withStorage, orvel());
    EXPECT_EQ(outcome.copied,
              (std::vector<std::string>{orvel("dornwhisk-prefs.json"), orvel("settings.json"), orvel("only-upper.json"),
                                        orvel("Local Storage"), orvel("orvel-prefs.json")}));
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(readFile(orvel("old.JSON")), "mine");
    EXPECT_EQ(readFile(orvel("settings.json")), "lower");
    EXPECT_EQ(readFile(orvel("orvel-prefs.json")), "prefs");
    EXPECT_EQ(readFile(orvel("Local Storage/leveldb/000003.log")), "ls");
    // With every target in place a new plan has nothing to do, so migrating again is harmless.
    EXPECT_TRUE(LegacyMigration::plan(support(), orvel(), true).isEmpty());
}

TEST_F(LegacyMigrationTest, APrefsFileCopiedEarlierIsRenamedFromOrvelsFolder) {
    writeFile(support("dornwhisk/dornwhisk-pull-manifest.json"), "legacy");
    writeFile(orvel("dornwhisk-pull-manifest.json"), "copied earlier");
    const MigrationPlan plan = LegacyMigration::plan(support(), std::nullopt, false);
    // The old name already exists in Orvel's folder, so it is not copied again. The rename reads
    // that copy rather than the legacy one, which keeps any content Orvel's folder already had.
    EXPECT_EQ(plan.actions, (std::vector<MigrationAction>{{orvel("dornwhisk-pull-manifest.json"),
                                                           orvel("orvel-pull-manifest.json"), Kind::file}}));
    LegacyMigration::run(plan, orvel());
    EXPECT_EQ(readFile(orvel("orvel-pull-manifest.json")), "copied earlier");
}

TEST_F(LegacyMigrationTest, FailedCopiesLeaveNothingAndAreReported) {
    writeFile(support("dornwhisk/a.json"), "a");
    writeFile(support("dornwhisk/secret.json"), "s");
    const MigrationPlan plan = LegacyMigration::plan(support(), std::nullopt, false);

    // A folder cannot be made below a regular file, so the run stops there and reports the target
    // folder itself instead of each file.
    writeFile(home_.path("blocked"), "a file where the folder goes");
    EXPECT_EQ(LegacyMigration::run(plan, home_.path("blocked/Orvel")).failed,
              std::vector<std::string>{home_.path("blocked/Orvel")});

    // Every folder on the way is opened to other users, which leaves the 0600 mode of secret.json
    // as the only obstacle to reading.
    for (const std::string& folder :
         {home_.root(), home_.home(), home_.path("Library"), support(), support("dornwhisk")})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(support("dornwhisk/secret.json").c_str(), 0600), 0);
    // The unprivileged user has to be able to create Orvel's folder in here.
    ASSERT_EQ(::chmod(support().c_str(), 0777), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        const MigrationOutcome outcome = LegacyMigration::run(plan, orvel());
        EXPECT_EQ(outcome.copied, std::vector<std::string>{orvel("a.json")});
        EXPECT_EQ(outcome.failed, std::vector<std::string>{orvel("secret.json") + ": Permission denied"});
        // The refused file must leave no empty or partial target: one would be taken for an
        // existing file by a later plan and block the copy.
        EXPECT_EQ(platform::folderNames(orvel()), std::vector<std::string>{"a.json"});
    }));
}

} // namespace
} // namespace orvel::library
