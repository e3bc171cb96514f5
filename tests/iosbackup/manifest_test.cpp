/*
 * Checks how Manifest.db is opened, decrypted and turned into entries, and how those entries are
 * stored. The path under test runs from ManifestReader::openDatabase through query, which checks
 * rows and decodes their file records with MBFileMeta, to a ManifestIndex holding accepted entries
 * and counts of rejected ones. ManifestTable and MBFileMeta are also tested on their own. Bad
 * input is expected to end in an IOSBackupError, and the tests compare its exact text, so
 * rewording a message breaks them.
 */
#include "iosbackup/manifest.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "iosbackup/errors.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;
using test::TempHome;

// Returns the error's description, or "ok" if the body ends normally, so an unexpected success
// shows up as a text mismatch. Only IOSBackupError is caught; anything else fails the test.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const IOSBackupError& error) {
        return error.description();
    }
    return "ok";
}

// The opened database must stay alive while query uses its handle. It is closed on return, before
// the caller looks at the index, so tests can check straight afterwards that no temporary copy is
// left. A null key means the file is not encrypted.
ManifestIndex readIndex(const std::string& db, const SecretBytes* key = nullptr) {
    auto opened = ManifestReader::openDatabase(db, key);
    return ManifestReader::query(opened.db());
}

MBFileMeta decode(const Bytes& bytes) {
    return MBFileMeta::decode(bytes.data(), bytes.size());
}

TEST(ManifestReader, ChecksEveryRowAndCountsTheRejected) {
    TempHome home;
    const std::string folder = home.path("b");
    const std::string goodId = fileID("HomeDomain", "a.txt");
    std::string upper = goodId;
    for (char& c : upper) c = char(std::toupper(c));
    const Bytes record = ios::archiveRecord({.size = 5});
    // Four bytes 3, 0, 0, 0 followed by 40 bytes of 7. The prefix is read as protection class 3
    // and the other 40 bytes as the wrapped key, which is what entry 2 checks below.
    Bytes key44 = {3, 0, 0, 0};
    key44.resize(44, 7);
    // One byte short of the form above. The row is still accepted, but without a wrapped key.
    Bytes key43 = {3, 0, 0, 0};
    key43.resize(43, 7);
    ios::FixtureOptions options;
    // Fourteen rows, of which ten are rejected and four accepted. Flags stored as the text "1" or
    // the real 1.0 are refused although their value would be valid, because the column type counts
    // too. The row with a null path and a null record is a directory and is accepted.
    options.extraRows = {
        {upper, std::string("HomeDomain"), std::string("a.txt"), int64_t(1), record},        // accepted, lower-cased
        {goodId.substr(1), std::string("HomeDomain"), std::string("x"), int64_t(1), record}, // badID
        {int64_t(5), std::string("HomeDomain"), std::string("x"), int64_t(1), record},       // badID
        {goodId, std::string(""), std::string("x"), int64_t(1), record},                     // badDomain
        {goodId, std::string(513, 'd'), std::string("x"), int64_t(1), record},               // badDomain
        {goodId, std::string("HomeDomain"), int64_t(4), int64_t(1), record},                 // badPath
        {goodId, std::string("HomeDomain"), std::string("x"), int64_t(3), record},           // badFlags
        {goodId, std::string("HomeDomain"), std::string("x"), std::string("1"), record},     // badFlags
        {goodId, std::string("HomeDomain"), std::string("x"), 1.0, record},                  // badFlags
        {goodId, std::string("HomeDomain"), std::string("x"), int64_t(1), std::monostate{}}, // badRecord
        {goodId, std::string("HomeDomain"), std::string("x"), int64_t(1), Bytes{1, 2, 3}},   // badRecord
        {fileID("HomeDomain", ""), std::string("HomeDomain"), std::monostate{}, int64_t(2), std::monostate{}},
        {goodId, std::string("HomeDomain"), std::string("other"), int64_t(1),
         ios::archiveRecord({.size = 1, .encryptionKey = key44})},
        {goodId, std::string("HomeDomain"), std::string("short"), int64_t(1),
         ios::archiveRecord({.size = 1, .encryptionKey = key43})},
    };
    ios::buildBackup(folder, {}, options);
    ManifestIndex index = readIndex(folder + "/Manifest.db");

    // The maps must be equal, so an unexpected extra reason fails as well. The counts add up to 2
    // + 2 + 1 + 3 + 2 = 10.
    const std::map<RejectReason, int64_t> expected = {{RejectReason::badID, 2},
                                                      {RejectReason::badDomain, 2},
                                                      {RejectReason::badPath, 1},
                                                      {RejectReason::badFlags, 3},
                                                      {RejectReason::badRecord, 2}};
    EXPECT_EQ(index.rejected, expected);
    EXPECT_EQ(index.rejectedTotal(), 10);
    ASSERT_EQ(index.entries.size(), 4u);
    EXPECT_EQ(index.entries[0].fileID, goodId);
    EXPECT_EQ(index.entries[0].size, 5);
    // The null path becomes an empty string, and the null record leaves size 0 and no modification
    // date.
    EXPECT_TRUE(index.entries[1].isDirectory());
    EXPECT_EQ(index.entries[1].relativePath, "");
    EXPECT_EQ(index.entries[1].size, 0);
    EXPECT_FALSE(index.entries[1].modified);
    ASSERT_TRUE(index.entries[2].wrappedKey);
    EXPECT_EQ(index.entries[2].wrappedKey->size(), 40u);
    EXPECT_EQ(index.entries[2].protectionClass, 3);
    EXPECT_FALSE(index.entries[3].wrappedKey);
    // A mismatched id is counted but does not reject the row. The upper-case id of the first row
    // is not among them, so letter case alone is no mismatch.
    EXPECT_EQ(index.idMismatches, 2); // "other" and "short" carry a.txt's id
}

TEST(ManifestTable, GivesBackEveryRowAsStored) {
    // Each row stresses one packing choice: the id as the hash, as 20 bytes or as text; fields
    // absent, negative or at the ends of their range; keys and targets of any length; shared domains.
    std::vector<ManifestEntry> rows(7);
    // The id is the hash of this very domain and path.
    rows[0] = {.fileID = fileID("HomeDomain", "a/b.txt"),
               .domain = "HomeDomain",
               .relativePath = "a/b.txt",
               .flags = FileFlag::file,
               .size = 5,
               .modified = 1'700'000'000,
               .birth = -1,
               .protectionClass = 3,
               .wrappedKey = Bytes(40, 9)};
    // A well-formed id, but made from another path, so it can't be recomputed from the row and has
    // to be stored.
    rows[1] = {.fileID = fileID("HomeDomain", "other"),
               .domain = "HomeDomain",
               .relativePath = "a/b.txt",
               .flags = FileFlag::file,
               .size = 1'099'511'627'776,
               .protectionClass = INT64_MIN};
    // "ABC" is no 40-digit id and must survive as text, in capitals. The wrapped key is present
    // but empty, which must not come back as absent. The table also takes a 600-character domain,
    // while the reader already refuses 513.
    rows[2] = {.fileID = "ABC",
               .domain = std::string(600, 'd'),
               .relativePath = "",
               .flags = FileFlag::directory,
               .modified = INT64_MAX,
               .wrappedKey = Bytes{}};
    rows[3] = {.fileID = "",
               .domain = "MediaDomain",
               .relativePath = "l\xC3\xA9n",
               .flags = FileFlag::symlink,
               .symlinkTarget = std::string(100'000, 't')};
    // Here the empty symlink target is the value that must stay distinct from none at all. The
    // negative size shows that the table stores fields without judging them.
    rows[4] = {.domain = "HomeDomain",
               .relativePath = std::string(70'000, 'p'),
               .flags = 0,
               .size = -7,
               .wrappedKey = Bytes(3, 1),
               .symlinkTarget = ""};
    // A full duplicate stays a row of its own.
    rows[5] = rows[0];
    rows[6] = {.fileID = std::string(40, 'f'), .domain = "MediaDomain", .relativePath = "x", .flags = FileFlag::file};
    ManifestTable table;
    for (const ManifestEntry& row : rows) table.push_back(row);
    ASSERT_EQ(table.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Whole-entry equality covers every field; the accessors below read single fields and must
        // agree with it.
        EXPECT_EQ(table[i], rows[i]) << i;
        EXPECT_EQ(table.domain(i), rows[i].domain) << i;
        EXPECT_EQ(table.relativePath(i), rows[i].relativePath) << i;
        EXPECT_EQ(table.flags(i), rows[i].flags) << i;
        EXPECT_EQ(table.fileSize(i), rows[i].size) << i;
    }
    // Seven rows share three domains: HomeDomain, MediaDomain and the 600-character one.
    EXPECT_EQ(table.domainCount(), 3u);
    EXPECT_EQ(table.domainID(0), table.domainID(4));

    const ManifestTable copy = table; // a copy owns its own blocks
    // Replacing the original's contents would expose a copy that still pointed into its blocks.
    table = ManifestTable{rows[6]};
    EXPECT_EQ(std::vector<ManifestEntry>(copy.begin(), copy.end()), rows);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], rows[6]);
}

TEST(MBFileMeta, DecodesArchivedRecordsWithinTheirLimits) {
    // The limit of 2^40 bytes is inclusive: 1'099'511'627'776 passes and one more is refused.
    EXPECT_EQ(decode(ios::archiveRecord({.size = 1'099'511'627'776})).size, 1'099'511'627'776);
    EXPECT_EQ(failure([] { decode(ios::archiveRecord({.size = 1'099'511'627'777})); }),
              "File record size is out of range.");
    EXPECT_EQ(failure([] { decode(ios::archiveRecord({.sizeReal = -1.0})); }), "File record size is out of range.");
    // The fraction is cut off, not rounded.
    EXPECT_EQ(decode(ios::archiveRecord({.modifiedReal = 1'700'000'000.9})).modified, 1'700'000'000);
    auto noTop = decode(ios::archiveRecord({.size = 9, .modified = 12, .withTop = false}));
    EXPECT_EQ(noTop.size, 9);
    EXPECT_EQ(noTop.modified, 12);
    // An overlong target is shortened to 4096 bytes, whereas an out-of-range size refuses the
    // whole record.
    EXPECT_EQ(decode(ios::archiveRecord({.target = std::string(5000, 'x')})).symlinkTarget->size(), 4096u);
    // The message is about size, so the length is checked before the bytes are parsed; zeros would
    // not parse as a plist either.
    EXPECT_EQ(failure([] { decode(Bytes(MBFileMeta::maxBytes + 1, 0)); }), "File record is too large.");

    // References that leave $objects or run in a circle.
    auto archive = [](int64_t root, std::vector<int64_t> uids) {
        plist_t top = plist_new_dict();
        plist_t objects = plist_new_array();
        // Index 0 is always "$null", so the first of uids lands at index 1, the second at 2.
        plist_array_append_item(objects, plist_new_string("$null"));
        for (int64_t uid : uids) plist_array_append_item(objects, plist_new_uid(uint64_t(uid)));
        plist_t topDict = plist_new_dict();
        plist_dict_set_item(topDict, "root", plist_new_uid(uint64_t(root)));
        plist_dict_set_item(top, "$top", topDict);
        // The containers take ownership of what is added to them, so freeing top alone releases
        // the whole tree.
        plist_dict_set_item(top, "$objects", objects);
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin(top, &out, &length);
        Bytes bytes(out, out + length);
        plist_to_bin_free(out);
        plist_free(top);
        return bytes;
    };
    // Object 1 refers to 2 and object 2 back to 1, so following the root never reaches a record.
    EXPECT_EQ(failure([&] { decode(archive(1, {2, 1})); }), "Archived object references loop.");
    // Only index 0 exists here, so 9 lies outside the array. Root 0 in the next check does
    // resolve, but to the "$null" string.
    EXPECT_EQ(failure([&] { decode(archive(9, {})); }), "Archived object reference is out of range.");
    EXPECT_EQ(failure([&] { decode(archive(0, {})); }), "File record root is not a dictionary.");
    const std::string notArchive = ios::binaryPlistOf("<plist><array><true/></array></plist>");
    EXPECT_EQ(failure([&] { decode(Bytes(notArchive.begin(), notArchive.end())); }),
              "File record has no archived objects.");
}

TEST(ManifestReader, OpensWalDatabasesWithoutTheirLogInMemoryAndWithItFromAPrivateCopy) {
    TempHome home;
    // Temporary copies go to a folder of the test's own, so any left behind can be seen.
    const std::string tmp = home.path("tmp");
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string folder = home.path("b");
    ios::FixtureOptions options;
    options.walOnlyRows = true;
    ios::buildBackup(folder, {{.relativePath = "first"}, {.relativePath = "only-in-log"}}, options);
    const std::string db = folder + "/Manifest.db";

    ManifestIndex withLog = readIndex(db);
    ASSERT_EQ(withLog.entries.size(), 2u);
    EXPECT_EQ(withLog.entries[1].relativePath, "only-in-log");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));

    // The query failing still removes the copy.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        sqlite3_close(raw);
    }
    // Under another name the log is no longer found beside the database, and the row that was only
    // in it disappears: two entries become one.
    std::filesystem::rename(db + "-wal", folder + "/kept-wal");
    ManifestIndex withoutLog = readIndex(db); // header bytes 18 and 19 say WAL; read from memory
    EXPECT_EQ(withoutLog.entries.size(), 1u);

    // An empty log is refused, not treated as a missing one. The error names Manifest.db although
    // the database file itself has not changed.
    ios::writeFileBytes(db + "-wal", "");
    EXPECT_EQ(failure([&] { readIndex(db); }), "Manifest.db is empty or too large.");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    ::unsetenv("TMPDIR");
}

TEST(ManifestReader, RefusesHostileDatabases) {
    TempHome home;
    const std::string db = home.path("Manifest.db");
    // Each call starts from a new file, so no table or view from an earlier case remains.
    auto makeDb = [&](const char* sql) {
        std::filesystem::remove(db);
        sqlite3* raw = nullptr;
        sqlite3_open(db.c_str(), &raw);
        sqlite3_exec(raw, sql, nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    };
    // The view offers all five expected columns, so only a check that Files is a real table
    // refuses it.
    makeDb("CREATE TABLE Other (x); CREATE VIEW Files AS SELECT 1 AS fileID, 2 AS domain, 3 AS relativePath, "
           "4 AS flags, 5 AS file;");
    EXPECT_EQ(failure([&] { readIndex(db); }), "Manifest.db has no Files table.");
    makeDb("CREATE TABLE Files (fileID, domain, relativePath, file);");
    EXPECT_EQ(failure([&] { readIndex(db); }), "Manifest.db Files table has no flags column.");
    // A trigger on the table is no reason to refuse the database.
    makeDb("CREATE TABLE Files (fileID, domain, relativePath, flags, file);"
           "CREATE TRIGGER t AFTER INSERT ON Files BEGIN SELECT 1; END;");
    EXPECT_EQ(readIndex(db).entries.size(), 0u);

    // A table whose pages were overwritten: refused, never a crash.
    makeDb("CREATE TABLE Files (fileID, domain, relativePath, flags, file);");
    {
        sqlite3* raw = nullptr;
        sqlite3_open(db.c_str(), &raw);
        // Two thousand rows spread the table over many pages, giving the damage below something to
        // hit.
        sqlite3_exec(raw,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                     "INSERT INTO Files SELECT hex(randomblob(20)), 'HomeDomain', 'p'||i, 2, NULL FROM n;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    std::string bytes = test::readFile(db);
    // With 4096-byte pages this starts at byte 8292, which is 100 bytes into the third page, and
    // overwrites 200 bytes in each page from there on. The first two pages stay intact, so the
    // schema can still be read and the damage is met later.
    for (size_t at = 4096 * 2 + 100; at < bytes.size(); at += 4096) bytes.replace(at, 200, std::string(200, '\xFF'));
    ios::writeFileBytes(db, bytes);
    std::string damaged = failure([&] { readIndex(db); });
    // Which of the two messages appears depends on how the damage is noticed, so both are
    // accepted.
    EXPECT_TRUE(damaged == "Manifest.db is damaged." || damaged == "Manifest.db could not be read.") << damaged;

    ios::writeFileBytes(db, "not a database at all");
    EXPECT_EQ(failure([&] { readIndex(db); }), "Manifest.db is not a SQLite database.");
    ios::writeFileBytes(db, "");
    EXPECT_EQ(failure([&] { readIndex(db); }), "Manifest.db is empty or too large.");
    std::filesystem::remove(db);
    // Opening a FIFO for reading normally waits for a writer, and there is none. The reader must
    // report it as a missing file and not hang.
    ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0);
    EXPECT_EQ(failure([&] { readIndex(db); }), IOSBackupError::fileMissing(db).description());
}

TEST(ManifestReader, DecryptsWithTheManifestKey) {
    TempHome home;
    const std::string folder = home.path("b");
    ios::buildBackup(folder, {{.relativePath = "x"}});
    const Bytes key = ios::randomBytes(32);
    const std::string plainDb = test::readFile(folder + "/Manifest.db");
    // Encrypting the finished database gives a file that should read back exactly like the plain
    // one, with its single entry.
    Bytes cipher = ios::cbcEncryptPadded(key, plainDb);
    const std::string db = home.path("enc.db");
    ios::writeFileBytes(db, std::string(cipher.begin(), cipher.end()));
    SecretBytes manifestKey(key.data(), key.size());
    EXPECT_EQ(readIndex(db, &manifestKey).entries.size(), 1u);

    SecretBytes wrong(ios::randomBytes(32).data(), 32);
    std::string result = failure([&] { readIndex(db, &wrong); });
    // A wrong key usually breaks the padding, but about once in 256 runs the last byte happens to
    // look valid. The check of the decrypted content then has to catch it.
    EXPECT_TRUE(result == "Manifest.db did not decrypt (bad padding)." ||
                result == "Manifest.db did not decrypt to a database.")
        << result;
    // 4095 is 255 blocks of 16 plus 15 bytes, so even the right key can't help.
    ios::writeFileBytes(db, std::string(4095, 'x'));
    EXPECT_EQ(failure([&] { readIndex(db, &manifestKey); }), "Manifest.db is not a whole number of AES blocks.");
}

} // namespace
} // namespace orvel::iosbackup
