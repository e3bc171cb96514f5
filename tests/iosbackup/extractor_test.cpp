/*
 * Checks where extracted backup files may be written and what happens to entries that can't be.
 * Most tests build a backup in a temporary home, open a session on it, fetch manifest entries and
 * pass them to BackupExtractor::extract with a destination folder. They then compare the returned
 * written and skipped lists with what is really on disk. Links, older files and permissions have
 * to be in place before extract runs, because the tests are about how it reacts to them.
 */
#include "iosbackup/extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "iosbackup/errors.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;
namespace fs = std::filesystem;

// Members initialise in declaration order, so home must stay first: backup and dest are built from
// it. It is also destroyed last, after the session that reads files below it.
struct Fixture {
    test::TempHome home;
    std::string backup = home.path("backups/b");
    std::string dest = home.path("export");
    std::shared_ptr<BackupSession> session;

    explicit Fixture(const std::vector<ios::FixtureFile>& files, bool encrypted = false) {
        ios::FixtureOptions options;
        options.encrypted = encrypted;
        ios::buildBackup(backup, files, options);
        SecretBytes password = SecretBytes::fromText(options.password);
        // An unencrypted backup is opened with a null password. The pointer refers to a local, so
        // it is only good during this constructor.
        session = BackupSession::open(BackupDiscovery::inspect(backup, BackupRootKind::picked),
                                      encrypted ? &password : nullptr);
    }
    // The path must be one the fixture was built with, since the lookup result is dereferenced
    // unchecked.
    ManifestEntry entry(const std::string& path, const std::string& domain = "HomeDomain") const {
        return *session->entry(domain, path);
    }
};

// Turns both outcomes into text so that one table can hold refusals and acceptances. A wrong error
// kind is reported without hiding the message, and any other exception type escapes and fails the
// test.
std::string refusal(const std::string& destination, const std::string& backup) {
    try {
        BackupExtractor::checkDestination(destination, backup);
    } catch (const IOSBackupError& error) {
        EXPECT_EQ(error.kind(), IOSBackupError::Kind::unsafeDestination);
        return error.description();
    }
    return "ok";
}

TEST(BackupExtractor, RefusesDestinationsInOrAroundBackups) {
    test::TempHome home;
    const std::string backup = home.path("store/backup");
    fs::create_directories(backup);
    // Only "elsewhere" itself exists. The paths below it in the table don't, so those cases are
    // decided on folders that have yet to be created.
    fs::create_directories(home.path("elsewhere"));
    ::symlink(backup.c_str(), home.path("into-backup").c_str());
    const std::string mobile = "Exports cannot be written inside a MobileSync folder.";
    const std::string inside = "Exports cannot be written inside the backup folder.";
    struct Case {
        std::string destination;
        std::string expected;
    };
    // The MobileSync spellings differ in case, so the name has to match regardless of case. The
    // standard root followed by "/../Other" is refused as well, although its last component leads
    // elsewhere.
    const std::vector<Case> cases = {
        {backup, inside},
        {backup + "/sub/new", inside},
        {home.path("into-backup/x"), inside}, // the link is resolved first
        {home.path("store"), "The export folder would contain the backup."},
        {home.path("elsewhere/mobilesync/x"), mobile},
        {home.path("elsewhere/MobileSYNC"), mobile},
        {home.path(std::string(BackupDiscovery::standardRootPath) + "/../Other"), mobile},
        {home.path("elsewhere/new/folder"), "ok"},
        {home.path("store/backup-2"), "ok"}, // a sibling whose name starts with the backup's
        {home.path("store/backupx/new"), "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.destination, backup), c.expected) << c.destination;
}

TEST(BackupExtractor, WritesUnderFreshNamesWithTheirDates) {
    Fixture f({{.relativePath = "DCIM/photo.jpg", .content = "new photo", .modified = 1'600'000'000},
               {.relativePath = "empty.txt", .content = "", .modified = 1'500'000'000},
               {.relativePath = "DCIM", .flags = 2}});
    // With photo.jpg, "(2)" and the dangling "(3)" taken, the first free name is "photo (4).jpg".
    // A check that follows links would see "(3)" as free.
    test::writeFile(f.dest + "/HomeDomain/DCIM/photo.jpg", "old");
    test::writeFile(f.dest + "/HomeDomain/DCIM/photo (2).jpg", "old 2");
    ::symlink("/nonexistent", (f.dest + "/HomeDomain/DCIM/photo (3).jpg").c_str()); // dangling: taken too

    auto result = BackupExtractor::extract({f.entry("DCIM/photo.jpg"), f.entry("empty.txt"), f.entry("DCIM")},
                                           *f.session, f.dest);
    ASSERT_EQ(result.written.size(), 3u);
    EXPECT_EQ(result.written[0], f.dest + "/HomeDomain/DCIM/photo (4).jpg");
    EXPECT_EQ(test::readFile(result.written[0]), "new photo");
    EXPECT_EQ(test::readFile(f.dest + "/HomeDomain/DCIM/photo.jpg"), "old");
    struct stat info;
    ASSERT_EQ(::stat(result.written[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1'600'000'000);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives an expected mode of 0644, and 077 gives 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
    ASSERT_EQ(::stat(result.written[1].c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mtime, 1'500'000'000);
    // A folder that already exists is reused under its own name and still counts as written; only
    // files get a number.
    EXPECT_EQ(result.written[2], f.dest + "/HomeDomain/DCIM");
}

TEST(BackupExtractor, SkipsWhatItMustNotWriteAndGoesOn) {
    ios::FixtureOptions options;
    Fixture f({{.relativePath = "/etc/evil", .content = "x"},
               {.relativePath = "link", .flags = 4},
               {.relativePath = "sub/inside.txt", .content = "fine"},
               {.relativePath = "ok.txt", .content = "ok"}});
    // A folder of the destination that is a link to somewhere else.
    const std::string outside = f.home.path("outside");
    // Both folders must exist before the link is made, so that "sub" in the export leads to a real
    // place that a careless write could reach.
    fs::create_directories(outside);
    fs::create_directories(f.dest + "/HomeDomain");
    ::symlink(outside.c_str(), (f.dest + "/HomeDomain/sub").c_str());

    auto result = BackupExtractor::extract(
        {f.entry("/etc/evil"), f.entry("link"), f.entry("sub/inside.txt"), f.entry("ok.txt")}, *f.session, f.dest);
    // Skips come back in the order the entries were requested, and the good entry after them is
    // still written.
    ASSERT_EQ(result.skipped.size(), 3u);
    EXPECT_EQ(result.skipped[0].reason, "Path is absolute.");
    EXPECT_EQ(result.skipped[1].reason, "symbolic link");
    EXPECT_EQ(result.skipped[2].reason, "A folder in the export path is a symbolic link.");
    EXPECT_EQ(result.written, std::vector<std::string>{f.dest + "/HomeDomain/ok.txt"});
    EXPECT_TRUE(fs::is_empty(outside));
    // The single-entry overload has no skipped list to report to, so the same link throws here.
    EXPECT_THROW(BackupExtractor::extract(f.entry("link"), *f.session, f.dest), IOSBackupError);
}

// A plain file shorter on disk than its record is not copied as if whole; a
// live database that changed size during the backup is.
TEST(BackupExtractor, APlainFileShorterThanItsRecordIsSkipped) {
    // The explicit length 16 keeps the zero byte that ends the SQLite header; without it the
    // string would stop at 15 characters. The content is 21 bytes, far below the recorded 4096.
    const std::string database = std::string("SQLite format 3\0", 16) + "pages";
    Fixture f({{.relativePath = "cut.txt", .content = "abc", .recordedSize = 10},
               {.relativePath = "sms.db", .content = database, .recordedSize = 4096},
               {.relativePath = "grown.txt", .content = "abcdef", .recordedSize = 3}});
    auto result =
        BackupExtractor::extract({f.entry("cut.txt"), f.entry("sms.db"), f.entry("grown.txt")}, *f.session, f.dest);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].reason, "File ended before its recorded size.");
    // The refused file must not leave a partial copy behind.
    EXPECT_FALSE(fs::exists(f.dest + "/HomeDomain/cut.txt"));
    ASSERT_EQ(result.written.size(), 2u);
    EXPECT_EQ(test::readFile(result.written[0]), database);
    EXPECT_EQ(test::readFile(result.written[1]), "abcdef");
}

TEST(BackupExtractor, AReadOnlyDestinationEndsTheWholeExtraction) {
    Fixture f({{.relativePath = "a.txt", .content = "a"}, {.relativePath = "b.txt", .content = "b"}});
    fs::create_directories(f.dest);
    // The unprivileged run must be able to pass through every folder above the backup, or it would
    // fail on reading and not on the destination.
    for (const std::string& path : {f.home.root(), f.home.home(), f.home.path("backups"), f.backup})
        ::chmod(path.c_str(), 0755);
    for (const auto& item : fs::recursive_directory_iterator(f.backup))
        ::chmod(item.path().c_str(), item.is_directory() ? 0755 : 0644);
    ::chmod(f.dest.c_str(), 0555);
    // Root ignores permission bits, so mode 0555 would not stop it from writing.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        try {
            BackupExtractor::extract({f.entry("a.txt"), f.entry("b.txt")}, *f.session, f.dest);
            ADD_FAILURE() << "extraction went on";
        } catch (const IOSBackupError& error) {
            EXPECT_EQ(error.kind(), IOSBackupError::Kind::permissionDenied);
        }
    }));
}

TEST(BackupExtractor, AFolderSwappedForALinkMidwayWritesNothingOutside) {
    std::vector<ios::FixtureFile> files;
    for (int i = 0; i < 150; ++i) files.push_back({.relativePath = "deep/f" + std::to_string(i), .content = "data"});
    Fixture f(files, true);
    const std::string outside = f.home.path("outside");
    fs::create_directories(outside);
    fs::create_directories(f.dest + "/HomeDomain/deep");
    std::vector<ManifestEntry> entries(f.session->entries().begin(), f.session->entries().end());
    // Written here and read by the swapper thread, so a plain bool would be a data race.
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        const std::string deep = f.dest + "/HomeDomain/deep";
        for (int i = 0; !done; ++i) {
            std::error_code ignored;
            // The numbered name moves aside a folder that may already hold files. The error_code
            // overload keeps a failed rename from throwing, which would end the process from this
            // thread.
            fs::rename(deep, deep + "-" + std::to_string(i), ignored);
            ::symlink(outside.c_str(), deep.c_str());
            std::this_thread::yield();
            ::unlink(deep.c_str());
            ::mkdir(deep.c_str(), 0755);
        }
    });
    auto result = BackupExtractor::extract(entries, *f.session, f.dest);
    done = true;
    // The swapper uses locals by reference, so it must finish before the checks and before they go
    // out of scope.
    swapper.join();
    EXPECT_TRUE(fs::is_empty(outside));
    // How many entries succeed depends on timing, but each must end up in exactly one of the two
    // lists.
    EXPECT_EQ(result.written.size() + result.skipped.size(), entries.size());
}

} // namespace
} // namespace orvel::iosbackup
