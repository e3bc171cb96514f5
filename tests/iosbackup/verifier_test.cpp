/*
 * Tests the report that BackupVerifier::verify makes from a backup folder: its counters, its list
 * of issues and the single result drawn from them. Fixture backups are altered on disk after they
 * are built, by changing sizes, flipping a byte or adding files, and then verified. The last
 * argument limits how many files are read back as samples; with 0 the files are compared without
 * reading their content.
 */
#include "iosbackup/verifier.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;
namespace fs = std::filesystem;
using Result = VerifyReport::Result;

// Keeps the order of the report, so a comparison also checks which issue comes first.
std::vector<std::string> details(const VerifyReport& report) {
    std::vector<std::string> out;
    for (const auto& issue : report.issues) out.push_back(issue.detail);
    return out;
}

// Takes the ID from the library's own fileID, so the altered files land where the verifier looks
// for them.
std::string contentPath(const std::string& folder, const std::string& domain, const std::string& path) {
    const std::string id = fileID(domain, path);
    return folder + "/" + id.substr(0, 2) + "/" + id;
}

TEST(BackupVerifier, AnEncryptedBackupWithoutPasswordIsLockedNotChecked) {
    test::TempHome home;
    const std::string folder = home.path("enc");
    ios::FixtureOptions options;
    options.encrypted = true;
    ios::buildBackup(folder, {{.relativePath = "a", .content = "x"}}, options);
    BackupInfo info = BackupDiscovery::inspect(folder, BackupRootKind::orvel);
    VerifyReport report = BackupVerifier::verify(info, nullptr, 50);
    EXPECT_EQ(report.result, Result::locked);
    // A locked report counts as ok because nothing wrong was found, yet expectedFiles is 0:
    // callers must look at result to know that no file was compared.
    EXPECT_TRUE(report.ok());
    EXPECT_FALSE(report.manifestOpened);
    EXPECT_EQ(report.expectedFiles, 0);
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].kind, VerifyIssueKind::locked);

    // Marks the same backup as incomplete by hand. Incomplete outranks locked in the result, and
    // ok() turns false, but both issues are listed with the status first.
    info.complete = false;
    info.incompleteReasons = {"Status.plist is missing: the backup did not finish."};
    report = BackupVerifier::verify(info, nullptr, 50);
    EXPECT_EQ(report.result, Result::incomplete);
    EXPECT_FALSE(report.ok());
    ASSERT_EQ(report.issues.size(), 2u);
    EXPECT_EQ(report.issues[0].kind, VerifyIssueKind::status);
    EXPECT_EQ(report.issues[1].kind, VerifyIssueKind::locked);

    SecretBytes wrong = SecretBytes::fromText("nope");
    // A wrong password throws instead of giving a report. The folder is inspected afresh because
    // info was changed above.
    EXPECT_THROW(BackupVerifier::verify(BackupDiscovery::inspect(folder, BackupRootKind::orvel), &wrong, 50),
                 IOSBackupError);

    // The reasons are cleared so that the format alone is left to decide. The result is problems
    // although the issue list is empty, and the missing password no longer makes it locked.
    BackupInfo legacy = info;
    legacy.format = BackupFormat::legacyMbdb;
    legacy.complete = true;
    legacy.incompleteReasons.clear();
    report = BackupVerifier::verify(legacy, nullptr, 0);
    EXPECT_EQ(report.result, Result::problems);
    EXPECT_TRUE(report.issues.empty());
}

TEST(BackupVerifier, ComparesEncryptedSizesByTheirPadding) {
    test::TempHome home;
    const std::string folder = home.path("enc");
    ios::FixtureOptions options;
    options.encrypted = true;
    ios::buildBackup(folder,
                     {{.relativePath = "hundred", .content = std::string(100, 'h')},
                      {.relativePath = "zero", .content = ""},
                      {.relativePath = "absent-empty", .content = "", .writeContent = false, .wrappedKey = false}},
                     options);
    BackupInfo info = BackupDiscovery::inspect(folder, BackupRootKind::picked);
    SecretBytes password = SecretBytes::fromText(options.password);
    const std::string hundred = contentPath(folder, "HomeDomain", "hundred");
    const std::string saved = test::readFile(hundred);
    // 100 bytes are padded to the next multiple of 16, so 112 is right. 96 is one block short, 100
    // is the unpadded size and 128 is one block too many.
    for (size_t size : {112u, 96u, 100u, 128u}) {
        ios::writeFileBytes(hundred, size == 112 ? saved : std::string(size, 'x'));
        VerifyReport report = BackupVerifier::verify(info, &password, 50);
        EXPECT_EQ(report.sizeMismatches, size == 112 ? 0 : 1) << size;
        // All three files count as present at each size, including "absent-empty", which has no
        // content file: an empty file may be missing from disk.
        EXPECT_EQ(report.presentFiles, 3) << size;
        EXPECT_EQ(report.result, size == 112 ? Result::ok : Result::problems) << size;
        if (size == 96) {
            EXPECT_EQ(details(report),
                      std::vector<std::string>{"Expected 100 bytes (encrypted, padded to 16), found 96."});
        }
        if (size == 112) {
            // Only "hundred" is sampled although up to 50 files may be; the empty files are passed
            // over.
            EXPECT_EQ(report.sampledChecked, 1);
        }
    }
    // A sampled file whose last block does not decrypt to padding.
    std::string damaged = saved;
    // Byte 92 of 112 is byte 12 of the block before the last. In CBC, flipping bits there flips
    // the same bits in the last plain block, which holds 4 data bytes and 12 bytes of value 12.
    // One of those becomes 0x0C ^ 0x55 = 0x59, while the final byte stays 12, so the whole padding
    // has to be checked, not just its end.
    damaged[damaged.size() - 20] ^= 0x55;
    ios::writeFileBytes(hundred, damaged);
    VerifyReport report = BackupVerifier::verify(info, &password, 50);
    // The size is still 112, so only the read-back can notice this damage.
    EXPECT_EQ(report.sampledFailed, 1);
    EXPECT_EQ(
        details(report),
        std::vector<std::string>{"Read-back failed: the last block does not decrypt to valid padding (damaged, or the "
                                 "file changed while it was being backed up)."});
}

TEST(BackupVerifier, ReportsMissingOrphanAndDriftingFiles) {
    test::TempHome home;
    const std::string folder = home.path("plain");
    std::vector<ios::FixtureFile> files;
    for (int i = 0; i < 250; ++i)
        files.push_back({.relativePath = "gone" + std::to_string(i), .content = "g", .writeContent = false});
    files.push_back({.relativePath = "live.db", .content = std::string("SQLite format 3\0", 16) + "rest"});
    files.push_back({.relativePath = "kept", .content = "kept"});
    ios::FixtureOptions options;
    // One raw row with an empty domain and a null record. It is counted in rejectedRows and left
    // out of expectedFiles, which stays at 250 + 2.
    options.extraRows = {{std::string(40, 'f'), std::string(""), std::string("x"), int64_t(1), std::monostate{}}};
    ios::buildBackup(folder, files, options);
    // Recorded with 20 bytes, now 23. The SQLite header is kept, so the change counts as drift of
    // a live database and not as a size mismatch.
    ios::writeFileBytes(contentPath(folder, "HomeDomain", "live.db"), std::string("SQLite format 3\0", 16) + "grown!!");
    test::writeFile(folder + "/.DS_Store", "x");
    test::writeFile(folder + "/Manifest.DB", "x");
    fs::create_directories(folder + "/0A");
    fs::create_directories(folder + "/0b");
    test::writeFile(folder + "/0a/notes.txt", "x");

    VerifyReport report =
        BackupVerifier::verify(BackupDiscovery::inspect(folder, BackupRootKind::picked), nullptr, 1000);
    EXPECT_EQ(report.expectedFiles, 252);
    EXPECT_EQ(report.missingFiles, 250);
    EXPECT_EQ(report.databaseDrift, 1);
    // live.db counts as present as well as drifting.
    EXPECT_EQ(report.presentFiles, 2);
    EXPECT_EQ(report.orphanFiles, 2);
    EXPECT_EQ(report.rejectedRows, 1);
    EXPECT_EQ(report.sampledChecked, 1); // only "kept": a drifting database is never sampled
    EXPECT_EQ(report.result, Result::problems);
    // The list has to stop exactly at its cap. The files that do not belong are still found in it,
    // in spite of the 250 missing ones.
    ASSERT_EQ(report.issues.size(), VerifyReport::maxIssues);
    EXPECT_EQ(report.issues[0].detail, "Unexpected file in the backup folder: .DS_Store");
    const auto all = details(report);
    EXPECT_NE(std::find(all.begin(), all.end(), "File 0a/notes.txt is not listed in the backup."), all.end());

    // With samples off nothing is read; drift alone leaves the backup ok.
    const std::string clean = home.path("clean");
    ios::buildBackup(clean, {{.relativePath = "live.db", .content = std::string("SQLite format 3\0", 16)}});
    // Grows the file from its recorded 16 bytes to 20, again behind an intact header.
    ios::writeFileBytes(contentPath(clean, "HomeDomain", "live.db"), std::string("SQLite format 3\0", 16) + "more");
    report = BackupVerifier::verify(BackupDiscovery::inspect(clean, BackupRootKind::orvel), nullptr, 0);
    EXPECT_EQ(report.result, Result::ok);
    EXPECT_EQ(report.sampledChecked, 0);
    EXPECT_NE(report.issues.at(0).detail.find("Normal for iOS"), std::string::npos);
}

} // namespace
} // namespace orvel::iosbackup
