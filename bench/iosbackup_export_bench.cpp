// The device backup export over a generated messages database.
//   iosbackup_export_bench make DIR MESSAGES CHATS   a plain backup whose sms.db holds that many (prints its path)
//   iosbackup_export_bench large DIR MIB             a plain backup whose sms.db holds one message of MIB MiB
//   iosbackup_export_bench export DIR OUT csv|both   exports the messages, prints files and bytes
//   iosbackup_export_bench open DIR                  opens sms.db through the export's loader and closes it
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "iosbackup/app_database.h"
#include "iosbackup/backup_exporter.h"
#include "iosbackup/discovery.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/backup_fixture.h"

using namespace orvel;
using namespace orvel::iosbackup;
namespace ios = orvel::test::ios;

namespace {

// Runs a whole string of statements and ends the process with status 1 at the first that fails, so
// callers have no result to check and never go on with a half-made database.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error ? error : "sqlite");
        std::exit(1);
    }
}

// A plain backup in DIR/backup whose sms.db (also left at DIR/sms.db) is what `sql` makes.
void makeBackup(const std::string& dir, const std::string& sql) {
    // The steps depend on their order: the old file goes first, because CREATE TABLE would fail on
    // tables from an earlier run, and the database is closed before its bytes are read back for
    // the backup.
    std::filesystem::create_directories(dir);
    const std::string dbPath = dir + "/sms.db";
    std::filesystem::remove(dbPath);
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    // One transaction with journal and syncing off keeps millions of inserts quick; a crash midway
    // may ruin the file, which can simply be made again. COMMIT is appended directly, so `sql` has
    // to end with a semicolon.
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;" + sql + "COMMIT;");
    sqlite3_close(db);
    std::ifstream in(dbPath, std::ios::binary);
    // The whole database is held in memory here, so making a large one needs at least that much
    // RAM.
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ios::buildBackup(dir + "/backup", {{.relativePath = "Library/SMS/sms.db", .content = bytes}});
    std::printf("%s\n", dbPath.c_str());
}

// Passes no password, which fits the plain backups that makeBackup writes.
std::shared_ptr<BackupSession> open(const char* folder) {
    return BackupSession::open(BackupDiscovery::inspect(folder, BackupRootKind::picked), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 5) {
        // Going through a number and back means only an integer can reach the SQL text below; a
        // word such as "abc" becomes 0.
        const std::string messages = std::to_string(std::atol(argv[3]));
        const std::string chats = std::to_string(std::atol(argv[4]));
        // Handles and chats get the same ids from 1 to CHATS, so a message's handle_id also serves
        // as its chat_id in the last join. Messages go round the chats by (i % CHATS) + 1: with 3
        // chats, messages 1, 2, 3, 4 land in chats 2, 3, 1, 2. Dates rise by 1,000,000,000 per
        // message, so date order is ROWID order, and odd rows are marked as sent. The indexes come
        // after the inserts, which is cheaper than updating them row by row.
        makeBackup(
            argv[2],
            "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, attributedBody BLOB, "
            "handle_id INTEGER, date INTEGER, is_from_me INTEGER, service TEXT, item_type INTEGER, group_title "
            "TEXT, associated_message_guid TEXT, associated_message_type INTEGER, associated_message_emoji TEXT);"
            "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
            "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier TEXT, display_name TEXT, style "
            "INTEGER);"
            "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
            "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, "
            "message_id));"
            "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT, transfer_name TEXT);"
            "CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < " +
                chats +
                ") INSERT INTO handle SELECT i, printf('+1555%07d', i) FROM n;"
                "INSERT INTO chat SELECT ROWID, id, NULL, 45 FROM handle;"
                "INSERT INTO chat_handle_join SELECT ROWID, ROWID FROM handle;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < " +
                messages +
                ") INSERT INTO message (ROWID, guid, text, handle_id, date, is_from_me, service, item_type) "
                "SELECT i, printf('G%d', i), printf('Message number %d, with a little more text to read.', i), "
                "(i % " +
                chats +
                ") + 1, 700000000000000000 + i * 1000000000, i % 2, 'iMessage', 0 FROM n;"
                "INSERT INTO chat_message_join SELECT handle_id, ROWID FROM message;"
                "CREATE INDEX message_idx_date ON message(date);"
                "CREATE INDEX message_idx_handle ON message(handle_id);");
        return 0;
    }
    if (mode == "large" && argc == 4) {
        // Each zero byte becomes "00" in hex and then seven characters, so the byte count is the
        // target size over seven. For MIB = 1 that is 149,796 bytes and 1,048,572 characters, four
        // short of 1 MiB because the division rounds down.
        const std::string zeros = std::to_string(std::atol(argv[3]) * 1048576 / 7); // "00" becomes seven characters
        // The large text stands between two short messages, so an export shows whether it carries
        // on after it. Its <, & and > need escaping in HTML. SQLite's default limit of
        // 1,000,000,000 bytes for a string makes a MIB above 953 fail, and exec then ends the
        // process.
        makeBackup(argv[2],
                   "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, attributedBody BLOB, "
                   "handle_id INTEGER, date INTEGER, is_from_me INTEGER, service TEXT, item_type INTEGER);"
                   "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
                   "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier TEXT, display_name TEXT, style "
                   "INTEGER);"
                   "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
                   "INSERT INTO handle VALUES (1, '+15550000001');"
                   "INSERT INTO chat VALUES (1, '+15550000001', NULL, 45);"
                   "INSERT INTO message VALUES (1, 'G1', 'Before', NULL, 1, 700000000000000000, 0, 'iMessage', 0);"
                   "INSERT INTO message VALUES (2, 'G2', replace(hex(zeroblob(" +
                       zeros +
                       ")), '00', 'ab <&> '), NULL, 1, 700000001000000000, 1, 'iMessage', 0);"
                       "INSERT INTO message VALUES (3, 'G3', 'After', NULL, 1, 700000002000000000, 0, 'iMessage', 0);"
                       "INSERT INTO chat_message_join SELECT 1, ROWID FROM message;");
        return 0;
    }
    if (mode == "export" && argc == 5) {
        auto session = open(argv[2]);
        // Any word other than csv selects both formats. The fixed UTC zone keeps the written times
        // independent of the machine's own zone.
        ExportOptions options{.kinds = {ExportKind::messages},
                              .messagesFormat =
                                  std::string(argv[4]) == "csv" ? MessagesFormat::csv : MessagesFormat::both,
                              .timeZone = "UTC",
                              .now = std::chrono::system_clock::now()};
        const auto summary = BackupExporter::exportBackup(*session, argv[3], options, ExportCancellation(), nullptr);
        std::printf("%lld files, %lld bytes\n", static_cast<long long>(summary.filesWritten),
                    static_cast<long long>(summary.bytesWritten));
        // One kind is asked for, so the first item holds its outcome; a summary without items
        // counts as a failure too.
        return summary.items.empty() || summary.items[0].error ? 1 : 0;
    }
    if (mode == "open" && argc == 3) {
        auto session = open(argv[2]);
        auto db = AppDatabase::load(*session, "HomeDomain", "Library/SMS/sms.db");
        // Counting makes SQLite read the loaded database, not just open it. A query that yields no
        // value prints -1.
        std::printf("%lld messages\n", static_cast<long long>(db->scalar("SELECT count(*) FROM message").value_or(-1)));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: iosbackup_export_bench make DIR MESSAGES CHATS | export DIR OUT csv|both | open DIR\n");
    return 2;
}
