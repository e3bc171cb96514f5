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
#include <mutex>
#include <span>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "core/catalog.h"
#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/store_io.h"
#include "platform/text.h"
#include "search/ranking.h"

namespace orvel::search {

struct SearchIndex::Arg {
    // A pointer passed to one of the index's own SQL functions, with its type name.
    struct Pointer {
        void* pointer;
        const char* type;
    };
    std::variant<std::nullptr_t, int64_t, double, std::string, Pointer> value;
    Arg(Pointer v) : value(v) {}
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
    // The fts table's own tokenizer, for the reader's highlights and snippets.
    fts5_tokenizer tokenizerApi{};
    Fts5Tokenizer* tokenizer = nullptr;

    void close() {
        for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
        statements.clear();
        if (tokenizer) tokenizerApi.xDelete(tokenizer);
        tokenizer = nullptr;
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
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// The full-text table's definition. The prefix index keeps, for every first
// one, two and three letters, the list of rows whose words begin so: without
// it a search for "s" merges the lists of every word beginning with s, which
// was most of a short search's time.
constexpr const char* kFtsModule =
    "fts5(name, folder, body, prefix='1 2 3', tokenize='unicode61 remove_diacritics 2')";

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

// What one pass over a query's matches gathers (collect_matches below): the
// table's figures for bm25, and for every row holding each phrase its
// frequencies, its size and the marks of its name and snippet.
constexpr const char* kMatchPassType = "orvel_match_pass";

} // namespace

struct SearchIndex::MatchHit {
    int64_t id = 0;
    int tokens = 0;         // the row's tokens in every column
    size_t frequencies = 0; // where its phrases' frequencies start in `frequencies`
    size_t nameSpans = 0;   // where its name's spans start in `nameSpans`
    size_t nameSpanCount = 0;
    std::optional<ranking::Window> window;
    double rank = 0;
};

struct SearchIndex::MatchPass {
    using Hit = MatchHit;

    bool started = false;
    size_t phrases = 0;
    ranking::Corpus corpus;
    std::vector<Hit> hits;
    std::vector<double> frequencies;
    std::vector<ranking::Span> nameSpans;
    // One row's, reused.
    std::vector<double> rowFrequencies;
    std::vector<ranking::Instance> nameInstances, bodyInstances;
};

namespace {

using MatchPass = SearchIndex::MatchPass;

int gather(const Fts5ExtensionApi* api, Fts5Context* fts, MatchPass& pass) {
    if (!pass.started) {
        pass.started = true;
        pass.phrases = size_t(api->xPhraseCount(fts));
        pass.corpus.rowsWithPhrase.assign(pass.phrases, 0);
        sqlite3_int64 rows = 0, tokens = 0;
        if (const int rc = api->xRowCount(fts, &rows); rc != SQLITE_OK) return rc;
        if (const int rc = api->xColumnTotalSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
        pass.corpus.rows = rows;
        pass.corpus.tokens = tokens;
    }
    int instances = 0;
    if (const int rc = api->xInstCount(fts, &instances); rc != SQLITE_OK) return rc;
    pass.rowFrequencies.assign(pass.phrases, 0.0);
    pass.nameInstances.clear();
    pass.bodyInstances.clear();
    // Instances come ordered by column, then position.
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if (const int rc = api->xInst(fts, i, &phrase, &column, &offset); rc != SQLITE_OK) return rc;
        if (phrase < 0 || size_t(phrase) >= pass.phrases) continue;
        pass.rowFrequencies[size_t(phrase)] += column >= 0 && column < 3 ? ranking::kColumnWeights[column] : 1.0;
        if (column == 0) pass.nameInstances.push_back({offset, api->xPhraseSize(fts, phrase)});
        if (column == 2) pass.bodyInstances.push_back({offset, api->xPhraseSize(fts, phrase)});
    }
    bool every = true;
    for (size_t phrase = 0; phrase < pass.phrases; ++phrase) {
        if (pass.rowFrequencies[phrase] > 0)
            ++pass.corpus.rowsWithPhrase[phrase];
        else
            every = false;
    }
    // The pass runs over the rows holding any phrase; a match holds them all.
    if (!every) return SQLITE_OK;
    MatchPass::Hit hit;
    hit.id = api->xRowid(fts);
    if (const int rc = api->xColumnSize(fts, -1, &hit.tokens); rc != SQLITE_OK) return rc;
    hit.frequencies = pass.frequencies.size();
    pass.frequencies.insert(pass.frequencies.end(), pass.rowFrequencies.begin(), pass.rowFrequencies.end());
    const auto spans = ranking::coalesced(pass.nameInstances);
    hit.nameSpans = pass.nameSpans.size();
    hit.nameSpanCount = spans.size();
    pass.nameSpans.insert(pass.nameSpans.end(), spans.begin(), spans.end());
    if (!pass.bodyInstances.empty()) {
        int bodyTokens = 0;
        if (const int rc = api->xColumnSize(fts, 2, &bodyTokens); rc != SQLITE_OK) return rc;
        hit.window = ranking::snippetWindow(pass.bodyInstances, bodyTokens);
    }
    pass.hits.push_back(hit);
    return SQLITE_OK;
}

// collect_matches(fts, pass): adds the current row to the pass; returns NULL.
void collectMatches(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* out, int count,
                    sqlite3_value** values) {
    auto* pass = count == 1 ? static_cast<MatchPass*>(sqlite3_value_pointer(values[0], kMatchPassType)) : nullptr;
    if (!pass) return sqlite3_result_error(out, "collect_matches takes the pass", -1);
    if (const int rc = gather(api, fts, *pass); rc != SQLITE_OK) return sqlite3_result_error_code(out, rc);
    sqlite3_result_null(out);
}

fts5_api* ftsApi(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

// The first tokens of a text (up to `limit` of them), as the fts table splits it.
struct TokenWalk {
    size_t limit = 0;
    std::vector<ranking::Token> tokens;
};

int keepToken(void* context, int flags, const char*, int, int start, int end) {
    auto& walk = *static_cast<TokenWalk*>(context);
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    walk.tokens.push_back({start, end});
    return walk.tokens.size() >= walk.limit ? SQLITE_DONE : SQLITE_OK;
}

int stopWhenCancelled(void* flag) {
    return static_cast<const platform::CancelFlag*>(flag)->isCancelled() ? 1 : 0;
}

void exec(sqlite3* db, const char* script);

// Set in the transaction that removes or replaces rows, cleared once the merge
// that drops their words has reached the database file.
constexpr const char* kMergeOwed = "mergeOwed";
// Set in the transaction that rebuilds an older fts table, cleared once the
// file has been vacuumed.
constexpr const char* kVacuumOwed = "vacuumOwed";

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

// A files row (path, name, ext, kind, size, mtime) as a result without marks;
// a ranked search marks it afterwards.
SearchResult readRow(sqlite3_stmt* statement) {
    SearchResult result;
    result.path = columnText(statement, 0);
    result.name = columnText(statement, 1);
    result.ext = columnText(statement, 2);
    result.kind = platform::fromRaw<core::CatalogKind>(columnText(statement, 3)).value_or(core::CatalogKind::other);
    result.size = sqlite3_column_int64(statement, 4);
    result.modified = timeOf(sqlite3_column_double(statement, 5));
    result.nameHighlight = HighlightedText(result.name);
    return result;
}

} // namespace

SearchIndex::SearchIndex(std::string url)
    : url_(std::move(url)), writer_(std::make_unique<Connection>()), reader_(std::make_unique<Connection>()) {
    // SQLite counts every allocation of the process under one lock, which the
    // writer and the reader then take in turns; the counts are never read.
    // Refused (harmlessly) once SQLite has been set up in this process.
    static std::once_flag counting;
    std::call_once(counting, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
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
    // The old table's pages, zeroed, would stay in the file as free space as
    // large as the index itself. Owed until done, so a kill before it ends
    // leaves it to the next opening.
    if (meta(kVacuumOwed)) try {
            with(*writer_, [&] {
                exec(writer_->db, "VACUUM;");
                run(*writer_, "DELETE FROM meta WHERE key=?", {kVacuumOwed});
                exec(writer_->db, "PRAGMA wal_checkpoint(TRUNCATE);");
            });
        } catch (const SearchIndexError&) {
            // Out of room: the free pages are used again as the index grows.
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

namespace {

// The reader's own function and the table's tokenizer. Without them a ranked
// search fails with SQLite's message; nothing else needs them.
void prepareReader(SearchIndex::Connection& reader) {
    fts5_api* api = ftsApi(reader.db);
    if (!api) return;
    api->xCreateFunction(api, "collect_matches", nullptr, &collectMatches, nullptr);
    void* context = nullptr;
    if (api->xFindTokenizer(api, "unicode61", &context, &reader.tokenizerApi) != SQLITE_OK) return;
    const char* options[] = {"remove_diacritics", "2"};
    if (reader.tokenizerApi.xCreate(context, options, 2, &reader.tokenizer) != SQLITE_OK) reader.tokenizer = nullptr;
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
        exec(writer_->db, (std::string("CREATE VIRTUAL TABLE IF NOT EXISTS fts USING ") + kFtsModule + ";").c_str());
        try {
            rebuildOlderFullText();
        } catch (const SearchIndexError&) {
            // Busy or out of room: the old table still answers; the next opening tries again.
            if (damaged_) throw;
        }
        // The reader opens the file the writer set up; it never writes.
        reader_->db = openConnection(url_, SQLITE_OPEN_READWRITE);
        exec(reader_->db, "PRAGMA query_only=ON;");
        prepareReader(*reader_);
    } catch (const SearchIndexError&) {
        const int code = sqlite3_extended_errcode(reader_->db ? reader_->db : writer_->db);
        close();
        if (!recovering && (isDamage(code) || damaged_)) {
            damaged_ = true;
            recoverIfDamaged();
        }
        throw;
    }
}

bool SearchIndex::fullTextIsCurrent() {
    std::string stored;
    run(*writer_, "SELECT sql FROM sqlite_schema WHERE type='table' AND name='fts'", {},
        [&](sqlite3_stmt* s) { stored = columnText(s, 0); });
    return stored.ends_with(kFtsModule);
}

// An index made with an earlier definition of the fts table gets the table
// made anew from its own rows, in one transaction, so a kill at any point
// leaves either the old table whole or the new one. The old table's pages are
// zeroed as they are freed; the merge owed checkpoints them into the file, and
// the vacuum owed gives their room back.
void SearchIndex::rebuildOlderFullText() {
    if (fullTextIsCurrent()) return;
    inTransaction([&] {
        if (fullTextIsCurrent()) return; // another process did it while this one waited
        try {
            exec(writer_->db, (std::string("ALTER TABLE fts RENAME TO fts_older;"
                                           "CREATE VIRTUAL TABLE fts USING ") +
                               kFtsModule +
                               ";"
                               "INSERT INTO fts(rowid,name,folder,body) SELECT rowid,name,folder,body FROM fts_older;"
                               "DROP TABLE fts_older;")
                                  .c_str());
        } catch (const SearchIndexError&) {
            if (isDamage(sqlite3_extended_errcode(writer_->db))) damaged_ = true;
            throw;
        }
        oweMerge();
        run(*writer_, "INSERT INTO meta(key,value) VALUES(?,'1') ON CONFLICT(key) DO NOTHING", {kVacuumOwed});
    });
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
                else if constexpr (std::is_same_v<T, Arg::Pointer>)
                    sqlite3_bind_pointer(statement, index, v.pointer, v.type, nullptr);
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

struct SearchIndex::Filter {
    std::vector<std::string> clauses; // joined by AND
    std::vector<Arg> args;

    std::string where() const {
        std::string joined;
        for (const auto& clause : clauses) joined += (joined.empty() ? "WHERE " : " AND ") + clause;
        return joined;
    }
};

SearchIndex::Filter SearchIndex::filterOf(const SearchQuery& query) {
    Filter filter;
    auto placeholders = [](size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
        return out;
    };
    if (!query.kinds.empty()) {
        filter.clauses.push_back("f.kind IN (" + placeholders(query.kinds.size()) + ")");
        for (const auto kind : query.kinds) filter.args.emplace_back(std::string(platform::rawValue(kind)));
    }
    if (!query.extensions.empty()) {
        filter.clauses.push_back("f.ext IN (" + placeholders(query.extensions.size()) + ")");
        for (const auto& ext : query.extensions) {
            std::string plain = platform::Text::lowercased(ext);
            std::erase(plain, '.');
            filter.args.emplace_back(std::move(plain));
        }
    }
    if (query.modifiedAfter) {
        filter.clauses.push_back("f.mtime >= ?");
        filter.args.emplace_back(secondsOf(*query.modifiedAfter));
    }
    if (query.modifiedBefore) {
        filter.clauses.push_back("f.mtime < ?");
        filter.args.emplace_back(secondsOf(*query.modifiedBefore));
    }
    if (query.minSize) {
        filter.clauses.push_back("f.size >= ?");
        filter.args.emplace_back(*query.minSize);
    }
    if (query.maxSize) {
        filter.clauses.push_back("f.size <= ?");
        filter.args.emplace_back(*query.maxSize);
    }
    return filter;
}

SearchResults SearchIndex::search(const SearchQuery& query, platform::CancelFlag cancel) {
    const Filter filter = filterOf(query);
    const Page page{std::clamp(query.limit, 1, 500), std::max(query.offset, 0)};
    const auto terms = FTSQuoting::terms(query.text);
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
        SearchResults results = terms.empty() ? listing(filter, page) : ranked(terms, filter, page, cancel);
        results.offset = page.offset;
        return results;
    } catch (const SearchIndexError&) {
        if (cancel.isCancelled()) throw platform::Cancelled();
        lock.unlock();
        recoverIfDamaged();
        throw;
    }
}

SearchResults SearchIndex::listing(const Filter& filter, const Page& page) {
    Connection& r = *reader_;
    SearchResults results;
    const std::string where = filter.where();
    run(r, "SELECT COUNT(*) FROM files f " + where, filter.args,
        [&](sqlite3_stmt* s) { results.total = sqlite3_column_int(s, 0); });
    std::vector<Arg> args = filter.args;
    args.emplace_back(page.limit);
    args.emplace_back(page.offset);
    run(r,
        "SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime FROM files f " + where +
            "\nORDER BY f.mtime DESC, f.path LIMIT ? OFFSET ?",
        args, [&](sqlite3_stmt* s) { results.items.push_back(readRow(s)); });
    return results;
}

namespace {

// The name with its matched tokens between the markers, and the body's
// snippet window, from the positions the pass recorded.
void markRow(SearchResult& row, const MatchPass& pass, const MatchPass::Hit& hit, const std::string& name,
             const std::string& body, SearchIndex::Connection& reader) {
    row.rank = hit.rank;
    const std::string start(1, HighlightedText::start), end(1, HighlightedText::end);
    const auto tokens = [&](const std::string& text, size_t limit) {
        TokenWalk walk{limit, {}};
        if (reader.tokenizer && limit > 0)
            reader.tokenizerApi.xTokenize(reader.tokenizer, &walk, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                          int(text.size()), keepToken);
        return walk.tokens;
    };
    std::string markedName = name;
    if (hit.nameSpanCount > 0) {
        const auto spans = std::span(pass.nameSpans).subspan(hit.nameSpans, hit.nameSpanCount);
        markedName = ranking::highlighted(name, tokens(name, size_t(spans.back().last) + 1), spans, start, end);
    }
    row.nameHighlight = HighlightedText(markedName.empty() ? row.name : markedName);
    if (hit.window) {
        const auto walked = tokens(body, size_t(hit.window->first + ranking::kSnippetTokens) + 1);
        const std::string snippet = ranking::snippet(body, walked, *hit.window, start, end, "\xE2\x80\xA6");
        if (snippet.find(HighlightedText::start) != std::string::npos) row.snippet = HighlightedText(snippet);
    }
}

} // namespace

// One pass over the rows that hold any of the terms gathers everything the
// page needs: the matches (rows holding them all), each one's bm25 rank, and
// where its name and snippet are marked. Each pass over a prefix term merges
// the lists of every word it begins; for one letter that merge is the search's
// cost, so it is done once, not again for the count, the ranks' table figures
// (which bm25() takes with one more pass per term) and the page's marks.
void SearchIndex::gatherMatches(const std::vector<std::string>& terms, MatchPass& pass) {
    std::string anyTerm;
    for (const auto& term : terms) anyTerm += (anyTerm.empty() ? "" : " OR ") + term;
    run(*reader_, "SELECT collect_matches(fts, ?) FROM fts WHERE fts MATCH ?",
        {Arg(Arg::Pointer{&pass, kMatchPassType}), anyTerm});
    const ranking::Bm25 bm25(pass.corpus);
    for (auto& hit : pass.hits)
        hit.rank = bm25.rank(std::span(pass.frequencies).subspan(hit.frequencies, pass.phrases), hit.tokens);
}

std::vector<const SearchIndex::MatchHit*> SearchIndex::passing(const MatchPass& pass, const Filter& filter) {
    std::vector<const MatchPass::Hit*> kept;
    if (filter.clauses.empty()) {
        for (const auto& hit : pass.hits) kept.push_back(&hit);
        return kept;
    }
    std::unordered_map<int64_t, const MatchPass::Hit*> byId;
    for (const auto& hit : pass.hits) byId.emplace(hit.id, &hit);
    run(*reader_, "SELECT f.id FROM files f " + filter.where(), filter.args, [&](sqlite3_stmt* s) {
        if (const auto found = byId.find(sqlite3_column_int64(s, 0)); found != byId.end())
            kept.push_back(found->second);
    });
    return kept;
}

// The page's rows in order: rank, then newest, then path. Only the matches
// ranked up to the page's last (and those tied with it) need their file.
struct SearchIndex::Placed {
    const MatchHit* hit;
    SearchResult row;
};

std::vector<SearchIndex::Placed> SearchIndex::pageOf(std::vector<const MatchHit*> kept, const Page& page) {
    std::vector<Placed> placed;
    const size_t wanted = size_t(page.offset) + size_t(page.limit);
    if (size_t(page.offset) >= kept.size()) return placed;
    const size_t last = std::min(wanted, kept.size()) - 1;
    std::nth_element(kept.begin(), kept.begin() + ptrdiff_t(last), kept.end(),
                     [](const auto* a, const auto* b) { return a->rank < b->rank; });
    const double bound = kept[last]->rank;
    for (const auto* hit : kept)
        if (hit->rank <= bound)
            run(*reader_, "SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime FROM files f WHERE f.id=?", {hit->id},
                [&](sqlite3_stmt* s) {
                    placed.push_back({hit, readRow(s)});
                });
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.hit->rank != b.hit->rank) return a.hit->rank < b.hit->rank;
        if (a.row.modified != b.row.modified) return a.row.modified > b.row.modified;
        return a.row.path < b.row.path;
    });
    placed.erase(placed.begin(), placed.begin() + ptrdiff_t(std::min(placed.size(), size_t(page.offset))));
    if (placed.size() > size_t(page.limit)) placed.resize(size_t(page.limit));
    return placed;
}

SearchResults SearchIndex::ranked(const std::vector<std::string>& terms, const Filter& filter, const Page& page,
                                  const platform::CancelFlag& cancel) {
    MatchPass pass;
    gatherMatches(terms, pass);
    cancel.throwIfCancelled();
    const auto kept = passing(pass, filter);
    SearchResults results;
    results.total = int(kept.size());
    for (Placed& placed : pageOf(kept, page)) {
        const MatchPass::Hit& hit = *placed.hit;
        std::string name, body;
        run(*reader_, hit.window ? "SELECT name, body FROM fts WHERE rowid=?" : "SELECT name FROM fts WHERE rowid=?",
            {hit.id}, [&](sqlite3_stmt* s) {
                name = columnText(s, 0);
                if (hit.window) body = columnText(s, 1);
            });
        markRow(placed.row, pass, hit, name, body, *reader_);
        results.items.push_back(std::move(placed.row));
    }
    return results;
}

} // namespace orvel::search
