// The default check of a finished backup is the backup reader's.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "device/backup_dependencies.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/temp_home.h"

namespace orvel::device {
namespace {

namespace ios = orvel::test::ios;

TEST(ReaderVerify, PassesABackupTheReaderCanCheckAndFailsAnythingElse) {
    test::TempHome home;
    const std::string root = home.home() + "/Backups";
    ios::FixtureFile notes;
    notes.relativePath = "Library/Notes/notes.sqlite";
    notes.content = "notes";
    const std::vector<ios::FixtureFile> files = {notes};

    ios::buildBackup(root + "/plain", files);
    EXPECT_TRUE(BackupDependencies{}.verify(root + "/plain")) << "the default is the reader's check";

    // Locked without its password: the reader cannot look inside, which counts as passed.
    ios::FixtureOptions encrypted;
    encrypted.encrypted = true;
    ios::buildBackup(root + "/encrypted", files, encrypted);
    EXPECT_TRUE(BackupDependencies::readerVerify(root + "/encrypted"));

    // A content file gone missing, a folder that is no backup, and no folder at all.
    ios::buildBackup(root + "/damaged", files);
    std::filesystem::remove(ios::contentPath(root + "/damaged", "HomeDomain", "Library/Notes/notes.sqlite"));
    EXPECT_FALSE(BackupDependencies::readerVerify(root + "/damaged"));
    std::filesystem::create_directories(root + "/empty");
    std::ofstream(root + "/empty/readme.txt") << "not a backup";
    EXPECT_FALSE(BackupDependencies::readerVerify(root + "/empty"));
    EXPECT_FALSE(BackupDependencies::readerVerify(root + "/missing"));
}

} // namespace
} // namespace orvel::device
