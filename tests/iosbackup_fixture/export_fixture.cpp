/*
 * Turns SQL scripts into database bytes by running them in SQLite and reading the finished files
 * back. The functions whose names end in Sql only compose text; databaseBytes and walDatabase do
 * the file work in a scratch folder. Binary column values are built first, by gzip, protobufField
 * and typedStream, and enter a script as hex through blobLiteral. fullExportBackup runs seven of
 * the scripts and returns the results as the file list that buildBackup takes. A failed open,
 * script or compression throws std::runtime_error.
 */
#include "iosbackup_fixture/export_fixture.h"

#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvel::test::ios {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("export fixture: " + what);
}

// Runs all the statements of `sql` in order and stops at the first that fails. The message is
// copied before sqlite3_free because SQLite owns that buffer, and freed before fail throws.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "sqlite";
        sqlite3_free(error);
        // The cut at 200 characters keeps the exception readable: the script with the contact
        // images alone has over two million hex digits.
        fail(text + " in " + sql.substr(0, 200));
    }
}

// Binary mode keeps the bytes exact. A path that can't be opened gives an empty string, not an
// error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The counter is shared by all callers for the life of the process, whatever the scratch folder,
// so names don't repeat within a run: db1.sqlite, then db2.sqlite.
std::string freshPath(const std::string& scratch) {
    static int counter = 0;
    std::filesystem::create_directories(scratch);
    return scratch + "/db" + std::to_string(++counter) + ".sqlite";
}

// Writes seven bits per byte, lowest group first, with the high bit set on each byte but the last.
// 300 becomes AC 02: the low group 0x2C gets the high bit, then 2 is left. The loop tests at its
// end so that 0 still gives one zero byte.
std::string varint(uint64_t value) {
    std::string out;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out += char(byte);
    } while (value);
    return out;
}

} // namespace

// The connection is closed before the file is read, so SQLite has finished with it by then.
std::string databaseBytes(const std::string& scratch, const std::string& sql) {
    const std::string path = freshPath(scratch);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("open");
    exec(db, sql);
    sqlite3_close(db);
    return slurp(path);
}

WalPair walDatabase(const std::string& scratch, const std::string& sql, const std::string& walSql) {
    const std::string path = freshPath(scratch);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("open");
    // With automatic checkpoints off, no commit moves log pages into the main file by itself, so
    // the explicit checkpoint below alone decides what lies where.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    exec(db, sql);
    // Moves the schema and the rows of `sql` into the main file and empties the log. What `walSql`
    // writes next is then found in the log only.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    exec(db, walSql);
    // Both files must be read before sqlite3_close: closing the last connection checkpoints the
    // log into the main file and deletes it.
    WalPair pair{slurp(path), slurp(path + "-wal")};
    sqlite3_close(db);
    return pair;
}

std::string blobLiteral(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "X'";
    // The unsigned type matters: a byte such as 0xFF held in a signed char would make `c >> 4` a
    // negative index. An empty input gives X'', a blob of zero length.
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "'";
}

std::string gzip(const std::string& raw) {
    z_stream stream{};
    // Adding 16 to the window size of 15 bits asks zlib for a gzip header and trailer in place of
    // its own wrapper.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
    // The buffer takes the worst case plus 64 spare bytes, so one deflate call with Z_FINISH can
    // complete. The string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, uLong(raw.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The 2 in the low three bits of the tag means length-delimited, so field 2 starts with byte 0x12
// and field 3 with 0x1A. The length counts bytes, not characters.
std::string protobufField(uint64_t field, const std::string& bytes) {
    return varint(field << 3 | 2) + varint(bytes.size()) + bytes;
}

// The explicit length 2 is needed for the first prefix, whose zero byte would otherwise end the
// string. Traced for "Hello": the innermost field is 12 05 and the text (7 bytes), around it 1A 07
// (9 bytes), then 08 01 in front makes 11, so the outer field opens with 12 0B.
std::string noteBody(const std::string& text) {
    // A version varint before the document, as the device writes.
    return gzip(std::string("\x08\x00", 2) +
                protobufField(2, std::string("\x08\x01", 2) + protobufField(3, protobufField(2, text))));
}

// Class names carry their length in the byte before them, such as 0x12 for the 18 letters of
// NSAttributedString. The piece with NSObject contains zero bytes, hence its explicit length of
// 18; change both together.
std::string typedStream(const std::string& text) {
    std::string out = "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84";
    out += "\x12NSAttributedString";
    out += std::string("\x00\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84", 18);
    out += "\x08NSString\x01\x94\x84\x01+";
    if (text.size() < 0x80) {
        out += char(text.size());
    } else {
        // From 128 bytes on, the length is 0x81 and two bytes, low one first: 300 gives 81 2C 01.
        // Two bytes hold at most 65,535, so longer text doesn't fit this form.
        out += '\x81';
        out += char(text.size() & 0xFF);
        out += char(text.size() >> 8);
    }
    return out + text + "\x86\x84\x02iI\x01\x05\x92\x84\x84\x84";
}

// Each message is a different case: plain text, a type 2000 row pointing at G1, text held only in
// attributedBody, a lone U+FFFC with an attachment, nothing at all, a group title change, and text
// that looks like a formula and markup. Chat 3 has no messages. `ns` is glued to the digits before
// it, so message 1 is dated 705058200000000000; the other scripts use the same second without the
// zeros.
std::string smsSql() {
    const std::string ns = "000000000"; // dates in nanoseconds
    return "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, attributedBody BLOB, handle_id "
           "INTEGER, date INTEGER, is_from_me INTEGER, service TEXT, item_type INTEGER, group_title TEXT, "
           "associated_message_guid TEXT, associated_message_type INTEGER);"
           "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
           "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier TEXT, display_name TEXT, style INTEGER);"
           "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
           "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
           "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT, transfer_name TEXT);"
           "CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER);"
           "CREATE INDEX chat_message_idx ON chat_message_join(chat_id, message_id);"
           "INSERT INTO handle VALUES (1, '+15551234'), (2, 'bo@example.com');"
           "INSERT INTO chat VALUES (1, '+15551234', NULL, 45), (2, 'chat99', 'Trip <planning>', 43), "
           "(3, 'empty', NULL, 45);"
           "INSERT INTO chat_handle_join VALUES (1, 1), (2, 1), (2, 2);"
           "INSERT INTO message VALUES "
           "(1, 'G1', 'See you at 5', NULL, 1, 705058200" +
           ns +
           ", 0, 'iMessage', 0, NULL, NULL, 0),"
           "(2, 'G2', NULL, NULL, 0, 705058260" +
           ns +
           ", 1, 'iMessage', 0, NULL, 'p:0/G1', 2000),"
           "(3, 'G3', '', " +
           blobLiteral(typedStream("From the body & more")) + ", 1, 705058320" + ns +
           ", 0, 'SMS', 0, NULL, NULL, 0),"
           "(4, 'G4', '\xEF\xBF\xBC ', NULL, 1, 705058380" +
           ns +
           ", 0, 'iMessage', 0, NULL, NULL, 0),"
           "(5, 'G5', '', NULL, 1, 705058440" +
           ns +
           ", 0, 'iMessage', 0, NULL, NULL, 0),"
           "(6, 'G6', NULL, NULL, 2, 705110400" +
           ns +
           ", 0, 'iMessage', 2, 'Trip', NULL, 0),"
           "(7, 'G7', '=1+1 <script>', NULL, 2, 705110460" +
           ns +
           ", 0, 'iMessage', 0, NULL, NULL, 0);"
           "INSERT INTO chat_message_join VALUES (1,1),(1,2),(1,3),(1,4),(1,5),(2,6),(2,7);"
           "INSERT INTO attachment VALUES (1, '~/Library/SMS/Attachments/ab/IMG_0001.HEIC', NULL);"
           "INSERT INTO message_attachment_join VALUES (4, 1);";
}

// Folders and notes share one table: row 10 has only ZTITLE2 and is what ZFOLDER points to. Notes
// 2 and 3 have readable bodies despite their protected and deleted flags, so their text in a
// result shows that a flag was ignored. Note 4 has a body that isn't gzip and its creation date in
// the other column; note 5 has a blank title and no dates.
std::string notesSql() {
    return "CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZDATA BLOB, ZNOTE INTEGER);"
           "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZTITLE1 TEXT, ZTITLE2 TEXT, ZFOLDER "
           "INTEGER, ZCREATIONDATE3 REAL, ZCREATIONDATE1 REAL, ZMODIFICATIONDATE1 REAL, ZISPASSWORDPROTECTED "
           "INTEGER, ZMARKEDFORDELETION INTEGER);"
           "INSERT INTO ZICCLOUDSYNCINGOBJECT VALUES "
           "(10, NULL, 'Recipes', NULL, NULL, NULL, NULL, 0, 0),"
           "(1, 'Pancakes', NULL, 10, 705058200, NULL, 705110400, 0, 0),"
           "(2, 'Secret', NULL, 10, 705058200, NULL, NULL, 1, 0),"
           "(3, 'Gone', NULL, 10, 705058200, NULL, NULL, 0, 1),"
           "(4, 'Broken', NULL, NULL, NULL, 705058200, NULL, 0, 0),"
           "(5, '  ', NULL, NULL, NULL, NULL, NULL, 0, 0);"
           "INSERT INTO ZICNOTEDATA VALUES "
           "(1, " +
           blobLiteral(noteBody("Flour *and* eggs\n\nMix\xEF\xBF\xBC")) +
           ", 1),"
           "(2, " +
           blobLiteral(noteBody("top secret")) +
           ", 2),"
           "(3, " +
           blobLiteral(noteBody("deleted")) +
           ", 3),"
           "(4, X'0102', 4),"
           "(5, " +
           blobLiteral(noteBody("Hello")) + ", 5);";
}

// The body has a tag inside a word and a doubly escaped sign: decoding `&amp;lt;` once gives
// `&lt;`, and a second pass would wrongly give `<`.
std::string legacyNotesSql() {
    return "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZBODY INTEGER, ZTITLE TEXT, ZCREATIONDATE REAL, "
           "ZMODIFICATIONDATE REAL);"
           "CREATE TABLE ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, ZCONTENT TEXT);"
           "INSERT INTO ZNOTEBODY VALUES (1, '<div>Line1</div><div>Li<b>ne</b>2<br>x &amp;lt; y</div>');"
           "INSERT INTO ZNOTE VALUES (1, 1, 'Old', 405058200, 405058200);";
}

// Person 2 has a number but no name, and person 3 has nothing. The address has a NULL value of its
// own; its parts are the entries with parent_id 3, which is the UID of that value and not person
// 3. The street holds a real line break, and the birthday is a negative number stored as text.
std::string addressBookSql() {
    return "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT, Prefix TEXT, Suffix "
           "TEXT, Nickname TEXT, Organization TEXT, Department TEXT, JobTitle TEXT, Note TEXT, Birthday TEXT);"
           "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier "
           "INTEGER, label INTEGER, value TEXT);"
           "CREATE TABLE ABMultiValueLabel (ROWID INTEGER PRIMARY KEY, value TEXT);"
           "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT);"
           "CREATE TABLE ABMultiValueEntryKey (ROWID INTEGER PRIMARY KEY, value TEXT);"
           "INSERT INTO ABPerson VALUES "
           "(1, ' Ada ', 'Lovelace', NULL, NULL, NULL, NULL, 'Engines', NULL, NULL, 'a;b,c\\d', '-1130716800'),"
           "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
           "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
           "INSERT INTO ABMultiValueLabel VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Work>!$_'), (3, '_$!<Home>!$_');"
           "INSERT INTO ABMultiValue VALUES "
           "(1, 1, 3, 0, 1, '+1 555 1234'),"
           "(2, 1, 4, 0, 2, 'ada@example.com'),"
           "(3, 1, 5, 0, 3, NULL),"
           "(4, 2, 3, 0, NULL, '+44 20 7946 0000');"
           "INSERT INTO ABMultiValueEntryKey VALUES (1, 'Street'), (2, 'City'), (3, 'CountryCode');"
           "INSERT INTO ABMultiValueEntry VALUES (3, 1, '1 Main St\nFlat 2'), (3, 2, 'Springfield'), (3, 3, 'us');";
}

// The full-size image is one byte over 1 MiB and, like the thumbnail, has only a genuine
// signature: FF D8 for JPEG, eight bytes for PNG. Neither decodes as a picture.
std::string addressBookImagesSql() {
    std::string big(1'048'577, 'j');
    big[0] = char(0xFF);
    big[1] = char(0xD8);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "thumb";
    return "CREATE TABLE ABFullSizeImage (record_id INTEGER, data BLOB);"
           "CREATE TABLE ABThumbnailImage (record_id INTEGER, data BLOB);"
           "INSERT INTO ABFullSizeImage VALUES (1, " +
           blobLiteral(big) +
           ");"
           "INSERT INTO ABThumbnailImage VALUES (1, " +
           blobLiteral(png) + ");";
}

// Event 1 lasts 3,600 seconds and has a line break in its link. Events 1 and 2 keep their
// identifier in different columns and event 3 has none. Event 3 also lacks a title and an end, and
// event 4 starts at 0.
std::string calendarSql() {
    return "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY, summary TEXT, description TEXT, start_date REAL, "
           "end_date REAL, all_day INTEGER, url TEXT, UUID TEXT, unique_identifier TEXT, has_recurrences INTEGER, "
           "calendar_id INTEGER, location_id INTEGER);"
           "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY, title TEXT);"
           "CREATE TABLE Location (ROWID INTEGER PRIMARY KEY, title TEXT);"
           "INSERT INTO Calendar VALUES (1, 'Home'), (2, ' Work ');"
           "INSERT INTO Location VALUES (1, 'Café; Main St, 1');"
           "INSERT INTO CalendarItem VALUES "
           "(1, 'Dentist', 'Bring card', 705058200, 705061800, 0, 'HTTPS://example.com/a\nb', 'U-1', NULL, 0, 1, 1),"
           "(2, 'Holiday', NULL, 705110400, 705326400, 1, 'ftp://x', NULL, 'uid-2', 1, 2, NULL),"
           "(3, NULL, '', 705110400, NULL, 1, NULL, NULL, NULL, 0, 2, NULL),"
           "(4, 'Too early', NULL, 0, NULL, 0, NULL, NULL, NULL, 0, 1, NULL);";
}

// Durations 2.5 and 2.4999 lie on either side of a rounding step, to 3 and 2 when halves go up.
// Row 2 is negative, and 9e999 is too large for a REAL, so SQLite stores infinity. Row 4 also has
// no date and a ZORIGINATED of 2, neither 0 nor 1.
std::string callHistorySql() {
    return "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZDATE REAL, ZDURATION REAL, ZADDRESS TEXT, ZNAME "
           "TEXT, ZORIGINATED INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, ZSERVICE_PROVIDER TEXT, ZLOCATION TEXT);"
           "INSERT INTO ZCALLRECORD VALUES "
           "(1, 705058200, 2.5, '+15551234', 'Ada', 1, 0, 1, 'com.apple.Telephony', 'Springfield'),"
           "(2, 705058300, -2.5, '+15551234', NULL, 0, 0, 8, NULL, NULL),"
           "(3, 705058400, 2.4999, 'bo@example.com', NULL, 0, NULL, 16, NULL, NULL),"
           "(4, NULL, 9e999, '@evil', NULL, 2, NULL, 2, NULL, NULL);";
}

// Entries that name no domain get HomeDomain from FixtureFile; only the newer notes store sets its
// own. Each call builds all seven databases anew, under new names in `scratch`.
std::vector<FixtureFile> fullExportBackup(const std::string& scratch) {
    return {
        {.relativePath = "Library/SMS/sms.db", .content = databaseBytes(scratch, smsSql())},
        {.domain = "AppDomainGroup-group.com.apple.notes",
         .relativePath = "NoteStore.sqlite",
         .content = databaseBytes(scratch, notesSql())},
        {.relativePath = "Library/Notes/notes.sqlite", .content = databaseBytes(scratch, legacyNotesSql())},
        {.relativePath = "Library/AddressBook/AddressBook.sqlitedb",
         .content = databaseBytes(scratch, addressBookSql())},
        {.relativePath = "Library/AddressBook/AddressBookImages.sqlitedb",
         .content = databaseBytes(scratch, addressBookImagesSql())},
        {.relativePath = "Library/Calendar/Calendar.sqlitedb", .content = databaseBytes(scratch, calendarSql())},
        {.relativePath = "Library/CallHistoryDB/CallHistory.storedata",
         .content = databaseBytes(scratch, callHistorySql())},
    };
}

} // namespace orvel::test::ios
