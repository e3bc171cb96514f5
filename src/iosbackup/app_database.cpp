/*
 * Opens SQLite databases stored in an iOS backup and runs queries on them that can be cancelled
 * and have a work limit. AppDatabase::load() picks one of two ways in: a database without log data
 * is read in place through the backup session, while one with a filled "-wal" file is copied with
 * its log into a private temporary folder. Both ways check the SQLite header, harden the
 * connection and end in a SQLiteDB that owns the handle. Its query() passes each row as an SQLRow,
 * whose getters return none for a missing column or a type they do not convert.
 */
#include "iosbackup/app_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "iosbackup/content_database.h"
#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "iosbackup/outside_io.h"
#include "iosbackup/session.h"
#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace orvel::iosbackup {

namespace {

[[noreturn]] void formatError(const std::string& sentence) {
    throw IOSBackupError::formatError(sentence);
}

// Finalizes the statement on every way out of query(), including a throw from the row function.
// Finalizing a null statement does nothing, so a failed prepare needs no special case.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The whole file in one SQLite buffer of its recorded size.
DatabaseBytes readAll(const BackupSession& session, const ManifestEntry& entry, const platform::CancelFlag& cancel) {
    FileContent content = session.open(entry);
    struct Closer {
        // Declared after content, so it is destroyed first and closes the file on each return or
        // throw below.
        FileContent& c;
        ~Closer() { c.close(); }
    } closer{content};
    const int64_t size = content.size();
    if (size > AppDatabase::maxBytes) formatError("A database in the backup is too large to open.");
    DatabaseBytes bytes = DatabaseBytes::allocate(size_t(size));
    if (!bytes.data)
        throw IOSBackupError::io("Out of memory opening " + platform::lastComponent(entry.relativePath) + ".");
    int64_t done = 0;
    // A read may return less than was asked for, so the position moves by what arrived. With a
    // piece size of 4 and a file of 10 bytes, full reads would fetch 4, 4 and 2. Cancelling is
    // noticed between pieces.
    while (done < size) {
        if (cancel.isCancelled()) throw ExportCancelled();
        const int64_t got =
            content.readInto(done, bytes.data.get() + done, std::min(AppDatabase::pieceBytes, size - done));
        if (got == 0) formatError("File ended before its recorded size.");
        done += got;
    }
    return bytes;
}

void removeQuietly(const std::string& folder) {
    try {
        platform::removeTree(folder);
    } catch (...) {}
}

bool hasSQLiteHeader(const DatabaseBytes& bytes) {
    // A SQLite file starts with a 100-byte header, so anything shorter cannot be a database.
    return bytes.size >= 100 && startsWithSQLiteHeader(bytes.data.get(), bytes.size);
}

} // namespace

// ---- SQLiteDB ----

SQLiteDB::SQLiteDB(sqlite3* handle, std::function<void()> cleanup, platform::CancelFlag cancel)
    : handle_(handle), cleanup_(std::move(cleanup)), cancel_(std::move(cancel)) {
    // Replaces the reader's budget with one that also hears Stop: a crafted
    // view can otherwise keep a single statement busy for a long time.
    sqlite3_progress_handler(handle_, kWorkCheckSteps, &SQLiteDB::onProgress, this);
}

// SQLite calls this about once per kWorkCheckSteps virtual machine instructions. A result of 1
// makes the running sqlite3_step() return SQLITE_INTERRUPT. With a budget of 3, the fourth call
// would be the one that stops the statement.
int SQLiteDB::onProgress(void* self) {
    auto* db = static_cast<SQLiteDB*>(self);
    return db->cancel_.isCancelled() || ++db->calls_ > kWorkBudget ? 1 : 0;
}

// Call it while no query is running: sqlite3_close() refuses a connection that still has an
// unfinalized statement. The handle goes first because the cleanup may delete the folder its file
// lies in. A second call finds both members cleared and does nothing.
void SQLiteDB::close() {
    if (handle_) {
        sqlite3_close(handle_);
        handle_ = nullptr;
    }
    if (cleanup_) {
        // Moved out and cleared before it runs, so it cannot run twice. The explicit null is
        // needed because a moved-from std::function has an unspecified value.
        auto cleanup = std::move(cleanup_);
        cleanup_ = nullptr;
        cleanup();
    }
}

void SQLiteDB::query(const std::string& sql, const std::vector<int64_t>& ints, const std::vector<std::string>& texts,
                     const RowFn& row) {
    if (!handle_) throw IOSBackupError::io("The database is closed.");
    // The work budget counts per query, not over the life of the connection.
    calls_ = 0;
    if (cancel_.isCancelled()) throw ExportCancelled();
    Statement s;
    // Preparing empty SQL or a lone comment succeeds but yields no statement, hence the second
    // test.
    if (sqlite3_prepare_v2(handle_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt)
        formatError("A database query was not understood (the database layout may differ).");
    // Integers are bound before texts whatever the SQL looks like, so its integer placeholders
    // must come first. For "a = ? AND b = ?" with {7} and {"x"}, parameter 1 is 7 and parameter 2
    // is "x".
    int parameter = 1;
    for (int64_t value : ints) sqlite3_bind_int64(s.stmt, parameter++, value);
    for (const auto& value : texts)
        sqlite3_bind_text64(s.stmt, parameter++, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // When two result columns share a name, the later one wins; give them different names with AS
    // to reach both by name.
    std::map<std::string, int> columns;
    for (int i = 0, n = sqlite3_column_count(s.stmt); i < n; ++i)
        if (const char* name = sqlite3_column_name(s.stmt, i)) columns[name] = i;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) row(SQLRow(s.stmt, columns));
    if (rc == SQLITE_DONE) return;
    // An exhausted work budget also ends in SQLITE_INTERRUPT; without a cancel it falls through to
    // the format error below.
    if (rc == SQLITE_INTERRUPT && cancel_.isCancelled()) throw ExportCancelled();
    formatError("The database is damaged.");
}

// Views count as tables here. The name is compared with case, although SQL itself ignores case in
// table names.
bool SQLiteDB::hasTable(const std::string& name) {
    bool found = false;
    try {
        query("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?", {}, {name},
              [&](const SQLRow&) { found = true; });
    } catch (const std::exception&) {
        return false;
    }
    return found;
}

// Meant for queries with one row, such as a COUNT(*): each further row overwrites the value, so
// the last one stays. No row, a NULL or a text value gives none, as does a failed query.
std::optional<int64_t> SQLiteDB::scalar(const std::string& sql) {
    std::optional<int64_t> value;
    try {
        query(sql, [&](const SQLRow& r) { value = r.integer(0); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return value;
}

std::set<std::string> SQLiteDB::columns(const std::string& table) {
    static const platform::Regex plain = platform::Regex::compile("^[A-Za-z_][A-Za-z0-9_]*$");
    std::set<std::string> names;
    if (!plain.contains(table)) return names;
    try {
        query("PRAGMA table_info(" + table + ")", [&](const SQLRow& r) { names.insert(r.text(1).value_or("")); });
    } catch (const std::exception&) {}
    return names;
}

// Builds a SELECT list that works on differing layouts. With id and title available, id and body
// wanted and the prefix "m.", it gives "m.id AS id, NULL AS body", so a row answers to each wanted
// name and an absent column reads as none. Names and prefix enter the SQL unquoted and must be the
// caller's own fixed words.
std::string SQLiteDB::pick(const std::set<std::string>& available, const std::vector<std::string>& wanted,
                           const std::string& prefix) {
    std::string out;
    for (const auto& w : wanted) {
        if (!out.empty()) out += ", ";
        out += available.count(w) ? prefix + w + " AS " + w : "NULL AS " + w;
    }
    return out;
}

// ---- SQLRow ----

std::optional<int> SQLRow::index(const std::string& name) const {
    auto it = columns_.find(name);
    if (it == columns_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SQLRow::text(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt_, i));
    case SQLITE_FLOAT: {
        // Shortest text that reads back the same, never the C locale's comma.
        const double v = sqlite3_column_double(stmt_, i);
        std::string out = fmt::format("{}", v);
        // The search also finds the "e" of 1e+20 and the "n" of inf and nan, which must not get a
        // suffix.
        if (out.find_first_of(".eEn") == std::string::npos) out += ".0"; // 2.0, not 2
        return out;
    }
    case SQLITE_TEXT: {
        // The text is fetched before its length because fetching may convert it to UTF-8, and the
        // byte count has to describe that form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return platform::Text::sanitizeUtf8(std::string_view(p ? p : "", size_t(sqlite3_column_bytes(stmt_, i))));
    }
    case SQLITE_BLOB: {
        // SQLite returns a null pointer for a blob of length zero, which becomes an empty string
        // here and not none.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        const int n = sqlite3_column_bytes(stmt_, i);
        return platform::Text::sanitizeUtf8(std::string_view(p ? p : "", p ? size_t(n) : 0));
    }
    default: return std::nullopt;
    }
}

std::optional<int64_t> SQLRow::integer(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt_, i);
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(stmt_, i);
        // Converting a double outside the int64_t range is undefined. The range ends near 9.22e18,
        // so 9e18 is a round limit just inside it.
        if (!std::isfinite(v) || std::fabs(v) >= 9e18) return std::nullopt;
        // Drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
        return int64_t(std::trunc(v));
    }
    default: return std::nullopt;
    }
}

std::optional<std::string> SQLRow::text(const std::string& name) const {
    auto i = index(name);
    return i ? text(*i) : std::nullopt;
}

std::optional<int64_t> SQLRow::integer(const std::string& name) const {
    auto i = index(name);
    return i ? integer(*i) : std::nullopt;
}

// Unlike integer(), this also parses numbers stored as text.
std::optional<double> SQLRow::real(const std::string& name) const {
    auto i = index(name);
    if (!i) return std::nullopt;
    switch (sqlite3_column_type(stmt_, *i)) {
    case SQLITE_INTEGER: return double(sqlite3_column_int64(stmt_, *i));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, *i);
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *i));
        if (!p) return std::nullopt;
        std::string_view text(p, size_t(sqlite3_column_bytes(stmt_, *i)));
        // Locale-free; surrounding blanks are allowed, anything else after the number is not.
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        // std::from_chars does not accept a leading plus sign. " +1.5 " is trimmed to "+1.5" and
        // then read as 1.5.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must use up the whole text: "1,5" stops at the comma and gives none. So does
        // a value too large for a double, such as "1e999".
        if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
        return value;
    }
    default: return std::nullopt;
    }
}

// Copies the bytes, so the result may outlive the row, unlike the view it is made from.
std::optional<std::string> SQLRow::blob(const std::string& name) const {
    auto view = blobView(name);
    return view ? std::optional<std::string>(*view) : std::nullopt;
}

// The view points into SQLite's own memory and ends with the next step of the statement, so copy
// whatever must last beyond the row function. The bytes are not sanitized as in text(), and
// numbers give none.
std::optional<std::string_view> SQLRow::rawText(const std::string& name) const {
    auto i = index(name);
    if (!i) return std::nullopt;
    if (sqlite3_column_type(stmt_, *i) == SQLITE_BLOB) return blobView(name);
    if (sqlite3_column_type(stmt_, *i) != SQLITE_TEXT) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *i));
    return std::string_view(p ? p : "", p ? size_t(sqlite3_column_bytes(stmt_, *i)) : 0);
}

std::optional<std::string_view> SQLRow::blobView(const std::string& name) const {
    auto i = index(name);
    if (!i || sqlite3_column_type(stmt_, *i) != SQLITE_BLOB) return std::nullopt;
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, *i));
    const int n = sqlite3_column_bytes(stmt_, *i);
    return std::string_view(p ? p : "", p ? size_t(n) : 0);
}

// ---- AppDatabase ----

namespace AppDatabase {

namespace {

// A database whose log holds data: both go to a private copy SQLite can
// apply the log to, removed when the database closes.
std::unique_ptr<SQLiteDB> loadWithLog(const BackupSession& session, const ManifestEntry& entry,
                                      const ManifestEntry& wal, const std::string& name,
                                      const platform::CancelFlag& cancel) {
    DatabaseBytes bytes = readAll(session, entry, cancel);
    // Checked before the log is read, so a file that is no database costs no second read.
    if (!hasSQLiteHeader(bytes)) formatError(name + " is not a SQLite database.");
    DatabaseBytes log = readAll(session, wal, cancel);
    // The prefix is how removeStaleTemporaryFolders() recognises a folder left behind by a run
    // that ended early.
    const std::string folder = temporaryRoot() + "/" + temporaryPrefix + platform::newUUID();
    if (::mkdir(folder.c_str(), 0700) != 0) throw platform::SystemError(errno, folder);
    const std::string copy = folder + "/db.sqlite";
    try {
        detail::writeNewPrivateFile(copy, bytes.data.get(), bytes.size);
        // SQLite looks for the log under the database's own path plus "-wal", so the two names
        // must stay paired.
        detail::writeNewPrivateFile(copy + "-wal", log.data.get(), log.size);
    } catch (...) {
        removeQuietly(folder);
        throw;
    }
    // Frees both buffers before SQLite opens the copy, as each may be as large as maxBytes.
    bytes = {};
    log = {};
    sqlite3* db = nullptr;
    // Opened for writing because SQLite has to work on the log beside the copy; query_only then
    // stops statements from changing the data.
    const int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK || !db || !hardenUntrustedDatabase(db, true) ||
        sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2() can return a handle even when it fails, and that handle must be closed
        // too, before its folder is removed.
        if (db) sqlite3_close(db);
        removeQuietly(folder);
        formatError(name + " could not be opened.");
    }
    return std::make_unique<SQLiteDB>(
        db, [folder] { removeQuietly(folder); }, cancel);
}

} // namespace

std::string temporaryRoot() {
    return detail::temporaryRoot();
}

// Run it while no database loaded with its log is open, since a folder in use matches these tests
// as well.
void removeStaleTemporaryFolders() {
    const std::string root = temporaryRoot();
    for (const auto& name : platform::folderNames(root)) {
        if (name.rfind(temporaryPrefix, 0) != 0) continue;
        const std::string path = root + "/" + name;
        auto st = platform::lstatPath(path);
        // lstat does not follow links, so a link with a matching name is skipped, as is a folder
        // of another user.
        if (!st || !S_ISDIR(st->st_mode) || st->st_uid != ::getuid()) continue;
        removeQuietly(path);
    }
}

std::unique_ptr<SQLiteDB> load(const BackupSession& session, const std::string& domain, const std::string& path,
                               platform::CancelFlag cancel) {
    const auto entry = session.entry(domain, path);
    // A null result means the backup has no such file; a file that is there but cannot be used
    // throws instead.
    if (!entry || !entry->isFile()) return nullptr;
    const std::string name = platform::lastComponent(path);
    const auto wal = session.entry(domain, path + "-wal");
    // An empty log has nothing to apply, so such a database is read in place like one without a
    // log.
    if (wal && wal->isFile() && wal->size > 0) return loadWithLog(session, *entry, *wal, name, cancel);

    // Read where it lies, page by page as SQLite asks: the database is never
    // held whole in memory, and a stop is heard between statements' steps.
    FileContent content = session.open(*entry);
    if (content.size() > maxBytes) formatError("A database in the backup is too large to open.");
    const Bytes head = content.read(0, 100);
    if (head.size() < 100 || !startsWithSQLiteHeader(head.data(), head.size()))
        formatError(name + " is not a SQLite database.");
    // Takes over content, so the size and header checks have to come before it.
    sqlite3* db = openContentDatabase(std::move(content));
    if (!db) formatError(name + " could not be opened.");
    if (!hardenUntrustedDatabase(db, true)) {
        sqlite3_close(db);
        formatError(name + " could not be opened.");
    }
    // No cleanup is passed because this way in creates no temporary folder.
    return std::make_unique<SQLiteDB>(db, nullptr, cancel);
}

} // namespace AppDatabase

} // namespace orvel::iosbackup
