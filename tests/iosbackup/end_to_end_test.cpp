// A new user's path through the reader over a fake home: find the backups,
// open them (the encrypted one with wrong, absent, empty and right
// passwords), browse, summarise, extract and verify.
#include <gtest/gtest.h>

#include <filesystem>

#include "iosbackup/discovery.h"
#include "iosbackup/errors.h"
#include "iosbackup/extractor.h"
#include "iosbackup/session.h"
#include "iosbackup/verifier.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "platform/app_paths.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;
namespace fs = std::filesystem;

// Builds the one file list that both backups share, so the later totals hold for each of them.
// Four files plus the 60 notes give 64 entries of kind file. The fifth literal entry, "Library"
// with flags 2, is not a file, and that is why the totals below say 64 and not 65.
std::vector<ios::FixtureFile> phoneFiles() {
    std::vector<ios::FixtureFile> files = {
        {.domain = "CameraRollDomain",
         .relativePath = "Media/DCIM/100APPLE/IMG_0001.HEIC",
         .content = "heic",
         .modified = 1'700'000'000},
        {.domain = "CameraRollDomain", .relativePath = "Media/DCIM/100APPLE/IMG_0001.MOV", .content = "mov"},
        {.domain = "HomeDomain", .relativePath = "Library/SMS/sms.db", .content = std::string(3000, 'm')},
        {.domain = "AppDomain-net.whatsapp.WhatsApp",
         .relativePath = "Documents/ChatStorage.sqlite",
         .content = "chat"},
        {.domain = "HomeDomain", .relativePath = "Library", .flags = 2},
    };
    // The numbered names serve the search check: "note5" and "note50" to "note59" are the 11 hits
    // expected for "NOTE5", which also shows that the search ignores case.
    for (int i = 0; i < 60; ++i)
        files.push_back({.domain = "HomeDomain",
                         .relativePath = "Library/Notes/note" + std::to_string(i),
                         .content = "n" + std::to_string(i)});
    return files;
}

TEST(BackupReaderEndToEnd, DiscoverOpenBrowseExtractAndVerify) {
    test::TempHome home;
    const std::string tmp = home.path("tmp");
    // Temporary files get a folder of their own, set before the first session opens, so that the
    // emptiness check at the end sees whatever opening and verifying left there.
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string standard = home.path(BackupDiscovery::standardRootPath);
    ios::FixtureOptions plainOptions;
    // 690'000'000 here against 700'000'000 for the encrypted backup fixes the order of discovery,
    // which lists the newest first. Changing either date can swap the two references taken from
    // found.backups below.
    plainOptions.date2001 = 690'000'000;
    plainOptions.walOnlyRows = true; // the common state of a backup just written
    ios::buildBackup(standard + "/00008110-PLAIN", phoneFiles(), plainOptions);
    ios::FixtureOptions encryptedOptions;
    encryptedOptions.encrypted = true;
    encryptedOptions.date2001 = 700'000'000;
    encryptedOptions.binaryPlists = true;
    ios::buildBackup(standard + "/00008110-ENC", phoneFiles(), encryptedOptions);

    Discovery found = BackupDiscovery::discover(BackupDiscovery::standardRoots({}, platform::AppPaths::homeFolder()));
    ASSERT_EQ(found.roots.size(), 1u);
    EXPECT_EQ(found.roots[0].state, BackupRoot::State::ok);
    ASSERT_EQ(found.backups.size(), 2u);
    const BackupInfo& encrypted = found.backups[0]; // newest first
    const BackupInfo& plain = found.backups[1];
    EXPECT_TRUE(encrypted.encrypted && encrypted.complete);
    EXPECT_FALSE(plain.encrypted);
    // sms.db alone accounts for 3000 bytes, so the size has to be larger once the other files are
    // added.
    EXPECT_GT(BackupDiscovery::backupSize(plain.path), 3000);

    // Passwords: absent, wrong, empty, right.
    SecretBytes wrong = SecretBytes::fromText("hunter2"), empty,
                right = SecretBytes::fromText(encryptedOptions.password);
    // A null pointer means that no password was given and yields passwordRequired. A pointer to an
    // empty password counts as an attempt and yields wrongPassword, just like "hunter2".
    for (const SecretBytes* password : std::vector<const SecretBytes*>{nullptr, &wrong, &empty}) {
        try {
            BackupSession::open(encrypted, password);
            // Reached only when open() returns without throwing, which none of these three
            // passwords may allow.
            ADD_FAILURE();
        } catch (const IOSBackupError& error) {
            EXPECT_EQ(error, password ? IOSBackupError::wrongPassword() : IOSBackupError::passwordRequired());
        }
    }
    for (const BackupInfo* info : {&plain, &encrypted}) {
        auto session = BackupSession::open(*info, info->encrypted ? &right : nullptr);
        EXPECT_EQ(session->list({.kind = FileFlag::file}, 0, 50).total, 64);
        EXPECT_EQ(session->list({.search = "NOTE5"}, 0, 50).total, 11);
        BackupSummary summary = session->summary();
        // IMG_0001.HEIC and IMG_0001.MOV share folder and stem, so they count as one Live Photo.
        EXPECT_EQ(summary.categories[size_t(BackupCategoryID::photos)].note,
                  "1 Live Photo (photo and motion clip are kept together).");
        EXPECT_TRUE(summary.categories[size_t(BackupCategoryID::whatsapp)].present);

        const std::string dest = home.path("Exports/" + info->folderName);
        // Only sms.db falls into the messages category here. It lands under the destination as
        // domain, then relative path.
        auto result = BackupExtractor::extract(session->entries(BackupCategoryID::messages), *session, dest);
        ASSERT_EQ(result.written.size(), 1u);
        EXPECT_EQ(test::readFile(dest + "/HomeDomain/Library/SMS/sms.db"), std::string(3000, 'm'));

        // Locking leaves the listing usable, as entry() still finds sms.db. Reading content then
        // fails for the encrypted backup but still works for the plain one.
        session->lockSession();
        auto sms = session->entry("HomeDomain", "Library/SMS/sms.db");
        if (info->encrypted) {
            EXPECT_THROW(session->open(*sms), IOSBackupError);
        } else {
            EXPECT_NO_THROW(session->open(*sms));
        }

        // The verifier gets the backup's info and password, not the session that was just locked.
        // It samples 50 of the 64 files.
        VerifyReport report = BackupVerifier::verify(*info, info->encrypted ? &right : nullptr, 50);
        EXPECT_EQ(report.result, VerifyReport::Result::ok);
        EXPECT_EQ(report.sampledChecked, 50);
        EXPECT_EQ(report.sampledFailed, 0);
        EXPECT_EQ(report.expectedFiles, 64);
    }
    // Each session ends with its loop pass, so by now its temporary files must be gone too.
    EXPECT_TRUE(fs::is_empty(tmp)) << "a private manifest copy was left behind";
    ::unsetenv("TMPDIR");
}

} // namespace
} // namespace orvel::iosbackup
