/*
 * Tests how a SQLite database is taken out of an iPhone backup and read. Each test packs database
 * bytes into a fixture backup, opens a session on it, loads the database through AppDatabase and
 * runs queries whose rows arrive in a callback. The tests pin down three things callers depend on:
 * which inputs give null and which give an error, how values convert between types, and how a
 * query ends when it is damaged, stopped or endless. TMPDIR points into the test's own home, so
 * private copies can be counted and their removal checked.
 */
#include "iosbackup/app_database.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "iosbackup/errors.h"
#include "iosbackup/export_test_support.h"
#include "iosbackup/exporters.h"
#include "iosbackup_fixture/export_fixture.h"
#include "platform/fs_ops.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace fs = std::filesystem;
namespace ios = test::ios;

// Column v has no declared type, so SQLite keeps each value in the type it was inserted with. The
// typed reads below rely on that.
const char* kTable = "CREATE TABLE t (id INTEGER PRIMARY KEY, v);";

// Each test gets its own temporary folder, so leftovers are seen.
class AppDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = home_.path("tmp");
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }
    // Each call uses a new numbered folder, so one test can open several backups, as the plain and
    // encrypted loop does.
    std::shared_ptr<BackupSession> open(const std::vector<ios::FixtureFile>& files,
                                        const ios::FixtureOptions& options = {}) {
        return testing::openFixture(home_.path("backup" + std::to_string(++backups_)), files, options);
    }
    std::string db(const std::string& sql) { return ios::databaseBytes(home_.path("scratch"), sql); }
    // The result is nullopt both when load succeeds and when it returns null, so this helper only
    // suits cases where an error is expected.
    std::optional<std::string> loadError(const BackupSession& session, const std::string& path) {
        try {
            AppDatabase::load(session, "HomeDomain", path);
        } catch (const IOSBackupError& error) {
            return error.description();
        }
        return std::nullopt;
    }

    test::TempHome home_;
    std::string tmp_;
    int backups_ = 0;
};

TEST_F(AppDatabaseTest, MissingFoldersAndNonDatabases) {
    std::string wrong = db(kTable);
    // One byte of the "SQLite format 3" signature is changed, so this file has its full length but
    // a wrong header. The short file is the other case: 99 bytes, one less than a SQLite header.
    wrong[3] = 'X';
    auto session = open({{.relativePath = "dir", .flags = 2},
                         {.relativePath = "Library/short.db", .content = db(kTable).substr(0, 99)},
                         {.relativePath = "Library/wrong.db", .content = wrong}});
    // Nothing to read gives null, while a file that is there but is no database throws. The
    // message carries the file name without its folder.
    EXPECT_EQ(AppDatabase::load(*session, "HomeDomain", "missing.db"), nullptr);
    EXPECT_EQ(AppDatabase::load(*session, "HomeDomain", "dir"), nullptr);
    EXPECT_EQ(loadError(*session, "Library/short.db"), "short.db is not a SQLite database.");
    EXPECT_EQ(loadError(*session, "Library/wrong.db"), "wrong.db is not a SQLite database.");
}

TEST_F(AppDatabaseTest, ReadsFromMemoryOrFromAPrivateCopyWithItsLog) {
    // Row 1 is in the main file and row 2 only in the write-ahead log, so the row count tells
    // whether the log was applied.
    const auto pair = ios::walDatabase(home_.path("scratch"), std::string(kTable) + "INSERT INTO t VALUES (1, 'main');",
                                       "INSERT INTO t VALUES (2, 'log only');");
    ASSERT_FALSE(pair.log.empty());
    for (bool encrypted : {false, true}) {
        auto session = open({{.relativePath = "a.db", .content = pair.database},
                             {.relativePath = "a.db-wal", .content = pair.log},
                             {.relativePath = "b.db", .content = pair.database},
                             {.relativePath = "b.db-wal", .content = ""}},
                            {.encrypted = encrypted});
        auto a = AppDatabase::load(*session, "HomeDomain", "a.db");
        ASSERT_NE(a, nullptr);
        // Both rows are seen, which needs the log beside the database. That is why this load
        // leaves a folder on disk and the one with an empty log does not.
        EXPECT_EQ(a->scalar("SELECT count(*) FROM t"), 2);
        const auto copies = platform::folderNames(tmp_);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].substr(0, 13), "orvel-export-");
        EXPECT_EQ(copies[0].size(), 13u + 36u);
        struct stat st {};
        ::stat((tmp_ + "/" + copies[0]).c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0700);
        ::stat((tmp_ + "/" + copies[0] + "/db.sqlite").c_str(), &st);
        // Only the group and other bits are checked here; the owner's bits may vary.
        EXPECT_EQ(st.st_mode & 0077, 0);
        a->close();
        // A second close must be harmless, and the private folder has to be gone by then rather
        // than when the object is destroyed.
        a->close();
        EXPECT_TRUE(platform::folderNames(tmp_).empty());

        // An empty log is ignored; the WAL-mode header is patched in memory only.
        auto b = AppDatabase::load(*session, "HomeDomain", "b.db");
        EXPECT_EQ(b->scalar("SELECT count(*) FROM t"), 1);
        EXPECT_TRUE(platform::folderNames(tmp_).empty());
        // Byte 18 of a SQLite header is the write version, and 2 means WAL. This confirms that
        // b.db really came from a WAL database and so needed the patched header.
        EXPECT_EQ(static_cast<uint8_t>(pair.database[18]), 2);
    }
}

TEST_F(AppDatabaseTest, QueriesColumnsAndTypedReads) {
    auto session = open({{.relativePath = "t.db",
                          .content = db(std::string(kTable) +
                                        "INSERT INTO t VALUES (1, 2.9), (2, -2.9), (3, 1e19), (4, -5), (5, 'txt'),"
                                        "(6, X'61FF'), (7, X''), (8, NULL), (9, ' 1.5 '), (10, 2.0), (11, 1e-7);")}});
    auto d = AppDatabase::load(*session, "HomeDomain", "t.db");
    std::vector<std::optional<int64_t>> ints;
    std::vector<std::optional<std::string>> texts;
    std::vector<std::optional<double>> reals;
    std::vector<std::optional<std::string>> blobs;
    // The bound 0 lets all eleven rows through. Columns can be read by position or by name,
    // aliases included, and an unknown name reads as no value.
    d->query("SELECT v, v AS w FROM t WHERE id > ? ORDER BY id", {0}, {}, [&](const SQLRow& r) {
        ints.push_back(r.integer(0));
        texts.push_back(r.text("w"));
        reals.push_back(r.real("v"));
        blobs.push_back(r.blob("v"));
        EXPECT_EQ(r.text("nope"), std::nullopt);
    });
    using std::nullopt;
    // Reals are cut towards zero (2.9 to 2, -2.9 to -2, 1e-7 to 0). 1e19 gives nothing because it
    // is beyond the 64-bit range, and the text and blob rows give nothing either, even ' 1.5 '.
    EXPECT_EQ(ints, (std::vector<std::optional<int64_t>>{2, -2, nullopt, -5, nullopt, nullopt, nullopt, nullopt,
                                                         nullopt, 2, 0}));
    // Reals keep a mark of their type, so 2.0 is "2.0" and not "2". The byte FF is not valid UTF-8
    // and becomes the replacement character, while the blob read below returns it untouched.
    EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{"2.9", "-2.9", "1e+19", "-5", "txt", "a\xEF\xBF\xBD", "",
                                                              nullopt, " 1.5 ", "2.0", "1e-07"}));
    EXPECT_EQ(reals[4], nullopt);
    // Unlike the integer read, the real read accepts this text and ignores the spaces around the
    // number.
    EXPECT_EQ(reals[8], 1.5);
    EXPECT_EQ(blobs[5], "a\xFF");
    // An empty blob is an empty string, distinct from NULL.
    EXPECT_EQ(blobs[6], "");

    // The query yields 1, 2 and 3, and scalar gives the last of them, so a caller who wants the
    // first row must limit the query.
    EXPECT_EQ(d->scalar("SELECT id FROM t WHERE id <= 3 ORDER BY id"), 3);
    // scalar turns a failed query into no value, whereas query throws.
    EXPECT_EQ(d->scalar("SELECT nonsense FROM nowhere"), nullopt);
    EXPECT_EQ(d->columns("t"), (std::set<std::string>{"id", "v"}));
    // A name that is not a plain identifier gets an empty set, the same answer as a missing table.
    for (std::string hostile : {"t x", "t'", "t;DROP", "", "1t"}) EXPECT_TRUE(d->columns(hostile).empty()) << hostile;
    EXPECT_TRUE(d->columns("missing").empty());
    // Column b is wanted but not present, so it is selected as NULL under its own name. Code that
    // reads b by name then works with either layout.
    EXPECT_EQ(SQLiteDB::pick({"a", "c"}, {"a", "b", "c"}, "m."), "m.a AS a, NULL AS b, m.c AS c");

    // An exception of any type thrown by the row callback must come out of query unchanged, and no
    // further row may be delivered after it.
    struct Stop {};
    int seen = 0;
    EXPECT_THROW(d->query("SELECT id FROM t",
                          [&](const SQLRow&) {
                              if (++seen == 2) throw Stop{};
                          }),
                 Stop);
    EXPECT_EQ(seen, 2);
    try {
        d->query("SELECT * FROM missing", {});
        ADD_FAILURE();
    } catch (const IOSBackupError& e) {
        EXPECT_EQ(e.description(), "A database query was not understood (the database layout may differ).");
    }
    d->close();
    // After close, hasTable answers false but query throws.
    EXPECT_FALSE(d->hasTable("t"));
    EXPECT_THROW(d->query("SELECT 1", {}), IOSBackupError);
}

TEST_F(AppDatabaseTest, NumbersIgnoreTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The string is copied because a later setlocale call may overwrite the one returned.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // Not installed: build it for this test alone (glibc reads LOCPATH at each setlocale).
        const std::string locales = home_.path("locales");
        fs::create_directories(locales);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "de_DE.UTF-8 is not available";
        ::setenv("LOCPATH", locales.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not available";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5"); // the locale really is in force
    auto session = open(
        {{.relativePath = "t.db", .content = db(std::string(kTable) + "INSERT INTO t VALUES (1, 2.5), (2, '1.5');")}});
    // Loading and reading both happen while the comma locale is in force; the old one is restored
    // before the results are compared.
    auto d = AppDatabase::load(*session, "HomeDomain", "t.db");
    std::vector<std::optional<std::string>> texts;
    std::vector<std::optional<double>> reals;
    d->query("SELECT v FROM t ORDER BY id", [&](const SQLRow& r) {
        texts.push_back(r.text("v"));
        reals.push_back(r.real("v"));
    });
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("LOCPATH");
    EXPECT_EQ(texts[0], "2.5");
    // C's own number parsing would stop at the point under this locale and give 1.
    EXPECT_EQ(reals[1], 1.5);
}

TEST_F(AppDatabaseTest, ADamagedPageFailsPartWay) {
    // Many rows over many pages; an interior leaf page overwritten.
    std::string sql = std::string(kTable) +
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 3000)"
                      " INSERT INTO t SELECT i, printf('%0200d', i) FROM n;";
    std::string bytes = db(sql);
    const size_t page = 4096;
    // 3000 rows of 200 digits are about 600 KB, far over 40 pages (163,840 bytes), so the page
    // overwritten next lies well inside the file.
    ASSERT_GT(bytes.size(), page * 40);
    // Bytes 122,880 to 126,975 are replaced. The first page stays intact, so load succeeds and the
    // damage shows only while rows are being read.
    for (size_t i = page * 30; i < page * 31; ++i) bytes[i] = '\xA5';
    auto session = open({{.relativePath = "d.db", .content = bytes}});
    auto d = AppDatabase::load(*session, "HomeDomain", "d.db");
    int rows = 0;
    try {
        d->query("SELECT id, v FROM t ORDER BY id", [&](const SQLRow&) { ++rows; });
        ADD_FAILURE();
    } catch (const IOSBackupError& e) {
        EXPECT_EQ(e.description(), "The database is damaged.");
    }
    // Rows before the damaged page have already reached the callback when the error is thrown, so
    // callers must be ready for a partial result.
    EXPECT_GT(rows, 0);
}

TEST_F(AppDatabaseTest, StopEndsARunawayView) {
    auto session = open({{.relativePath = "v.db",
                          .content = db("CREATE VIEW forever AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                                        "FROM n) SELECT count(*) AS c FROM n;")}});
    ExportCancellation cancel;
    // The stop flag is handed over at load and still ends a query started later. hasTable answers
    // true for a view too.
    auto d = AppDatabase::load(*session, "HomeDomain", "v.db", cancel.flag());
    EXPECT_TRUE(d->hasTable("forever"));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.cancel();
    });
    // The view can never produce its count. The type matters here: a stop is ExportCancelled, not
    // the damaged-database error that ends a query on its budget.
    EXPECT_THROW(d->query("SELECT c FROM forever", {}), ExportCancelled);
    stopper.join();
}

// Without a stop, a view that never ends is ended by its statement's budget
// (seconds of one core, not minutes), and the counts take it as nothing to count.
TEST_F(AppDatabaseTest, ARunawayViewEndsWithItsStatementsBudget) {
    const std::string forever = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n)";
    auto session =
        open({{.relativePath = "Library/SMS/sms.db",
               .content = db("CREATE VIEW message AS " + forever + " SELECT i AS ROWID FROM n;" +
                             "CREATE VIEW chat_message_join AS " + forever + " SELECT i AS chat_id FROM n;")}});
    // The endless queries run in a child process, so the CPU limit can kill it without taking the
    // test program along.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit cpu = {60, 60}; // a hang guard: the old budget took minutes per statement
        ::setrlimit(RLIMIT_CPU, &cpu);
        auto d = AppDatabase::load(*session, "HomeDomain", "Library/SMS/sms.db");
        try {
            // The exit code says what went wrong: 1 the query finished, 2 the error text differed,
            // 3 the counts were not zero. _exit also skips destructors, leaving the temporary home
            // to the parent.
            d->query("SELECT count(*) FROM message", [](const SQLRow&) {});
            ::_exit(1);
        } catch (const IOSBackupError& e) {
            if (e.description() != "The database is damaged.") ::_exit(2);
        }
        ::_exit(MessagesExporter::counts(*session) == std::make_pair(int64_t(0), int64_t(0)) ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // A child killed by a signal has no exit code, so -1 stands for it and the comparison fails.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST_F(AppDatabaseTest, StaleCopiesOfThisUserAreRemoved) {
    // The inner folder makes removal recursive. Only the orvel-export- prefix is matched, so the
    // manifest folder stays.
    fs::create_directories(tmp_ + "/orvel-export-OLD/inner");
    fs::create_directories(tmp_ + "/orvel-manifest-KEEP");
    fs::create_directories(tmp_ + "/unrelated");
    AppDatabase::removeStaleTemporaryFolders();
    EXPECT_EQ(platform::folderNames(tmp_), (std::vector<std::string>{"orvel-manifest-KEEP", "unrelated"}));
}

} // namespace
} // namespace orvel::iosbackup
