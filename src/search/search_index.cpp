#include "search/search_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/catalog.h"
#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/store_io.h"
#include "platform/text.h"

namespace orvel::search {

struct SearchIndex::Arg {
    std::variant<std::nullptr_t, int64_t, double, std::string> value;
    Arg(int64_t v) : value(v) {}
    Arg(int v) : value(int64_t(v)) {}
    Arg(double v) : value(v) {}
    Arg(std::string v) : value(std::move(v)) {}
    Arg(const char* v) : value(std::string(v)) {}
    Arg(std::nullptr_t) : value(nullptr) {}
};

struct SearchIndex::Connection {
    sqlite3* db = nullptr;
    std::recursive_mutex lock;
    // Prepared once and kept, keyed by their text.
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    int64_t prepares = 0;

    void close() {
        for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
        statements.clear();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }
    ~Connection() { close(); }
};

namespace {

// Freed pages are zeroed: a removed file's text must not stay readable in the file.
constexpr const char* kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA secure_delete=ON;";
// Enough statement texts for every filter a search combines; past it they are not kept.
constexpr size_t kKeptStatements = 64;
// How many virtual machine steps run between two looks at a search's cancel flag.
constexpr int kCancelCheckSteps = 16;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS files(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime REAL NOT NULL,
  indexedAt REAL NOT NULL,
  contentHash TEXT NOT NULL,
  hasText INTEGER NOT NULL DEFAULT 0,
  ocrDone INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS files_kind ON files(kind);
CREATE INDEX IF NOT EXISTS files_ext ON files(ext);
CREATE INDEX IF NOT EXISTS files_mtime ON files(mtime);
CREATE INDEX IF NOT EXISTS files_size ON files(size);
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(name, folder, body, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

double secondsOf(TimePoint t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

TimePoint timeOf(double seconds) {
    // Far outside what a file time holds: clamp rather than overflow the clock.
    const double bounded = std::clamp(seconds, -9.0e9, 9.0e9);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(bounded)));
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text) return {};
    return std::string(text, size_t(sqlite3_column_bytes(statement, column)));
}

// The markers are the highlight's own; stored text never carries them.
std::string withoutMarkers(std::string text) {
    std::replace(text.begin(), text.end(), HighlightedText::start, ' ');
    std::replace(text.begin(), text.end(), HighlightedText::end, ' ');
    return text;
}

// window_snippet(fts, column, start, end, ellipsis, tokens): up to `tokens`
// tokens of the column starting a little before its first match, matched
// tokens between the markers, the ellipsis where text was left out. Unlike
// the built-in snippet, which weighs every window of the column, it reads the
// column only up to the end of that window: a body holding thousands of
// matches costs what one holding a single match does.
struct WindowToken {
    int start = 0;
    int end = 0;
};

struct WindowWalk {
    int first = 0; // token index the window starts at
    int last = 0;  // one past its last token
    int seen = 0;
    bool moreAfter = false;
    std::vector<WindowToken> tokens;
};

int collectWindowToken(void* context, int flags, const char*, int, int start, int end) {
    auto& walk = *static_cast<WindowWalk*>(context);
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    const int at = walk.seen++;
    if (at >= walk.last) {
        walk.moreAfter = true;
        return SQLITE_DONE; // the rest of the column is not read
    }
    if (at >= walk.first) walk.tokens.push_back({start, end});
    return SQLITE_OK;
}

void windowSnippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* out, int count,
                   sqlite3_value** values) {
    if (count != 5) return sqlite3_result_error(out, "window_snippet takes five arguments", -1);
    const int column = sqlite3_value_int(values[0]);
    const auto textOf = [&](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
        return std::string(text ? text : "", size_t(sqlite3_value_bytes(values[i])));
    };
    const std::string open = textOf(1), close = textOf(2), ellipsis = textOf(3);
    const int tokens = std::clamp(sqlite3_value_int(values[4]), 1, 64);

    int instances = 0;
    if (api->xInstCount(fts, &instances) != SQLITE_OK) return sqlite3_result_text(out, "", 0, SQLITE_STATIC);
    // Instances come ordered by column, then position.
    int firstInstance = -1, firstOffset = 0;
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, col = 0, offset = 0;
        if (api->xInst(fts, i, &phrase, &col, &offset) != SQLITE_OK) break;
        if (col == column) {
            firstInstance = i;
            firstOffset = offset;
            break;
        }
        if (col > column) break;
    }
    if (firstInstance < 0) return sqlite3_result_text(out, "", 0, SQLITE_STATIC);

    // A few tokens of lead-in; from the start when the match fits there, and
    // no further than the column's last window.
    WindowWalk walk;
    walk.first = firstOffset < tokens - tokens / 4 ? 0 : firstOffset - tokens / 4;
    int columnTokens = 0;
    if (api->xColumnSize(fts, column, &columnTokens) == SQLITE_OK && walk.first + tokens > columnTokens)
        walk.first = std::max(0, std::min(walk.first, columnTokens - tokens));
    walk.last = walk.first + tokens;
    std::vector<bool> matched(size_t(tokens), false);
    for (int i = firstInstance; i < instances; ++i) {
        int phrase = 0, col = 0, offset = 0;
        if (api->xInst(fts, i, &phrase, &col, &offset) != SQLITE_OK || col != column || offset >= walk.last) break;
        for (int k = 0; k < std::max(1, api->xPhraseSize(fts, phrase)); ++k)
            if (offset + k >= walk.first && offset + k < walk.last) matched[size_t(offset + k - walk.first)] = true;
    }
    const char* text = nullptr;
    int length = 0;
    if (api->xColumnText(fts, column, &text, &length) != SQLITE_OK || !text)
        return sqlite3_result_text(out, "", 0, SQLITE_STATIC);
    const int status = api->xTokenize(fts, text, length, &walk, collectWindowToken);
    if ((status != SQLITE_OK && status != SQLITE_DONE) || walk.tokens.empty())
        return sqlite3_result_text(out, "", 0, SQLITE_STATIC);

    std::string snippet;
    if (walk.first > 0) snippet += ellipsis;
    for (size_t i = 0; i < walk.tokens.size(); ++i) {
        const auto& token = walk.tokens[i];
        if (i > 0) snippet.append(text + walk.tokens[i - 1].end, size_t(token.start - walk.tokens[i - 1].end));
        const std::string_view word(text + token.start, size_t(token.end - token.start));
        if (matched[i])
            snippet.append(open).append(word).append(close);
        else
            snippet.append(word);
    }
    if (walk.moreAfter) snippet += ellipsis;
    sqlite3_result_text(out, snippet.c_str(), int(snippet.size()), SQLITE_TRANSIENT);
}

void registerWindowSnippet(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (api) api->xCreateFunction(api, "window_snippet", nullptr, &windowSnippet, nullptr);
}

int stopWhenCancelled(void* flag) {
    return static_cast<const platform::CancelFlag*>(flag)->isCancelled() ? 1 : 0;
}

// Set in the transaction that removes or replaces rows, cleared once the merge
// that drops their words has reached the database file.
constexpr const char* kMergeOwed = "mergeOwed";

// The set-aside copies of one database file: name.corrupt-<ms>, name-wal.corrupt-<ms>, name-shm.corrupt-<ms>.
// An empty `newest` keeps none.
void keepNewestAside(const std::string& url, const std::string& newest) {
    const std::string folder = platform::parentPath(url);
    const std::string name = platform::lastComponent(url);
    for (const std::string& entry : platform::folderNames(folder)) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string prefix = name + suffix + ".corrupt-";
            if (!entry.starts_with(prefix)) continue;
            const std::string path = folder + "/" + entry;
            if (!newest.empty() && entry.substr(prefix.size()) == newest)
                ::chmod(path.c_str(), 0600);
            else
                ::unlink(path.c_str());
        }
    }
}

bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

SearchResult readRow(sqlite3_stmt* statement, bool ranked) {
    SearchResult result;
    result.path = columnText(statement, 0);
    result.name = columnText(statement, 1);
    result.ext = columnText(statement, 2);
    result.kind = platform::fromRaw<core::CatalogKind>(columnText(statement, 3)).value_or(core::CatalogKind::other);
    result.size = sqlite3_column_int64(statement, 4);
    result.modified = timeOf(sqlite3_column_double(statement, 5));
    if (ranked) {
        std::string markedName = columnText(statement, 6);
        if (markedName.empty()) markedName = result.name;
        std::string markedSnippet = columnText(statement, 7);
        if (markedSnippet.find(HighlightedText::start) == std::string::npos) markedSnippet.clear();
        result.nameHighlight = HighlightedText(markedName);
        result.snippet = HighlightedText(markedSnippet);
        result.rank = sqlite3_column_double(statement, 8);
    } else {
        result.nameHighlight = HighlightedText(result.name);
    }
    return result;
}

} // namespace

SearchIndex::SearchIndex(std::string url)
    : url_(std::move(url)), writer_(std::make_unique<Connection>()), reader_(std::make_unique<Connection>()) {
    platform::makePrivateFolders(platform::parentPath(url_));
    try {
        open(false);
    } catch (...) {
        close(); // a fresh index made in place of a damaged one waits for the next creation
        throw;
    }
    // An earlier run ended before the words of its removed rows left the file.
    if (mergeOwed()) try {
            compact();
        } catch (const SearchIndexError&) {
            // Still owed: the next run merges.
        }
}

SearchIndex::~SearchIndex() {
    close();
}

std::string SearchIndex::defaultURL() {
    return platform::AppPaths::storePath("ORVEL_SEARCH_DB", "orvel-search.sqlite", platform::TildeExpansion::none);
}

void SearchIndex::close() {
    reader_->close();
    writer_->close();
}

namespace {

sqlite3* openConnection(const std::string& url, int flags) {
    sqlite3* connection = nullptr;
    const int status = sqlite3_open_v2(url.c_str(), &connection, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (status != SQLITE_OK || !connection) {
        const std::string reason = connection ? sqlite3_errmsg(connection) : "cannot open";
        if (connection) sqlite3_close_v2(connection);
        throw SearchIndexError("Could not open the search index: " + reason);
    }
    sqlite3_busy_timeout(connection, 5000);
    return connection;
}

void exec(sqlite3* db, const char* script) {
    char* message = nullptr;
    const int status = sqlite3_exec(db, script, nullptr, nullptr, &message);
    if (status == SQLITE_OK) return;
    const std::string text = message ? message : "unknown";
    sqlite3_free(message);
    throw SearchIndexError("SQLite error: " + text);
}

} // namespace

void SearchIndex::open(bool recovering) {
    // Readable by its owner alone: it holds the text of the person's documents.
    // SQLite gives the -wal and -shm files the database's own mode.
    const int made = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);

    writer_->db = openConnection(url_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        exec(writer_->db, kPragmas);
        exec(writer_->db, kSchema);
        // The reader opens the file the writer set up; it never writes.
        reader_->db = openConnection(url_, SQLITE_OPEN_READWRITE);
        exec(reader_->db, "PRAGMA query_only=ON;");
        registerWindowSnippet(reader_->db);
    } catch (const SearchIndexError&) {
        const int code = sqlite3_extended_errcode(reader_->db ? reader_->db : writer_->db);
        close();
        if (!recovering && isDamage(code)) {
            damaged_ = true;
            recoverIfDamaged();
        }
        throw;
    }
}

void SearchIndex::recoverIfDamaged() {
    if (!damaged_) return;
    std::scoped_lock both(writer_->lock, reader_->lock);
    if (!damaged_.exchange(false)) return;
    close();
    const auto now = std::chrono::system_clock::now();
    const std::string stamp =
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = url_ + suffix;
        if (platform::lexists(file)) platform::moveAside(file, platform::AsideNaming::millis, now);
    }
    // Each copy holds the text of the person's documents: one, the newest, is enough to look into.
    keepNewestAside(url_, stamp);
    try {
        open(true);
    } catch (const SearchIndexError&) {
        // Left closed: the next operation reports it, the next creation tries again.
    }
}

template <class Body>
auto SearchIndex::with(Connection& connection, Body body) -> decltype(body()) {
    try {
        std::lock_guard guard(connection.lock);
        return body();
    } catch (...) {
        recoverIfDamaged();
        throw;
    }
}

void SearchIndex::run(Connection& connection, const std::string& sql, const std::vector<Arg>& args, const Row& row) {
    sqlite3* db = connection.db;
    if (!db) throw SearchIndexError("Could not open the search index: cannot open");
    sqlite3_stmt* statement = nullptr;
    bool kept = false;
    if (auto found = connection.statements.find(sql);
        found != connection.statements.end() && !sqlite3_stmt_busy(found->second)) {
        statement = found->second;
        kept = true;
    } else {
        const bool keep = found == connection.statements.end() && connection.statements.size() < kKeptStatements;
        if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement,
                               nullptr) != SQLITE_OK) {
            if (isDamage(sqlite3_extended_errcode(db))) damaged_ = true;
            const std::string error = "SQLite prepare: " + std::string(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            throw SearchIndexError(error);
        }
        ++connection.prepares;
        if (keep) {
            connection.statements.emplace(sql, statement);
            kept = true;
        }
    }
    struct Release {
        sqlite3_stmt* s;
        bool kept;
        ~Release() {
            if (!kept) {
                sqlite3_finalize(s);
                return;
            }
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } release{statement, kept};
    int index = 1;
    for (const Arg& arg : args) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int64_t>)
                    sqlite3_bind_int64(statement, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    sqlite3_bind_double(statement, index, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    sqlite3_bind_text(statement, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(statement, index);
            },
            arg.value);
        ++index;
    }
    int status = 0;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
        if (row) row(statement);
    if (status != SQLITE_DONE) {
        if (isDamage(sqlite3_extended_errcode(db))) damaged_ = true;
        throw SearchIndexError("SQLite step: " + std::string(sqlite3_errmsg(db)));
    }
}

void SearchIndex::inTransaction(const std::function<void()>& steps) {
    Connection& w = *writer_;
    run(w, "BEGIN IMMEDIATE", {});
    try {
        steps();
        run(w, "COMMIT", {});
    } catch (...) {
        if (w.db) sqlite3_exec(w.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    ++transactions_;
}

void SearchIndex::transaction(const std::function<void()>& body) {
    with(*writer_, [&] { inTransaction(body); });
}

std::optional<std::string> SearchIndex::meta(const std::string& key) {
    try {
        return with(*reader_, [&] {
            std::optional<std::string> value;
            run(*reader_, "SELECT value FROM meta WHERE key=?", {key},
                [&](sqlite3_stmt* s) { value = columnText(s, 0); });
            return value;
        });
    } catch (const SearchIndexError&) {
        return std::nullopt;
    }
}

void SearchIndex::setMeta(const std::string& key, const std::string& value) {
    with(*writer_, [&] {
        run(*writer_, "INSERT INTO meta(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
            {key, value});
    });
}

std::string SearchIndex::extensionOf(std::string_view name) {
    std::string ext = core::Catalog::extensionOf(name);
    std::erase(ext, '.');
    return ext;
}

std::string SearchIndex::changeToken(int64_t size, double mtime) {
    const double millis = std::trunc(mtime * 1000);
    // Out of the 64-bit range (a damaged time) the token only has to stay stable.
    const int64_t whole = std::isfinite(millis) && std::abs(millis) < 9.2e18 ? int64_t(millis) : 0;
    return fmt::format("{}-{}", size, whole);
}

std::string SearchIndex::relativeFolder(const std::string& path, const std::string& root) {
    std::string prefix = root;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::string folder = platform::parentPath(path);
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder.starts_with(prefix)) return folder.substr(prefix.size());
    return {};
}

void SearchIndex::upsert(const std::string& path, const std::string& root, int64_t size, double mtime,
                         const std::string& body, bool ocrDone, TimePoint now) {
    upsert(root, {FileRecord{path, size, mtime, body, ocrDone, true}}, now);
}

void SearchIndex::upsert(const std::string& root, const std::vector<FileRecord>& records, TimePoint now) {
    if (records.empty()) return;
    with(*writer_, [&] { inTransaction([&] { writeRecords(root, records, now); }); });
}

void SearchIndex::writeRecords(const std::string& root, const std::vector<FileRecord>& records, TimePoint now) {
    Connection& w = *writer_;
    bool replaced = false;
    for (const FileRecord& record : records) {
        const std::string name = platform::lastComponent(record.path);
        const std::string ext = extensionOf(name);
        const std::string kind(platform::rawValue(core::Catalog::kind(name)));
        // A row whose text may not match the file at this size and time gets a
        // token no file has, so the next run reads the file again.
        const std::string token = record.current ? changeToken(record.size, record.mtime) : std::string("unsettled");
        const int64_t hasText = record.body.empty() ? 0 : 1;
        const std::string folder = relativeFolder(record.path, root);
        std::optional<int64_t> id;
        run(w, "SELECT id FROM files WHERE path=?", {record.path},
            [&](sqlite3_stmt* s) { id = sqlite3_column_int64(s, 0); });
        if (id && !replaced) {
            oweMerge();
            replaced = true;
        }
        if (!id) {
            run(w,
                "INSERT INTO files(path,name,ext,kind,size,mtime,indexedAt,contentHash,hasText,ocrDone) "
                "VALUES(?,?,?,?,?,?,?,?,?,?)",
                {record.path, name, ext, kind, record.size, record.mtime, secondsOf(now), token, hasText,
                 int64_t(record.ocrDone ? 1 : 0)});
            id = sqlite3_last_insert_rowid(w.db);
        } else {
            run(w,
                "UPDATE files SET name=?,ext=?,kind=?,size=?,mtime=?,indexedAt=?,contentHash=?,hasText=?,ocrDone=? "
                "WHERE id=?",
                {name, ext, kind, record.size, record.mtime, secondsOf(now), token, hasText,
                 int64_t(record.ocrDone ? 1 : 0), *id});
            run(w, "DELETE FROM fts WHERE rowid=?", {*id});
        }
        run(w, "INSERT INTO fts(rowid,name,folder,body) VALUES(?,?,?,?)",
            {*id, withoutMarkers(name), withoutMarkers(folder), withoutMarkers(record.body)});
    }
}

void SearchIndex::remove(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    Connection& w = *writer_;
    with(w, [&] {
        inTransaction([&] {
            bool removed = false;
            for (const auto& path : paths) {
                std::optional<int64_t> id;
                run(w, "SELECT id FROM files WHERE path=?", {path},
                    [&](sqlite3_stmt* s) { id = sqlite3_column_int64(s, 0); });
                if (!id) continue;
                if (!removed) oweMerge();
                removed = true;
                run(w, "DELETE FROM fts WHERE rowid=?", {*id});
                run(w, "DELETE FROM files WHERE id=?", {*id});
            }
        });
    });
}

void SearchIndex::clear() {
    Connection& w = *writer_;
    with(w, [&] {
        inTransaction([&] {
            run(w, "DELETE FROM fts", {});
            run(w, "DELETE FROM files", {});
            run(w, "DELETE FROM meta", {});
            oweMerge();
        });
    });
}

void SearchIndex::oweMerge() {
    run(*writer_, "INSERT INTO meta(key,value) VALUES(?,'1') ON CONFLICT(key) DO NOTHING", {kMergeOwed});
}

bool SearchIndex::mergeOwed() {
    return meta(kMergeOwed).has_value();
}

void SearchIndex::removeSetAside() {
    keepNewestAside(url_, {});
}

void SearchIndex::compact() {
    Connection& w = *writer_;
    with(w, [&] {
        inTransaction([&] { run(w, "INSERT INTO fts(fts) VALUES('optimize')", {}); });
        // The log still holds the pages as they were before; copied over and emptied, it holds nothing.
        // A reader in the way leaves it as it is, and the merge owed.
        bool blocked = true;
        run(w, "PRAGMA wal_checkpoint(TRUNCATE)", {},
            [&](sqlite3_stmt* s) { blocked = sqlite3_column_int(s, 0) != 0; });
        if (!blocked) run(w, "DELETE FROM meta WHERE key=?", {kMergeOwed});
    });
}

std::unordered_map<std::string, IndexedFile> SearchIndex::existing() {
    return with(*reader_, [&] {
        std::unordered_map<std::string, IndexedFile> out;
        run(*reader_, "SELECT path,id,size,mtime,ocrDone,contentHash FROM files", {}, [&](sqlite3_stmt* s) {
            IndexedFile file{sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_double(s, 3),
                             sqlite3_column_int64(s, 4) != 0, true};
            file.current = columnText(s, 5) == changeToken(file.size, file.mtime);
            out[columnText(s, 0)] = file;
        });
        return out;
    });
}

IndexStats SearchIndex::stats() {
    IndexStats stats;
    try {
        with(*reader_, [&] {
            run(*reader_, "SELECT COUNT(*), COALESCE(SUM(hasText),0) FROM files", {}, [&](sqlite3_stmt* s) {
                stats.fileCount = sqlite3_column_int(s, 0);
                stats.textCount = sqlite3_column_int(s, 1);
            });
        });
    } catch (const SearchIndexError&) {
        stats.fileCount = stats.textCount = 0;
    }
    if (auto last = meta("lastIndexedAt")) {
        double seconds = 0;
        const char* end = last->data() + last->size();
        const auto parsed = std::from_chars(last->data(), end, seconds);
        if (parsed.ec == std::errc() && parsed.ptr == end && std::isfinite(seconds))
            stats.lastIndexedAt = timeOf(seconds);
    }
    stats.vaultRoot = meta("vaultRoot");
    return stats;
}

std::optional<std::string> SearchIndex::body(const std::string& path) {
    try {
        return with(*reader_, [&] {
            std::optional<std::string> out;
            run(*reader_, "SELECT fts.body FROM fts JOIN files f ON f.id=fts.rowid WHERE f.path=?", {path},
                [&](sqlite3_stmt* s) { out = columnText(s, 0); });
            return out;
        });
    } catch (const SearchIndexError&) {
        return std::nullopt;
    }
}

SearchIndex::Counters SearchIndex::counters() {
    std::scoped_lock both(writer_->lock, reader_->lock);
    return {transactions_, writer_->prepares + reader_->prepares};
}

SearchResults SearchIndex::search(const SearchQuery& query, platform::CancelFlag cancel) {
    std::vector<std::string> clauses;
    std::vector<Arg> filterArgs;
    auto placeholders = [](size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
        return out;
    };
    if (!query.kinds.empty()) {
        clauses.push_back("f.kind IN (" + placeholders(query.kinds.size()) + ")");
        for (const auto kind : query.kinds) filterArgs.emplace_back(std::string(platform::rawValue(kind)));
    }
    if (!query.extensions.empty()) {
        clauses.push_back("f.ext IN (" + placeholders(query.extensions.size()) + ")");
        for (const auto& ext : query.extensions) {
            std::string plain = platform::Text::lowercased(ext);
            std::erase(plain, '.');
            filterArgs.emplace_back(std::move(plain));
        }
    }
    if (query.modifiedAfter) {
        clauses.push_back("f.mtime >= ?");
        filterArgs.emplace_back(secondsOf(*query.modifiedAfter));
    }
    if (query.modifiedBefore) {
        clauses.push_back("f.mtime < ?");
        filterArgs.emplace_back(secondsOf(*query.modifiedBefore));
    }
    if (query.minSize) {
        clauses.push_back("f.size >= ?");
        filterArgs.emplace_back(*query.minSize);
    }
    if (query.maxSize) {
        clauses.push_back("f.size <= ?");
        filterArgs.emplace_back(*query.maxSize);
    }
    std::string joined;
    for (const auto& clause : clauses) joined += (joined.empty() ? "" : " AND ") + clause;
    const int limit = std::clamp(query.limit, 1, 500);
    const int offset = std::max(query.offset, 0);

    SearchResults results;
    results.offset = offset;
    const auto expression = FTSQuoting::match(query.text);
    cancel.throwIfCancelled();
    Connection& r = *reader_;
    // A newer search replacing this one interrupts its statements.
    struct Watch {
        sqlite3* db;
        Watch(sqlite3* db, platform::CancelFlag* flag) : db(db) {
            if (db && flag->canBeCancelled()) sqlite3_progress_handler(db, kCancelCheckSteps, &stopWhenCancelled, flag);
        }
        ~Watch() {
            if (db) sqlite3_progress_handler(db, 0, nullptr, nullptr);
        }
    };
    std::unique_lock lock(r.lock);
    Watch watch(r.db, &cancel);
    try {
        auto collect = [&](bool ranked) {
            return [&results, ranked](sqlite3_stmt* s) { results.items.push_back(readRow(s, ranked)); };
        };
        if (expression) {
            const std::string filter = clauses.empty() ? "" : " AND " + joined;
            std::vector<Arg> matchArgs{*expression};
            matchArgs.insert(matchArgs.end(), filterArgs.begin(), filterArgs.end());
            // The match drives every join: looking the match up once per candidate
            // file (the planner's choice with a filter) re-reads its terms each time.
            // Every fts row has its files row (written in one transaction), so
            // without filters the count needs no join.
            run(r,
                clauses.empty()
                    ? "SELECT COUNT(*) FROM fts WHERE fts MATCH ?"
                    : "SELECT COUNT(*) FROM fts CROSS JOIN files f ON f.id=fts.rowid WHERE fts MATCH ?" + filter,
                matchArgs, [&](sqlite3_stmt* s) { results.total = sqlite3_column_int(s, 0); });
            // Ranks every match, then highlights and cuts snippets for the page's
            // rows alone: a second pass over the matches that skips the others,
            // instead of a snippet for every match before sorting.
            const std::string start(1, HighlightedText::start), end(1, HighlightedText::end);
            std::vector<Arg> pageArgs = matchArgs;
            pageArgs.emplace_back(limit);
            pageArgs.emplace_back(offset);
            pageArgs.insert(pageArgs.end(), {start, end, start, end, *expression});
            run(r,
                "WITH page AS MATERIALIZED (SELECT fts.rowid AS id, bm25(fts,10.0,3.0,1.0) AS rank "
                "FROM fts CROSS JOIN files f ON f.id=fts.rowid WHERE fts MATCH ?" +
                    filter +
                    "\nORDER BY rank, f.mtime DESC, f.path LIMIT ? OFFSET ?)\n"
                    "SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime,highlight(fts,0,?,?), "
                    "window_snippet(fts,2,?,?,'\xE2\x80\xA6',16), page.rank "
                    "FROM fts CROSS JOIN page ON page.id=fts.rowid CROSS JOIN files f ON f.id=page.id "
                    "WHERE fts MATCH ? ORDER BY page.rank, f.mtime DESC, f.path",
                pageArgs, collect(true));
        } else {
            const std::string where = clauses.empty() ? "" : "WHERE " + joined;
            run(r, "SELECT COUNT(*) FROM files f " + where, filterArgs,
                [&](sqlite3_stmt* s) { results.total = sqlite3_column_int(s, 0); });
            std::vector<Arg> pageArgs = filterArgs;
            pageArgs.emplace_back(limit);
            pageArgs.emplace_back(offset);
            run(r,
                "SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime FROM files f " + where +
                    "\nORDER BY f.mtime DESC, f.path LIMIT ? OFFSET ?",
                pageArgs, collect(false));
        }
    } catch (const SearchIndexError&) {
        if (cancel.isCancelled()) throw platform::Cancelled();
        lock.unlock();
        recoverIfDamaged();
        throw;
    }
    return results;
}

} // namespace orvel::search
