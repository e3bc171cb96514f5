#pragma once
// The full-text index of the vault: one SQLite database with the tables files
// (one row per indexed file), fts (an FTS5 table whose rowid is the file's id)
// and meta. SearchIndex is the only code that opens the file. It keeps two
// connections to it in write-ahead-log mode: writes run one at a time on one,
// reads (search, stats, existing) one at a time on the other, so a search
// never waits for indexing to write and indexing never waits for a search.
// Operations block their caller, so it is used from worker threads, never
// from the GUI thread. Statements are prepared once per connection and kept.
//
// Removed text does not linger: freed pages are zeroed (secure_delete), and
// compact() rewrites the full-text index so the entries of removed and
// replaced rows leave the file, then empties the write-ahead log.
//
// A database SQLite reports as damaged (not a database, corrupt) is set aside
// (0600, only the newest set aside copy kept) with its -wal and -shm files and
// a fresh one is opened in its place; the operation that found the damage
// still fails, and the next indexing run fills the new one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/error.h"
#include "search/search_query.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvel::search {

struct IndexedFile {
    int64_t id = 0;
    int64_t size = 0;
    double mtime = 0; // seconds since 1970
    bool ocrDone = false;
    // False when the row's text may not be the file's at that size and time
    // (the file changed while it was read): the next run reads it again.
    bool current = true;
    bool operator==(const IndexedFile&) const = default;
};

// One file's row as the indexer writes it.
struct FileRecord {
    std::string path;
    int64_t size = 0;
    double mtime = 0; // seconds since 1970
    std::string body;
    bool ocrDone = false;
    bool current = true; // see IndexedFile::current
};

struct IndexStats {
    int fileCount = 0;
    int textCount = 0; // files whose body is not empty
    std::optional<TimePoint> lastIndexedAt;
    std::optional<std::string> vaultRoot;
    bool operator==(const IndexStats&) const = default;
};

class SearchIndexError : public orvel::Error {
public:
    using orvel::Error::Error;
    std::string message() const { return what(); }
};

class SearchIndex {
public:
    // Creates the database's folder (0700 where it makes one; a failure is
    // the file system's SystemError) and the file (0600), then opens it.
    explicit SearchIndex(std::string url);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // $ORVEL_SEARCH_DB when set and not empty (unchanged), else
    // orvel-search.sqlite in the support folder.
    static std::string defaultURL();
    const std::string& url() const { return url_; }

    // Runs the body inside BEGIN IMMEDIATE … COMMIT; any failure rolls back.
    void transaction(const std::function<void()>& body);

    std::optional<std::string> meta(const std::string& key);
    void setMeta(const std::string& key, const std::string& value);
    void upsert(const std::string& path, const std::string& root, int64_t size, double mtime, const std::string& body,
                bool ocrDone, TimePoint now);
    // Every record in one transaction: all written or, on a failure, none.
    void upsert(const std::string& root, const std::vector<FileRecord>& records, TimePoint now);
    void remove(const std::vector<std::string>& paths);
    void clear();
    // Merges the full-text index into one segment, which drops the entries of
    // removed and replaced rows (their pages zeroed as they are freed), then
    // checkpoints and truncates the write-ahead log. Every write that removes
    // or replaces a row records, in its own transaction, that this merge is
    // owed; a merge that reached the file clears it. Opening an index merges
    // when one is owed.
    void compact();
    bool mergeOwed();
    // Deletes the copies of a damaged database set aside earlier: each holds
    // the text of files that may since have been removed. The indexer calls it
    // once a complete run has rebuilt the index.
    void removeSetAside();
    std::unordered_map<std::string, IndexedFile> existing();
    IndexStats stats();
    std::optional<std::string> body(const std::string& path);
    // Throws platform::Cancelled soon after `cancel` fires (a newer search
    // replaced this one), SearchIndexError when the database fails. Snippets
    // come from a window of the body around its first match, so a body full
    // of matches costs no more than one with a single match.
    SearchResults search(const SearchQuery& query, platform::CancelFlag cancel = {});

    // What the index has done since it was opened (figures for the bench).
    struct Counters {
        int64_t transactions = 0; // write transactions committed
        int64_t prepares = 0;     // statements prepared, both connections
    };
    Counters counters();

    // The change token of a file: size, "-", mtime in whole milliseconds.
    static std::string changeToken(int64_t size, double mtime);
    // The lower-cased extension of a name without any dot; empty without one.
    static std::string extensionOf(std::string_view name);
    // The folder of `path` relative to `root`, with a trailing "/"; empty for
    // a file directly in the root or outside it.
    static std::string relativeFolder(const std::string& path, const std::string& root);

    struct Arg;

    struct Connection;
    // What one pass over a query's matches gathers, and one match of it.
    struct MatchPass;
    struct MatchHit;

private:
    struct Filter;
    struct Page {
        int limit = 50;
        int offset = 0;
    };
    struct Placed;
    // The steps of a search: the filter clauses of its kinds, extensions,
    // dates and sizes; without terms the plain listing; with terms the
    // ranked search: the matches with their ranks in one pass, those the
    // filter keeps, the page's rows in order, and their marks.
    static Filter filterOf(const SearchQuery& query);
    SearchResults listing(const Filter& filter, const Page& page);
    SearchResults ranked(const std::vector<std::string>& terms, const Filter& filter, const Page& page,
                         const platform::CancelFlag& cancel);
    void gatherMatches(const std::vector<std::string>& terms, MatchPass& pass);
    std::vector<const MatchHit*> passing(const MatchPass& pass, const Filter& filter);
    std::vector<Placed> pageOf(std::vector<const MatchHit*> kept, const Page& page);

    using Row = std::function<void(sqlite3_stmt*)>;

    void open(bool recovering);
    bool fullTextIsCurrent();
    void rebuildOlderFullText();
    void close();
    void run(Connection& connection, const std::string& sql, const std::vector<Arg>& args, const Row& row = {});
    void inTransaction(const std::function<void()>& steps);
    void writeRecords(const std::string& root, const std::vector<FileRecord>& records, TimePoint now);
    // Within a write transaction: the merge is owed from its commit on.
    void oweMerge();
    // Sets the damaged database aside and opens a fresh one when an operation
    // found damage; called with no connection lock held.
    void recoverIfDamaged();
    // Runs `body` with the connection's lock held, recovering from damage after.
    template <class Body>
    auto with(Connection& connection, Body body) -> decltype(body());

    std::string url_;
    std::unique_ptr<Connection> writer_;
    std::unique_ptr<Connection> reader_;
    std::atomic<bool> damaged_{false};
    int64_t transactions_ = 0; // under the writer's lock
};

} // namespace orvel::search
