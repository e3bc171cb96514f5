#pragma once
// One app database of an opened backup (messages, address book, notes…),
// read whole and opened read-only from memory, or from a private copy when
// its write-ahead log holds data. The backup is never touched.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "iosbackup/export_types.h"

namespace orvel::iosbackup {

class BackupSession;
struct ManifestEntry;

// A result row, valid only during the row callback.
class SQLRow {
public:
    SQLRow(sqlite3_stmt* stmt, const std::map<std::string, int>& columns) : stmt_(stmt), columns_(columns) {}
    std::optional<std::string> text(int index) const;
    std::optional<int64_t> integer(int index) const;
    std::optional<std::string> text(const std::string& name) const;
    std::optional<int64_t> integer(const std::string& name) const;
    std::optional<double> real(const std::string& name) const;
    std::optional<std::string> blob(const std::string& name) const;
    // The blob's bytes where SQLite holds them, valid only during the callback.
    std::optional<std::string_view> blobView(const std::string& name) const;
    // A text's (or blob's) bytes as stored, unrepaired, valid only during the callback.
    std::optional<std::string_view> rawText(const std::string& name) const;

private:
    std::optional<int> index(const std::string& name) const;
    sqlite3_stmt* stmt_;
    const std::map<std::string, int>& columns_;
};

class SQLiteDB {
public:
    using RowFn = std::function<void(const SQLRow&)>;

    SQLiteDB(sqlite3* handle, std::function<void()> cleanup, platform::CancelFlag cancel);
    ~SQLiteDB() { close(); }
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    void query(const std::string& sql, const std::vector<int64_t>& ints, const std::vector<std::string>& texts,
               const RowFn& row);
    void query(const std::string& sql, const RowFn& row) { query(sql, {}, {}, row); }
    bool hasTable(const std::string& name);
    std::optional<int64_t> scalar(const std::string& sql);
    std::set<std::string> columns(const std::string& table);
    static std::string pick(const std::set<std::string>& available, const std::vector<std::string>& wanted,
                            const std::string& prefix = "");
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    static int onProgress(void* self);
    sqlite3* handle_;
    std::function<void()> cleanup_;
    platform::CancelFlag cancel_;
    int64_t calls_ = 0;
};

namespace AppDatabase {

inline constexpr int64_t maxBytes = 1'500'000'000;
inline constexpr int64_t pieceBytes = 4'194'304;
inline constexpr const char* temporaryPrefix = "orvel-export-";

// None when the backup has no regular file there. `cancel` stops a running
// statement (the query then throws ExportCancelled).
std::unique_ptr<SQLiteDB> load(const BackupSession& session, const std::string& domain, const std::string& path,
                               platform::CancelFlag cancel = {});
// $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryRoot();
// Removes this user's "orvel-export-*" folders that a crash left behind.
void removeStaleTemporaryFolders();

} // namespace AppDatabase

} // namespace orvel::iosbackup
