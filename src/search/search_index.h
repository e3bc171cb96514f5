#pragma once
// The full-text index of the vault: one SQLite database with the tables files
// (one row per indexed file), fts (an FTS5 table whose rowid is the file's id)
// and meta. SearchIndex is the only code that opens the file. Its operations
// run one at a time under its own lock and block their caller, so it is used
// from worker threads, never from the GUI thread.
//
// A database SQLite reports as damaged (not a database, corrupt) is set aside
// with its -wal and -shm files and a fresh one is opened in its place; the
// operation that found the damage still fails, and the next indexing run
// fills the new one.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    bool operator==(const IndexedFile&) const = default;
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
    void remove(const std::vector<std::string>& paths);
    void clear();
    std::unordered_map<std::string, IndexedFile> existing();
    IndexStats stats();
    std::optional<std::string> body(const std::string& path);
    SearchResults search(const SearchQuery& query);

    // The change token of a file: size, "-", mtime in whole milliseconds.
    static std::string changeToken(int64_t size, double mtime);
    // The lower-cased extension of a name without any dot; empty without one.
    static std::string extensionOf(std::string_view name);
    // The folder of `path` relative to `root`, with a trailing "/"; empty for
    // a file directly in the root or outside it.
    static std::string relativeFolder(const std::string& path, const std::string& root);

    struct Arg;

private:
    using Row = std::function<void(sqlite3_stmt*)>;

    void open(bool recovering);
    void close();
    void exec(const char* script);
    void run(const std::string& sql, const std::vector<Arg>& args, const Row& row = {});
    void inTransaction(const std::function<void()>& steps);
    // Sets the damaged database aside and opens a fresh one when the code says so.
    void recoverIf(int code);

    std::string url_;
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
};

} // namespace orvel::search
