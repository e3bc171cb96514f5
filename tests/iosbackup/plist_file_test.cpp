/*
 * Checks how PlistFile turns a path into a dictionary and which error it throws when it cannot.
 * The tests write small property lists into a temporary home, read them back through
 * readDictionary and look at single values with boolValue. readError turns a thrown IOSBackupError
 * into a value, so a failing read is compared with EXPECT_EQ like any other result.
 */
#include "iosbackup/plist_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "iosbackup/errors.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

using test::TempHome;

// Gives nullopt when the read succeeds. Other exception types are not caught here and fail the
// test.
std::optional<IOSBackupError> readError(const std::string& path) {
    try {
        PlistFile::readDictionary(path);
    } catch (const IOSBackupError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(PlistFile, ReadsXmlAndBinaryDictionaries) {
    TempHome home;
    const std::string xml = "<plist><dict><key>IsEncrypted</key><true/><key>N</key><integer>1</integer>"
                            "<key>Z</key><integer>0</integer></dict></plist>";
    test::writeFile(home.path("x.plist"), xml);
    test::ios::writeFileBytes(home.path("b.plist"), test::ios::binaryPlistOf(xml));
    for (const char* name : {"x.plist", "b.plist"}) {
        PlistDict dict = PlistFile::readDictionary(home.path(name));
        EXPECT_EQ(PlistFile::boolValue(plistEntry(dict, "IsEncrypted")), true) << name;
        // Integers do not count as booleans: 1 and 0 both come back as nullopt, the same answer as
        // for an absent key.
        EXPECT_EQ(PlistFile::boolValue(plistEntry(dict, "N")), std::nullopt) << name;
        EXPECT_EQ(PlistFile::boolValue(plistEntry(dict, "Z")), std::nullopt) << name;
        EXPECT_EQ(PlistFile::boolValue(plistEntry(dict, "missing")), std::nullopt) << name;
    }
    test::writeFile(home.path("array.plist"), "<plist><array><true/></array></plist>");
    // A valid list whose root is not a dictionary gives an empty dictionary, not an error.
    EXPECT_TRUE(PlistFile::readDictionary(home.path("array.plist")).empty());
}

TEST(PlistFile, RefusesWhatItMustNotRead) {
    TempHome home;
    const std::string big = home.path("Big.plist");
    test::writeFile(big, "");
    // truncate extends the empty file to one byte past the limit without writing that much data.
    ASSERT_EQ(::truncate(big.c_str(), PlistFile::maxPlistBytes + 1), 0);
    EXPECT_EQ(readError(big), IOSBackupError::formatError("File is too large to read: Big.plist"));

    test::writeFile(home.path("bad.plist"), "<plist><dict><key>a</key>");
    EXPECT_EQ(readError(home.path("bad.plist")), IOSBackupError::formatError("Property list is not valid: bad.plist"));
    test::writeFile(home.path("deep.plist"), "<plist>" + std::string(70 * 7, ' ') + "</plist>");
    std::string deep = "<plist>";
    for (int i = 0; i < 70; ++i) deep += "<array>";
    test::writeFile(home.path("deep.plist"), deep);
    EXPECT_EQ(readError(home.path("deep.plist")),
              IOSBackupError::formatError("Property list is not valid: deep.plist"));

    // A FIFO would block a plain open for ever.
    const std::string fifo = home.path("Manifest.plist");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO gives the same error as the absent path below.
    EXPECT_EQ(readError(fifo), IOSBackupError::fileMissing(fifo));
    EXPECT_EQ(readError(home.path("absent.plist")), IOSBackupError::fileMissing(home.path("absent.plist")));
}

TEST(PlistFile, APlistInAClosedFolderNeedsFullDiskAccess) {
    TempHome home;
    const std::string folder = home.path("closed");
    test::writeFile(folder + "/Info.plist", "<plist><dict/></plist>");
    ::chmod(home.root().c_str(), 0755);
    ::chmod(home.home().c_str(), 0755);
    ::chmod(folder.c_str(), 0700);
    // The root and home folders are opened to 0755 first, so the 0700 on the inner folder is what
    // stops the unprivileged reader.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        EXPECT_EQ(readError(folder + "/Info.plist"), IOSBackupError::permissionDenied(folder + "/Info.plist"));
    }));
}

} // namespace
} // namespace orvel::iosbackup
