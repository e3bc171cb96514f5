#include "iosbackup/manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iosbackup/errors.h"
#include "iosbackup/outside_io.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/posix_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace orvel::iosbackup {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistNode;

namespace {
constexpr platform::EnumName<RejectReason> kRejectReasons[] = {{RejectReason::badID, "badID"},
                                                               {RejectReason::badDomain, "badDomain"},
                                                               {RejectReason::badPath, "badPath"},
                                                               {RejectReason::badFlags, "badFlags"},
                                                               {RejectReason::badRecord, "badRecord"}};
} // namespace

std::span<const platform::EnumName<RejectReason>> enumNames(RejectReason) {
    return kRejectReasons;
}

int64_t ManifestIndex::rejectedTotal() const {
    int64_t total = 0;
    for (const auto& [reason, count] : rejected) total += count;
    return total;
}

std::string sha1Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string fileID(const std::string& domain, const std::string& relativePath) {
    return sha1Hex(domain + "-" + relativePath);
}

namespace {

[[noreturn]] void formatError(const std::string& sentence) {
    throw IOSBackupError::formatError(sentence);
}

// Resolves archive references: a UID names an element of $objects.
class Archive {
public:
    explicit Archive(const PlistArray& objects) : objects_(objects) {}
    const PlistNode* resolve(const PlistNode* value) const {
        for (int i = 0; value; ++i) {
            const auto* uid = value->get<platform::PlistUid>();
            if (!uid) return value;
            if (i == 64) formatError("Archived object references loop.");
            if (uid->value < 0 || uint64_t(uid->value) >= objects_.size())
                formatError("Archived object reference is out of range.");
            value = objects_[size_t(uid->value)].get();
        }
        return value;
    }
    const PlistNode* field(const PlistNode& dict, const char* key) const { return resolve(dict.find(key)); }

private:
    const PlistArray& objects_;
};

// An integer, or a finite real truncated toward zero; reals beyond the
// 64-bit range read as nothing.
std::optional<int64_t> wholeNumber(const PlistNode* value) {
    if (!value) return std::nullopt;
    if (const auto* i = value->get<int64_t>()) return *i;
    if (const auto* r = value->get<double>()) {
        if (!std::isfinite(*r) || *r >= 9.2e18 || *r <= -9.2e18) return std::nullopt;
        return static_cast<int64_t>(std::trunc(*r));
    }
    return std::nullopt;
}

std::optional<int64_t> floorSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds >= 9.2e18 || seconds <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::floor(seconds));
}

std::optional<int64_t> timestamp(const PlistNode* value) {
    if (!value) return std::nullopt;
    if (const auto* date = value->get<platform::PlistDate>())
        return floorSeconds(date->secondsSince2001 + platform::kPlistEpochOffset);
    if (const auto* i = value->get<int64_t>()) return *i;
    if (const auto* r = value->get<double>()) return floorSeconds(*r);
    return std::nullopt;
}

} // namespace

MBFileMeta MBFileMeta::decode(const uint8_t* data, size_t size) {
    if (size > maxBytes) formatError("File record is too large.");
    platform::PlistPtr top;
    try {
        top = platform::BinaryPlistParser(std::string_view(reinterpret_cast<const char*>(data), size)).run();
    } catch (const platform::PlistError& error) {
        formatError(error.what());
    }
    static const PlistArray none;
    const auto* archive = top->get<PlistDict>();
    const PlistNode* objectsValue = archive && !archive->empty() ? top->find("$objects") : nullptr;
    const auto* objects = objectsValue ? objectsValue->get<PlistArray>() : nullptr;
    if (!objects) formatError("File record has no archived objects.");
    Archive resolver(*objects);

    PlistNode defaultRoot;
    defaultRoot.value = platform::PlistUid{1};
    const PlistNode* rootRef = &defaultRoot;
    if (const PlistNode* topDict = top->find("$top"); topDict && topDict->get<PlistDict>())
        if (const PlistNode* root = topDict->find("root")) rootRef = root;
    const PlistNode* root = resolver.resolve(rootRef);
    if (!root || !root->get<PlistDict>()) formatError("File record root is not a dictionary.");

    MBFileMeta meta;
    const PlistNode* sizeValue = resolver.field(*root, "Size");
    if (sizeValue) {
        if (const auto* r = sizeValue->get<double>(); r && std::isfinite(*r) && (*r < 0 || *r >= 1099511627777.0))
            formatError("File record size is out of range.");
        if (auto whole = wholeNumber(sizeValue)) {
            if (*whole < 0 || *whole > 1'099'511'627'776) formatError("File record size is out of range.");
            meta.size = *whole;
        }
    }

    int64_t keyClass = 0;
    const PlistNode* keyValue = resolver.field(*root, "EncryptionKey");
    const platform::PlistData* keyBytes = keyValue ? keyValue->get<platform::PlistData>() : nullptr;
    if (keyValue && !keyBytes && keyValue->get<PlistDict>())
        if (const PlistNode* inner = resolver.field(*keyValue, "NS.data")) keyBytes = inner->get<platform::PlistData>();
    if (keyBytes && keyBytes->size() >= 5) {
        const auto& k = *keyBytes;
        uint32_t raw = uint32_t(k[0]) | (uint32_t(k[1]) << 8) | (uint32_t(k[2]) << 16) | (uint32_t(k[3]) << 24);
        keyClass = static_cast<int32_t>(raw);
        meta.wrappedKey = Bytes(k.begin() + 4, k.end());
    }

    if (const PlistNode* target = resolver.field(*root, "Target"))
        if (const auto* text = target->get<std::string>())
            meta.symlinkTarget = platform::Text::truncateGraphemes(*text, 4096);
    meta.mode = wholeNumber(resolver.field(*root, "Mode")).value_or(0);
    meta.modified = timestamp(resolver.field(*root, "LastModified"));
    meta.birth = timestamp(resolver.field(*root, "Birth"));
    const PlistNode* protection = resolver.field(*root, "ProtectionClass");
    if (protection && (protection->get<int64_t>() || protection->get<double>()))
        meta.protectionClass = wholeNumber(protection).value_or(0);
    else
        meta.protectionClass = keyClass;
    return meta;
}

namespace {

// Every statement of an untrusted database gets at most this many virtual
// machine steps (far above what reading five million rows takes).
constexpr int kProgressPeriod = 10'000;
constexpr int64_t kProgressBudget = 400'000;

int progressGuard(void* counter) {
    auto* calls = static_cast<int64_t*>(counter);
    return ++*calls > kProgressBudget ? 1 : 0;
}

void budgetFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_null(context);
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool hardenUntrustedDatabase(sqlite3* db, bool allowViews) {
    bool ok = true;
    const int off[] = {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                       SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION};
    for (int option : off) ok = sqlite3_db_config(db, option, 0, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, allowViews ? 1 : 0, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_enable_load_extension(db, 0) == SQLITE_OK && ok;
    // The counter must live as long as the connection: a direct-only function
    // that nothing calls owns it, and SQLite frees it when the connection closes.
    auto* counter = static_cast<int64_t*>(sqlite3_malloc64(sizeof(int64_t)));
    if (!counter) return false;
    *counter = 0;
    if (sqlite3_create_function_v2(db, "orvel_work_budget", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, counter, budgetFunction,
                                   nullptr, nullptr, sqlite3_free) != SQLITE_OK)
        return false;
    sqlite3_progress_handler(db, kProgressPeriod, progressGuard, counter);
    ok = exec(db, "PRAGMA cell_size_check=ON") && ok;
    ok = exec(db, "PRAGMA mmap_size=0") && ok;
    *counter = 0;
    return ok;
}

namespace ManifestReader {

void Opened::close() {
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    if (cleanup_) {
        auto cleanup = std::move(cleanup_);
        cleanup_ = nullptr;
        cleanup();
    }
}

DatabaseBytes readWhole(const std::string& path) {
    auto file = detail::openOutside(path, true);
    if (file.size <= 0 || file.size > maxDatabaseBytes) formatError("Manifest.db is empty or too large.");
    DatabaseBytes bytes;
    bytes.data.reset(static_cast<uint8_t*>(sqlite3_malloc64(uint64_t(file.size))));
    if (!bytes.data) throw IOSBackupError::io("Out of memory reading Manifest.db.");
    bytes.size = detail::readAt(file.fd.get(), bytes.data.get(), size_t(file.size), 0, path);
    return bytes;
}

void decryptWhole(DatabaseBytes& data, const SecretBytes& key) {
    if (data.size < 16 || data.size % 16 != 0) formatError("Manifest.db is not a whole number of AES blocks.");
    const uint8_t zeroIV[16] = {};
    BackupCrypto::cbcDecryptInPlace(key, zeroIV, data.data.get(), data.size);
    int pad = BackupCrypto::pkcs7PadLength(data.data.get() + data.size - 16, 16);
    if (pad == 0) formatError("Manifest.db did not decrypt (bad padding).");
    data.size -= size_t(pad);
}

namespace {

sqlite3* openFromCopy(const std::string& dbPath, const DatabaseBytes& bytes) {
    const std::string folder = detail::temporaryRoot() + "/orvel-manifest-" + platform::newUUID();
    if (::mkdir(folder.c_str(), 0700) != 0) throw platform::SystemError(errno, folder);
    auto removeFolder = [folder] {
        try {
            platform::removeTree(folder);
        } catch (...) {}
    };
    const std::string copy = folder + "/Manifest.db";
    sqlite3* db = nullptr;
    try {
        detail::writeNewPrivateFile(copy, bytes.data.get(), bytes.size);
        DatabaseBytes wal = readWhole(dbPath + "-wal");
        detail::writeNewPrivateFile(copy + "-wal", wal.data.get(), wal.size);
    } catch (...) {
        removeFolder();
        throw;
    }
    int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK || !db || !hardenUntrustedDatabase(db) || !exec(db, "PRAGMA query_only=ON")) {
        if (db) sqlite3_close(db);
        removeFolder();
        formatError("Manifest.db could not be opened.");
    }
    return db;
}

} // namespace

Opened openDatabase(const std::string& dbPath, const SecretBytes* manifestKey) {
    DatabaseBytes bytes = readWhole(dbPath);
    if (manifestKey) {
        decryptWhole(bytes, *manifestKey);
    } else if (platform::lexists(dbPath + "-wal")) {
        sqlite3* db = openFromCopy(dbPath, bytes);
        std::string folder = platform::parentPath(sqlite3_db_filename(db, "main"));
        return Opened(db, [folder] {
            try {
                platform::removeTree(folder);
            } catch (...) {}
        });
    }
    static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (bytes.size < 16 || std::memcmp(bytes.data.get(), header, 16) != 0)
        formatError(manifestKey ? "Manifest.db did not decrypt to a database."
                                : "Manifest.db is not a SQLite database.");
    uint8_t* raw = bytes.data.get();
    if (bytes.size >= 20 && (raw[18] == 2 || raw[19] == 2)) raw[18] = raw[19] = 1; // WAL mode off: no log in memory

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK || !db) {
        if (db) sqlite3_close(db);
        formatError("Could not create an in-memory database.");
    }
    if (!hardenUntrustedDatabase(db)) {
        sqlite3_close(db);
        formatError("Could not create an in-memory database.");
    }
    const auto size = static_cast<sqlite3_int64>(bytes.size);
    // SQLite owns the buffer from here, on failure too.
    int rc = sqlite3_deserialize(db, "main", bytes.data.release(), size, size,
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        formatError("Manifest.db could not be opened.");
    }
    if (!exec(db, "PRAGMA mmap_size=0") || !exec(db, "PRAGMA cell_size_check=ON")) {
        sqlite3_close(db);
        formatError("Manifest.db could not be opened.");
    }
    return Opened(db, nullptr);
}

namespace {

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Text up to its first zero byte, ill-formed UTF-8 repaired.
std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text) return {};
    std::string_view view(text, size_t(sqlite3_column_bytes(stmt, column)));
    view = view.substr(0, view.find('\0'));
    return platform::Text::sanitizeUtf8(view);
}

bool longerThan(const std::string& text, size_t characters) {
    // A character is at least one byte, so short texts need no counting.
    return text.size() > characters && platform::Text::graphemeCount(text) > characters;
}

bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

ManifestIndex query(sqlite3* db) {
    {
        Statement type;
        if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &type.stmt,
                               nullptr) != SQLITE_OK)
            formatError("Manifest.db could not be read.");
        sqlite3_bind_text(type.stmt, 1, "Files", -1, SQLITE_STATIC);
        int rc = sqlite3_step(type.stmt);
        if (rc == SQLITE_DONE) formatError("Manifest.db has no Files table.");
        if (rc != SQLITE_ROW) formatError("Manifest.db is damaged.");
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(type.stmt, 0));
        if (!kind || std::strcmp(kind, "table") != 0) formatError("Manifest.db has no Files table.");
    }
    std::vector<std::string> columns;
    {
        Statement info;
        if (sqlite3_prepare_v2(db, "PRAGMA table_info(Files)", -1, &info.stmt, nullptr) != SQLITE_OK)
            formatError("Manifest.db could not be read.");
        int rc;
        while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW)
            if (sqlite3_column_type(info.stmt, 1) == SQLITE_TEXT) columns.push_back(columnText(info.stmt, 1));
        if (rc != SQLITE_DONE) formatError("Manifest.db is damaged.");
    }
    if (columns.empty()) formatError("Manifest.db has no Files table.");
    for (const char* name : {"fileID", "domain", "relativePath", "flags", "file"})
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            formatError(std::string("Manifest.db Files table has no ") + name + " column.");

    Statement select;
    if (sqlite3_prepare_v2(db, "SELECT fileID, domain, relativePath, flags, file FROM Files", -1, &select.stmt,
                           nullptr) != SQLITE_OK)
        formatError("Manifest.db could not be read.");
    ManifestIndex index;
    int64_t rows = 0;
    for (;;) {
        int rc = sqlite3_step(select.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) formatError("Manifest.db is damaged.");
        if (++rows > maxRows) formatError("Manifest.db lists more files than Orvel can index.");
        sqlite3_stmt* s = select.stmt;
        auto reject = [&](RejectReason reason) { ++index.rejected[reason]; };

        if (sqlite3_column_type(s, 0) != SQLITE_TEXT) {
            reject(RejectReason::badID);
            continue;
        }
        const auto* idText = sqlite3_column_text(s, 0);
        const int idBytes = sqlite3_column_bytes(s, 0);
        if (idBytes != 40 || !std::all_of(idText, idText + 40, isHex)) {
            reject(RejectReason::badID);
            continue;
        }

        if (sqlite3_column_type(s, 1) != SQLITE_TEXT) {
            reject(RejectReason::badDomain);
            continue;
        }
        std::string domain = columnText(s, 1);
        if (domain.empty() || longerThan(domain, 512)) {
            reject(RejectReason::badDomain);
            continue;
        }

        const int pathType = sqlite3_column_type(s, 2);
        if (pathType != SQLITE_NULL && pathType != SQLITE_TEXT) {
            reject(RejectReason::badPath);
            continue;
        }
        std::string path = pathType == SQLITE_NULL ? std::string() : columnText(s, 2);
        if (longerThan(path, 4096)) {
            reject(RejectReason::badPath);
            continue;
        }

        if (sqlite3_column_type(s, 3) != SQLITE_INTEGER) {
            reject(RejectReason::badFlags);
            continue;
        }
        const int64_t flags = sqlite3_column_int64(s, 3);
        if (flags != 1 && flags != 2 && flags != 4) {
            reject(RejectReason::badFlags);
            continue;
        }

        std::optional<MBFileMeta> meta;
        if (sqlite3_column_type(s, 4) == SQLITE_BLOB && sqlite3_column_bytes(s, 4) > 0) {
            const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(s, 4));
            try {
                meta = MBFileMeta::decode(blob, size_t(sqlite3_column_bytes(s, 4)));
            } catch (const IOSBackupError&) {}
        }
        if (flags == FileFlag::file && !meta) {
            reject(RejectReason::badRecord);
            continue;
        }

        ManifestEntry entry;
        entry.fileID.assign(reinterpret_cast<const char*>(idText), 40);
        for (char& c : entry.fileID) c = char(std::tolower(static_cast<unsigned char>(c)));
        entry.domain = std::move(domain);
        entry.relativePath = std::move(path);
        entry.flags = flags;
        if (meta) {
            entry.size = flags == FileFlag::file ? meta->size : 0;
            entry.modified = meta->modified;
            entry.birth = meta->birth;
            entry.protectionClass = meta->protectionClass;
            if (meta->wrappedKey && meta->wrappedKey->size() == 40) entry.wrappedKey = std::move(meta->wrappedKey);
            entry.symlinkTarget = std::move(meta->symlinkTarget);
        }
        if (entry.fileID != fileID(entry.domain, entry.relativePath)) ++index.idMismatches;
        index.entries.push_back(std::move(entry));
    }
    return index;
}

} // namespace ManifestReader

} // namespace orvel::iosbackup
