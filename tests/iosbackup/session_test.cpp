/*
 * Exercises BackupSession from opening to locking, against backups that the fixture writes into a
 * temporary home. Each test builds a folder, has BackupDiscovery inspect it and opens a session
 * from the resulting info; entries found by list or entry are then passed back to open to read
 * their content. The plain backup covers paging, filters and search, a second one covers sort
 * order, and the encrypted one covers passwords, missing keys and what still works after
 * lockSession.
 */
#include "iosbackup/session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "iosbackup/errors.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;

// Drops the session at once when opening succeeds and returns nullopt, so only the error can be
// compared.
std::optional<IOSBackupError> openError(const BackupInfo& info, const SecretBytes* password) {
    try {
        BackupSession::open(info, password);
    } catch (const IOSBackupError& error) {
        return error;
    }
    return std::nullopt;
}

// Reads the whole content in one call, from offset 0 to its reported size.
std::string read(FileContent content) {
    Bytes bytes = content.read(0, content.size());
    return std::string(bytes.begin(), bytes.end());
}

TEST(BackupSession, ListsPagesAndSearchesAPlainBackup) {
    test::TempHome home;
    const std::string folder = home.path("b");
    std::vector<ios::FixtureFile> files;
    for (int i = 0; i < 50; ++i)
        files.push_back({.relativePath = "Library/Notes/n" + std::to_string(100 + i) + ".txt"});
    files.push_back({.domain = "CameraRollDomain", .relativePath = "Media/DCIM/100APPLE/IMG_1.JPG", .content = "jpeg"});
    files.push_back({.domain = "CameraRollDomain", .relativePath = "Media/DCIM", .flags = 2});
    files.push_back({.domain = "AppDomain-searchme", .relativePath = "other"});
    ios::buildBackup(folder, files);
    auto session = BackupSession::open(BackupDiscovery::inspect(folder, BackupRootKind::picked), nullptr);

    BackupSession::Filter notes{.domain = "HomeDomain", .prefix = "Library/Notes/"};
    // total counts the matches of the filter, not the rows of the page: an offset past the end
    // still reports 50 while the rows are empty.
    EXPECT_EQ(session->list(notes, 10'000, 10).total, 50);
    EXPECT_TRUE(session->list(notes, 10'000, 10).rows.empty());
    // A limit of 0 is raised to 1, so one row comes back.
    EXPECT_EQ(session->list(notes, 0, 0).rows.size(), 1u);
    // Fifty notes, the photo, its folder and the app row make 53.
    EXPECT_EQ(session->list({}, 0, 10'000).rows.size(), 53u);
    EXPECT_EQ(session->list(notes, 0, 2).rows[1].relativePath, "Library/Notes/n101.txt");
    // Search ignores case, while the entry lookup further down needs the exact path.
    EXPECT_EQ(session->list({.search = "IMG_1.jpg"}, 0, 10).total, 1);
    EXPECT_EQ(session->list({.search = "SEARCHME"}, 0, 10).total, 0); // domains are not searched
    // CameraRollDomain holds two rows but the category counts only the photo. The directory stays
    // out even when the next line asks for kind 2.
    EXPECT_EQ(session->list({.category = BackupCategoryID::photos}, 0, 10).total, 1);
    EXPECT_EQ(session->list({.category = BackupCategoryID::photos, .kind = 2}, 0, 10).total, 0);
    // Sorted by domain then path.
    EXPECT_EQ(session->list({}, 0, 1).rows[0].domain, "AppDomain-searchme");

    auto photo = session->entry("CameraRollDomain", "Media/DCIM/100APPLE/IMG_1.JPG");
    ASSERT_TRUE(photo);
    EXPECT_FALSE(session->entry("CameraRollDomain", "media/dcim/100apple/img_1.jpg"));
    EXPECT_EQ(read(session->open(*photo)), "jpeg");
    // Content lies in a subfolder named after the first two characters of its file ID.
    EXPECT_TRUE(session->contentURL(*photo).ends_with("/" + photo->fileID.substr(0, 2) + "/" + photo->fileID));
    ManifestEntry upper = *photo;
    // The ID still has its length and hexadecimal digits, but upper case is refused, so contentURL
    // throws before giving a path.
    upper.fileID[0] = 'A';
    upper.fileID[1] = 'B';
    EXPECT_THROW(session->contentURL(upper), IOSBackupError);
    auto dir = session->entry("CameraRollDomain", "Media/DCIM");
    ASSERT_TRUE(dir);
    EXPECT_EQ(openError(session->info(), nullptr), std::nullopt);
    try {
        session->open(*dir);
        ADD_FAILURE();
    } catch (const IOSBackupError& e) {
        EXPECT_EQ(e.description(), "Only regular files have content.");
    }
    EXPECT_EQ(session->entries(BackupCategoryID::photos).size(), 1u);
    // The 53 rows less the one directory.
    EXPECT_EQ(session->summary().totalFiles, 52);
    session->lockSession();
    EXPECT_FALSE(session->isLocked()); // a plain session never reports locked
    EXPECT_EQ(read(session->open(*photo)), "jpeg");
}

TEST(BackupSession, SortsByDomainThenPathBytes) {
    // Paths that tie on their first 16 or 32 bytes, end there, differ only
    // past them, are prefixes of one another, or carry bytes above 0x7F
    // (compared unsigned, after NFC: "e\u0301" sorts as "\u00E9").
    const std::vector<std::pair<std::string, std::string>> sorted = {
        {"AppDomain", "z"},
        {"HomeDomain", ""},
        {"HomeDomain", "Library/Caches"},
        {"HomeDomain", "Library/Caches/a"},
        {"HomeDomain", "Library/Caches/a/b"},
        {"HomeDomain", "Library/Caches/b"},
        {"HomeDomain", "Library/Caches/com.example.application/a"},
        {"HomeDomain", "Library/Caches/com.example.application/a.db"},
        {"HomeDomain", "Library/Caches/com.example.application/b"},
        {"HomeDomain", "Library/Caches/com.example.application/\u00E9"},
        {"HomeDomain", "Library/Prefs/x.plist"},
        {"HomeDomain", "Library/Prefs/x.plist2"},
        {"HomeDomain", "Library/Prefs/y"},
        {"HomeDomain", "Library/Prefs/y\u00E9"},
        {"HomeDomain", "Library/Prefs/ye\u0301a"},
        {"HomeDomain", "Library/Prefs/\u00E9"},
        {"MediaDomain", "a"},
    };
    std::vector<ios::FixtureFile> files;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // With 17 pairs the order becomes 0, 5, 10, 15, 3 and so on, so the listing cannot match
        // just by returning rows in the order they were inserted.
        const auto& [domain, path] = sorted[(i * 5) % sorted.size()]; // 5 and 17 share no factor: each once
        // The row with the empty path stands for a directory, for which the fixture writes no
        // content file.
        files.push_back({.domain = domain, .relativePath = path, .flags = path.empty() ? 2 : 1});
    }
    test::TempHome home;
    ios::buildBackup(home.path("b"), files);
    auto session = BackupSession::open(BackupDiscovery::inspect(home.path("b"), BackupRootKind::picked), nullptr);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const ManifestEntry& row : session->list({}, 0, 100).rows) listed.emplace_back(row.domain, row.relativePath);
    EXPECT_EQ(listed, sorted);
}

TEST(BackupSession, OpensEncryptedBackupsOnlyWithTheirPassword) {
    test::TempHome home;
    const std::string folder = home.path("enc");
    ios::FixtureOptions options;
    options.encrypted = true;
    // The two empty files differ on disk. Neither has a key, but "empty" has no content file while
    // "empty-but-present" has one of zero bytes.
    ios::buildBackup(folder,
                     {{.relativePath = "Library/SMS/sms.db", .content = std::string(5000, 's')},
                      {.relativePath = "empty", .content = "", .writeContent = false, .wrappedKey = false},
                      {.relativePath = "empty-but-present", .content = "", .wrappedKey = false}},
                     options);
    BackupInfo info = BackupDiscovery::inspect(folder, BackupRootKind::picked);
    ASSERT_TRUE(info.encrypted);
    EXPECT_EQ(openError(info, nullptr), IOSBackupError::passwordRequired());
    // An empty password is still a given password, so it counts as wrong; only a null pointer asks
    // for one.
    SecretBytes wrong = SecretBytes::fromText("wrong"), empty;
    EXPECT_EQ(openError(info, &wrong), IOSBackupError::wrongPassword());
    EXPECT_EQ(openError(info, &empty), IOSBackupError::wrongPassword());

    SecretBytes password = SecretBytes::fromText(options.password);
    auto session = BackupSession::open(info, &password);
    EXPECT_EQ(session->entries().size(), 3u);
    auto sms = session->entry("HomeDomain", "Library/SMS/sms.db");
    ASSERT_TRUE(sms);
    // The stored file is padded to 5008 bytes, yet size and read must give the 5000 of the
    // original.
    EXPECT_EQ(read(session->open(*sms)), std::string(5000, 's'));
    // Nothing has to be decrypted when a file is recorded as empty and absent from disk, so the
    // missing key does not matter. A file that is present needs its key even at zero length.
    EXPECT_EQ(session->open(*session->entry("HomeDomain", "empty")).size(), 0);
    try {
        session->open(*session->entry("HomeDomain", "empty-but-present"));
        ADD_FAILURE();
    } catch (const IOSBackupError& e) {
        EXPECT_EQ(e.description(), "A file key is missing; the backup may be damaged.");
    }
    session->lockSession();
    EXPECT_TRUE(session->isLocked());
    // Locking takes away the content that needs keys. Entries obtained earlier stay usable as
    // values, and the listing and the absent empty file below still work.
    EXPECT_THROW(session->open(*sms), IOSBackupError);
    EXPECT_EQ(session->open(*session->entry("HomeDomain", "empty")).size(), 0);
    EXPECT_EQ(session->list({}, 0, 10).total, 3);

    // A keybag without its ManifestKey; no password still fails first.
    std::string manifest = test::readFile(folder + "/Manifest.plist");
    // The text search needs Manifest.plist in XML form; with a binary one the assertion stops the
    // test before the replace.
    const size_t key = manifest.find("<key>ManifestKey</key>");
    ASSERT_NE(key, std::string::npos);
    // The lengths of "<key>", "ManifestKey" and "</key>" add up to the 22 characters replaced. The
    // value stays, now under another key.
    manifest.replace(key, 5 + 11 + 6, "<key>Other</key>");
    test::writeFile(folder + "/Manifest.plist", manifest);
    // info was taken before the edit, so this error shows that open reads Manifest.plist again.
    EXPECT_EQ(openError(info, &password),
              IOSBackupError::formatError("The backup is encrypted but its keybag or ManifestKey is missing."));
    test::writeFile(folder + "/Manifest.plist", "garbage");
    // Whether a password is needed comes from info, so a null password is reported before the
    // unreadable plist is noticed.
    EXPECT_EQ(openError(info, nullptr), IOSBackupError::passwordRequired());
}

TEST(BackupSession, RefusesFormatsItDoesNotRead) {
    // No folder is set: the format alone decides these errors.
    BackupInfo info;
    info.format = BackupFormat::legacyMbdb;
    EXPECT_EQ(openError(info, nullptr), IOSBackupError::legacyFormat());
    info.format = BackupFormat::unknown;
    EXPECT_EQ(openError(info, nullptr), IOSBackupError::formatError("Manifest.db is missing."));
}

} // namespace
} // namespace orvel::iosbackup
