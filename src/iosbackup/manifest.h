#pragma once
// Manifest.db: the list of every file of a backup, read strictly and without
// trusting it into a checked index.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "iosbackup/crypto.h"
#include "platform/digest.h"
#include "platform/enum_text.h"

namespace orvel::iosbackup {

namespace FileFlag {
inline constexpr int64_t file = 1;
inline constexpr int64_t directory = 2;
inline constexpr int64_t symlink = 4;
} // namespace FileFlag

struct ManifestEntry {
    std::string fileID;
    std::string domain;
    std::string relativePath;
    int64_t flags = 0;
    int64_t size = 0;
    std::optional<int64_t> modified; // whole seconds since 1970
    std::optional<int64_t> birth;    // whole seconds since 1970
    int64_t protectionClass = 0;
    std::optional<Bytes> wrappedKey; // exactly 40 bytes when present
    std::optional<std::string> symlinkTarget;

    bool isFile() const { return flags == FileFlag::file; }
    bool isDirectory() const { return flags == FileFlag::directory; }
    bool isSymlink() const { return flags == FileFlag::symlink; }
    bool operator==(const ManifestEntry&) const = default;
};

// The checked rows of a manifest, held compactly (a manifest can list
// millions): each row is one packed record in shared blocks, each domain is
// kept once, and an id that is the SHA-1 of its domain and path is not kept
// at all. Reading a row builds a ManifestEntry; the accessors copy nothing.
class ManifestTable {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ManifestEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ManifestEntry;
        Iterator() = default;
        Iterator(const ManifestTable* table, size_t row) : table_(table), row_(row) {}
        ManifestEntry operator*() const { return (*table_)[row_]; }
        Iterator& operator++() {
            ++row_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++row_;
            return old;
        }
        bool operator==(const Iterator& other) const { return row_ == other.row_; }

    private:
        const ManifestTable* table_ = nullptr;
        size_t row_ = 0;
    };

    ManifestTable() = default;
    ManifestTable(std::initializer_list<ManifestEntry> rows);
    ManifestTable(const ManifestTable& other);
    ManifestTable(ManifestTable&&) noexcept = default;
    ManifestTable& operator=(ManifestTable other) noexcept;

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    void push_back(const ManifestEntry& entry);
    // As push_back, for a caller that already compared the id with the SHA-1 of domain and path.
    void add(const ManifestEntry& entry, bool idIsHash);
    ManifestEntry operator[](size_t row) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    size_t domainCount() const { return domains_.size(); }
    std::string_view domainName(size_t domain) const { return domains_[domain]; }
    size_t domainID(size_t row) const;
    std::string_view domain(size_t row) const { return domains_[domainID(row)]; }
    std::string_view relativePath(size_t row) const;
    int64_t flags(size_t row) const;
    bool isFile(size_t row) const { return flags(row) == FileFlag::file; }
    // The recorded size (the reader keeps 0 for anything but a file).
    int64_t fileSize(size_t row) const;

private:
    struct Head; // the fields every scan reads, decoded from the front of a record
    Head head(size_t row) const;
    uint8_t* reserve(size_t bytes);
    void commit(const uint8_t* start, size_t used);
    std::string_view keep(std::string_view text);

    std::vector<const uint8_t*> rows_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    uint8_t* free_ = nullptr;
    size_t freeBytes_ = 0;
    size_t sharedBytes_ = 0; // in shared blocks so far
    std::vector<std::string_view> domains_;
    std::unordered_map<std::string_view, uint32_t> domainIDs_;
};

enum class RejectReason { badID, badDomain, badPath, badFlags, badRecord };

// Stored texts: each case's name.
std::span<const platform::EnumName<RejectReason>> enumNames(RejectReason);

struct ManifestIndex {
    ManifestTable entries;
    std::map<RejectReason, int64_t> rejected;
    int64_t idMismatches = 0;
    int64_t rejectedTotal() const;
};

struct MBFileMeta {
    int64_t size = 0;
    int64_t mode = 0;
    std::optional<int64_t> modified;
    std::optional<int64_t> birth;
    int64_t protectionClass = 0;
    std::optional<Bytes> wrappedKey;
    std::optional<std::string> symlinkTarget;
    bool operator==(const MBFileMeta&) const = default;

    static constexpr size_t maxBytes = 102'400;
    static MBFileMeta decode(const uint8_t* data, size_t size);
};

// Whether bytes begin with the 16-byte SQLite header ("SQLite format 3" and a zero byte).
bool startsWithSQLiteHeader(const void* bytes, size_t size);

// SHA-1 of domain, "-" and path as 40 lower-case hex digits.
std::string fileID(const std::string& domain, const std::string& relativePath);
using platform::sha1Hex;

// The work one statement of an outside database may do before it is taken as
// runaway: a check every kWorkCheckSteps virtual-machine steps, kWorkBudget
// checks (2·10^8 steps, one to two seconds of one core). Reading the
// 5,000,000 rows a manifest may hold takes about 3,500 checks, a sorted join
// of 1,000,000 messages about 2,500.
inline constexpr int kWorkCheckSteps = 10'000;
inline constexpr int64_t kWorkBudget = 20'000;

// Settings for a database file that came from outside: defensive mode, no
// trusted schema, views, triggers, tokenizers or extensions, cell checks on,
// no memory mapping, and a bound on the work any statement may do. Call right
// after opening, before the first statement. Returns false when a setting was
// refused. App databases keep their views (`allowViews`); the work bound holds for them too.
bool hardenUntrustedDatabase(sqlite3* db, bool allowViews = false);

// An SQLite buffer (sqlite3_malloc64) holding a whole database file.
struct DatabaseBytes {
    std::unique_ptr<uint8_t, void (*)(void*)> data{nullptr, sqlite3_free};
    size_t size = 0;

    // `size` bytes, data null when out of memory. A large buffer asks for huge
    // pages: it is filled at once, and faulting it in page by page costs more than the read.
    static DatabaseBytes allocate(size_t size);
};

namespace ManifestReader {

inline constexpr int64_t maxDatabaseBytes = 2'147'483'648;
inline constexpr int64_t maxRows = 5'000'000;

// An open manifest connection. Closing it (or destroying it) closes the
// connection and then removes any private copy.
class Opened {
public:
    Opened(sqlite3* db, std::function<void()> cleanup) : db_(db), cleanup_(std::move(cleanup)) {}
    ~Opened() { close(); }
    Opened(Opened&& other) noexcept : db_(std::exchange(other.db_, nullptr)), cleanup_(std::move(other.cleanup_)) {
        other.cleanup_ = nullptr;
    }
    Opened& operator=(Opened&&) = delete;
    sqlite3* db() const { return db_; }
    void close();

private:
    sqlite3* db_;
    std::function<void()> cleanup_;
};

// The whole file (only a plain database with a write-ahead log is read so, for its private copy).
DatabaseBytes readWhole(const std::string& path);
// Read where it lies, page by page as SQLite asks (content_database.h); a
// plain database with a write-ahead log opens from a private copy instead.
// One thread at a time may use the connection.
Opened openDatabase(const std::string& dbPath, const SecretBytes* manifestKey);
ManifestIndex query(sqlite3* db);

} // namespace ManifestReader

} // namespace orvel::iosbackup
