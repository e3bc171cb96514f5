#pragma once
// App databases of a device backup for the export tests: SQLite files built
// from SQL, note bodies (gzip + protocol buffers), message bodies
// (typedstream), and one backup holding a bit of every kind.
#include <cstdint>
#include <string>
#include <vector>

#include "iosbackup_fixture/backup_fixture.h"

namespace orvel::test::ios {

// The bytes of a database made by running `sql` in a fresh file in `scratch`.
std::string databaseBytes(const std::string& scratch, const std::string& sql);
// A database in WAL mode whose log still holds what `walSql` wrote: the main
// file and the log as a writer left them (the writer is still open while they are copied).
struct WalPair {
    std::string database;
    std::string log;
};
WalPair walDatabase(const std::string& scratch, const std::string& sql, const std::string& walSql);

// SQL text literal of any bytes: X'…'.
std::string blobLiteral(const std::string& bytes);
// A gzip member holding a note: field 2 { field 3 { field 2 = text } }.
std::string noteBody(const std::string& text);
std::string gzip(const std::string& raw);
std::string protobufField(uint64_t field, const std::string& bytes);
// An archived attributed string holding `text`.
std::string typedStream(const std::string& text);

// The schema and rows of each app database in the full fixture.
std::string smsSql();
std::string notesSql();
std::string legacyNotesSql();
std::string addressBookSql();
std::string addressBookImagesSql();
std::string calendarSql();
std::string callHistorySql();

// Files of a backup holding all five kinds (the sms.db given as is).
std::vector<FixtureFile> fullExportBackup(const std::string& scratch);

} // namespace orvel::test::ios
