#include "search/search_index.h"

#include <fcntl.h>
#include <sqlite3.h>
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

namespace {

constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;";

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

SearchIndex::SearchIndex(std::string url) : url_(std::move(url)) {
    platform::makePrivateFolders(platform::parentPath(url_));
    try {
        open(false);
    } catch (...) {
        close(); // a fresh index made in place of a damaged one waits for the next creation
        throw;
    }
}

SearchIndex::~SearchIndex() {
    close();
}

std::string SearchIndex::defaultURL() {
    return platform::AppPaths::storePath("ORVEL_SEARCH_DB", "orvel-search.sqlite", platform::TildeExpansion::none);
}

void SearchIndex::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SearchIndex::open(bool recovering) {
    // Readable by its owner alone: it holds the text of the person's documents.
    // SQLite gives the -wal and -shm files the database's own mode.
    const int made = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);

    sqlite3* connection = nullptr;
    const int status = sqlite3_open_v2(url_.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (status != SQLITE_OK || !connection) {
        const std::string reason = connection ? sqlite3_errmsg(connection) : "cannot open";
        if (connection) sqlite3_close_v2(connection);
        throw SearchIndexError("Could not open the search index: " + reason);
    }
    db_ = connection;
    sqlite3_busy_timeout(db_, 5000);
    try {
        exec(kPragmas);
        exec(kSchema);
    } catch (const SearchIndexError&) {
        const int code = sqlite3_extended_errcode(db_);
        close();
        if (!recovering && isDamage(code)) recoverIf(code);
        throw;
    }
}

void SearchIndex::recoverIf(int code) {
    if (!isDamage(code)) return;
    close();
    const auto now = std::chrono::system_clock::now();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = url_ + suffix;
        if (platform::lexists(file)) platform::moveAside(file, platform::AsideNaming::millis, now);
    }
    try {
        open(true);
    } catch (const SearchIndexError&) {
        // Left closed: the next operation reports it, the next creation tries again.
    }
}

void SearchIndex::exec(const char* script) {
    char* message = nullptr;
    const int status = sqlite3_exec(db_, script, nullptr, nullptr, &message);
    if (status == SQLITE_OK) return;
    const std::string text = message ? message : "unknown";
    sqlite3_free(message);
    throw SearchIndexError("SQLite error: " + text);
}

void SearchIndex::run(const std::string& sql, const std::vector<Arg>& args, const Row& row) {
    if (!db_) throw SearchIndexError("Could not open the search index: cannot open");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db_);
        const std::string error = "SQLite prepare: " + std::string(sqlite3_errmsg(db_));
        sqlite3_finalize(statement);
        recoverIf(code);
        throw SearchIndexError(error);
    }
    struct Finalize {
        sqlite3_stmt* s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{statement};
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
        const int code = sqlite3_extended_errcode(db_);
        const std::string error = "SQLite step: " + std::string(sqlite3_errmsg(db_));
        finalize.s = nullptr;
        sqlite3_finalize(statement);
        recoverIf(code);
        throw SearchIndexError(error);
    }
}

void SearchIndex::inTransaction(const std::function<void()>& steps) {
    run("BEGIN IMMEDIATE", {});
    try {
        steps();
        run("COMMIT", {});
    } catch (...) {
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SearchIndex::transaction(const std::function<void()>& body) {
    std::lock_guard lock(mutex_);
    inTransaction(body);
}

std::optional<std::string> SearchIndex::meta(const std::string& key) {
    std::lock_guard lock(mutex_);
    try {
        std::optional<std::string> value;
        run("SELECT value FROM meta WHERE key=?", {key}, [&](sqlite3_stmt* s) { value = columnText(s, 0); });
        return value;
    } catch (const SearchIndexError&) {
        return std::nullopt;
    }
}

void SearchIndex::setMeta(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    run("INSERT INTO meta(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value", {key, value});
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
    if (folder.rfind(prefix, 0) == 0) return folder.substr(prefix.size());
    return {};
}

void SearchIndex::upsert(const std::string& path, const std::string& root, int64_t size, double mtime,
                         const std::string& body, bool ocrDone, TimePoint now) {
    const std::string name = platform::lastComponent(path);
    const std::string ext = extensionOf(name);
    const std::string kind(platform::rawValue(core::Catalog::kind(name)));
    const std::string token = changeToken(size, mtime);
    const int64_t hasText = body.empty() ? 0 : 1;
    const std::string folder = relativeFolder(path, root);
    std::lock_guard lock(mutex_);
    inTransaction([&] {
        std::optional<int64_t> id;
        run("SELECT id FROM files WHERE path=?", {path}, [&](sqlite3_stmt* s) { id = sqlite3_column_int64(s, 0); });
        if (!id) {
            run("INSERT INTO files(path,name,ext,kind,size,mtime,indexedAt,contentHash,hasText,ocrDone) "
                "VALUES(?,?,?,?,?,?,?,?,?,?)",
                {path, name, ext, kind, size, mtime, secondsOf(now), token, hasText, int64_t(ocrDone ? 1 : 0)});
            id = sqlite3_last_insert_rowid(db_);
        } else {
            run("UPDATE files SET name=?,ext=?,kind=?,size=?,mtime=?,indexedAt=?,contentHash=?,hasText=?,ocrDone=? "
                "WHERE id=?",
                {name, ext, kind, size, mtime, secondsOf(now), token, hasText, int64_t(ocrDone ? 1 : 0), *id});
            run("DELETE FROM fts WHERE rowid=?", {*id});
        }
        run("INSERT INTO fts(rowid,name,folder,body) VALUES(?,?,?,?)",
            {*id, withoutMarkers(name), withoutMarkers(folder), withoutMarkers(body)});
    });
}

void SearchIndex::remove(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::lock_guard lock(mutex_);
    inTransaction([&] {
        for (const auto& path : paths) {
            std::optional<int64_t> id;
            run("SELECT id FROM files WHERE path=?", {path}, [&](sqlite3_stmt* s) { id = sqlite3_column_int64(s, 0); });
            if (!id) continue;
            run("DELETE FROM fts WHERE rowid=?", {*id});
            run("DELETE FROM files WHERE id=?", {*id});
        }
    });
}

void SearchIndex::clear() {
    std::lock_guard lock(mutex_);
    inTransaction([&] {
        run("DELETE FROM fts", {});
        run("DELETE FROM files", {});
        run("DELETE FROM meta", {});
    });
}

std::unordered_map<std::string, IndexedFile> SearchIndex::existing() {
    std::lock_guard lock(mutex_);
    std::unordered_map<std::string, IndexedFile> out;
    run("SELECT path,id,size,mtime,ocrDone FROM files", {}, [&](sqlite3_stmt* s) {
        out[columnText(s, 0)] = {sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_double(s, 3),
                                 sqlite3_column_int64(s, 4) != 0};
    });
    return out;
}

IndexStats SearchIndex::stats() {
    std::lock_guard lock(mutex_);
    IndexStats stats;
    try {
        run("SELECT COUNT(*), COALESCE(SUM(hasText),0) FROM files", {}, [&](sqlite3_stmt* s) {
            stats.fileCount = sqlite3_column_int(s, 0);
            stats.textCount = sqlite3_column_int(s, 1);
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
    std::lock_guard lock(mutex_);
    try {
        std::optional<std::string> out;
        run("SELECT fts.body FROM fts JOIN files f ON f.id=fts.rowid WHERE f.path=?", {path},
            [&](sqlite3_stmt* s) { out = columnText(s, 0); });
        return out;
    } catch (const SearchIndexError&) {
        return std::nullopt;
    }
}

SearchResults SearchIndex::search(const SearchQuery& query) {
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
    std::lock_guard lock(mutex_);
    const auto expression = FTSQuoting::match(query.text);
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
        run(clauses.empty() ? "SELECT COUNT(*) FROM fts WHERE fts MATCH ?"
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
        run("WITH page AS MATERIALIZED (SELECT fts.rowid AS id, bm25(fts,10.0,3.0,1.0) AS rank "
            "FROM fts CROSS JOIN files f ON f.id=fts.rowid WHERE fts MATCH ?" +
                filter +
                "\nORDER BY rank, f.mtime DESC, f.path LIMIT ? OFFSET ?)\n"
                "SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime,highlight(fts,0,?,?), "
                "snippet(fts,2,?,?,'\xE2\x80\xA6',16), page.rank "
                "FROM fts CROSS JOIN page ON page.id=fts.rowid CROSS JOIN files f ON f.id=page.id "
                "WHERE fts MATCH ? ORDER BY page.rank, f.mtime DESC, f.path",
            pageArgs, collect(true));
    } else {
        const std::string where = clauses.empty() ? "" : "WHERE " + joined;
        run("SELECT COUNT(*) FROM files f " + where, filterArgs,
            [&](sqlite3_stmt* s) { results.total = sqlite3_column_int(s, 0); });
        std::vector<Arg> pageArgs = filterArgs;
        pageArgs.emplace_back(limit);
        pageArgs.emplace_back(offset);
        run("SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime FROM files f " + where +
                "\nORDER BY f.mtime DESC, f.path LIMIT ? OFFSET ?",
            pageArgs, collect(false));
    }
    return results;
}

} // namespace orvel::search
