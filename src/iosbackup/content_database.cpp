/*
 * Lets SQLite read a database out of a FileContent through a small read-only VFS.
 * openContentDatabase parks the content in a mutex-guarded map under a fresh name and opens that
 * name; SQLite calls back into openFile, which takes the content out of the map and ties it to the
 * SQLite file object. Page reads then go to FileContent, writes and truncations are refused, and
 * locks do nothing. Closing the file deletes the content.
 */
#include "iosbackup/content_database.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace orvel::iosbackup {

namespace {

constexpr const char* kVfsName = "orvel-content";

// Contents waiting for SQLite to open them, by the name given to sqlite3_open_v2.
struct Waiting {
    std::mutex lock;
    // Raised under the lock before use, so two opens at the same time get different names; the
    // first is orvel-content-1.
    uint64_t next = 0;
    std::map<std::string, std::unique_ptr<FileContent>> byName;
};

Waiting& waiting() {
    static Waiting instance;
    return instance;
}

// A null name asks SQLite for its default VFS. contentVfs registers without becoming the default,
// so the two are not confused.
sqlite3_vfs* systemVfs() {
    static sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    return vfs;
}

// SQLite allocates this as raw memory and passes it around as sqlite3_file, so base must stay the
// first member for the casts to hold. No constructor or destructor runs, which is why content is a
// plain pointer freed by closeContent.
struct ContentFile {
    sqlite3_file base;
    FileContent* content;
};

FileContent& contentOf(sqlite3_file* file) {
    return *reinterpret_cast<ContentFile*>(file)->content;
}

int closeContent(sqlite3_file* file) {
    auto* own = reinterpret_cast<ContentFile*>(file);
    delete own->content;
    own->content = nullptr;
    return SQLITE_OK;
}

int readContent(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    auto* bytes = static_cast<uint8_t*>(out);
    int64_t got = 0;
    try {
        // An exception must not pass through SQLite's C frames, so a failure becomes an error code
        // here.
        got = contentOf(file).readInto(offset, bytes, amount);
    } catch (...) {
        return SQLITE_IOERR_READ;
    }
    // File format versions 2 (write-ahead log) read as 1: the log is never looked for.
    if (offset <= 18 && offset + got >= 20) {
        // Bytes 18 and 19 of the database header are its write and read versions, and the buffer
        // begins at offset. A 100-byte read at 0 patches bytes[18] and bytes[19]; a 16-byte read
        // at 24 touches neither.
        uint8_t* versions = bytes + (18 - offset);
        if (versions[0] == 2 || versions[1] == 2) versions[0] = versions[1] = 1;
    }
    if (got < amount) {
        // SQLite requires the unread tail to be zeroed on a short read; leftover bytes there could
        // be taken for page data.
        std::memset(bytes + got, 0, size_t(amount - got));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int refuseWrite(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_IOERR_WRITE;
}
int refuseTruncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_IOERR_TRUNCATE;
}
int syncNothing(sqlite3_file*, int) {
    return SQLITE_OK;
}
int contentSize(sqlite3_file* file, sqlite3_int64* size) {
    *size = contentOf(file).size();
    return SQLITE_OK;
}
int noLock(sqlite3_file*, int) {
    return SQLITE_OK;
}
int noReservedLock(sqlite3_file*, int* held) {
    *held = 0;
    return SQLITE_OK;
}
int noControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}
int sectorSize(sqlite3_file*) {
    return 4096;
}
// Promises SQLite that the file cannot change, so it skips locking and change checks. This holds
// only while the content stays read-only.
int immutable(sqlite3_file*) {
    return SQLITE_IOCAP_IMMUTABLE;
}

// Version 1: no shared memory, no memory mapping.
const sqlite3_io_methods kContentMethods = [] {
    sqlite3_io_methods methods{};
    methods.iVersion = 1;
    methods.xClose = closeContent;
    methods.xRead = readContent;
    methods.xWrite = refuseWrite;
    methods.xTruncate = refuseTruncate;
    methods.xSync = syncNothing;
    methods.xFileSize = contentSize;
    methods.xLock = noLock;
    methods.xUnlock = noLock;
    methods.xCheckReservedLock = noReservedLock;
    methods.xFileControl = noControl;
    methods.xSectorSize = sectorSize;
    methods.xDeviceCharacteristics = immutable;
    return methods;
}();

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // SQLite calls xClose after a failed open unless pMethods is null, so it is cleared before any
    // return.
    file->pMethods = nullptr;
    // Sorts and temporary tables get anonymous files from the system; nothing
    // else (no journal, no log) is ever opened beside a content database.
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return name ? SQLITE_CANTOPEN : systemVfs()->xOpen(systemVfs(), name, file, flags, outFlags);
    std::unique_ptr<FileContent> content;
    {
        Waiting& w = waiting();
        std::lock_guard guard(w.lock);
        auto found = name ? w.byName.find(name) : w.byName.end();
        if (found == w.byName.end()) return SQLITE_CANTOPEN;
        content = std::move(found->second);
        w.byName.erase(found);
    }
    auto* own = reinterpret_cast<ContentFile*>(file);
    // Ownership passes from the unique_ptr to the SQLite file; from here closeContent is what
    // frees it.
    own->content = content.release();
    own->base.pMethods = &kContentMethods;
    if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int deleteNothing(sqlite3_vfs*, const char*, int) {
    return SQLITE_OK;
}
// With no journal or log reported, SQLite never tries to recover the database from one.
int nothingExists(sqlite3_vfs*, const char*, int, int* exists) {
    *exists = 0;
    return SQLITE_OK;
}
// The name must come back unchanged, because openFile looks it up in the map exactly as given.
int fullName(sqlite3_vfs*, const char* name, int room, char* out) {
    sqlite3_snprintf(room, out, "%s", name);
    return SQLITE_OK;
}
int randomness(sqlite3_vfs*, int count, char* out) {
    return systemVfs()->xRandomness(systemVfs(), count, out);
}
int sleepFor(sqlite3_vfs*, int micros) {
    return systemVfs()->xSleep(systemVfs(), micros);
}
int currentTime(sqlite3_vfs*, double* now) {
    return systemVfs()->xCurrentTime(systemVfs(), now);
}
int lastError(sqlite3_vfs*, int room, char* out) {
    if (room > 0) out[0] = '\0';
    return 0;
}
int currentTime64(sqlite3_vfs*, sqlite3_int64* now) {
    return systemVfs()->xCurrentTimeInt64(systemVfs(), now);
}

sqlite3_vfs* contentVfs() {
    static sqlite3_vfs* const vfs = [] {
        static sqlite3_vfs made{};
        made.iVersion = 2;
        // SQLite uses one size for all files of a VFS, and temporary files are opened in this
        // memory by the system VFS, so it must hold the larger of the two structures.
        made.szOsFile = std::max(int(sizeof(ContentFile)), systemVfs()->szOsFile);
        made.mxPathname = systemVfs()->mxPathname;
        made.zName = kVfsName;
        made.xOpen = openFile;
        made.xDelete = deleteNothing;
        made.xAccess = nothingExists;
        made.xFullPathname = fullName;
        made.xRandomness = randomness;
        made.xSleep = sleepFor;
        made.xCurrentTime = currentTime;
        made.xGetLastError = lastError;
        made.xCurrentTimeInt64 = currentTime64;
        sqlite3_vfs_register(&made, 0);
        return &made;
    }();
    return vfs;
}

} // namespace

sqlite3* openContentDatabase(FileContent content, bool oneThread) {
    // The VFS must be registered before sqlite3_open_v2 looks it up by name.
    contentVfs();
    std::string name;
    {
        Waiting& w = waiting();
        std::lock_guard guard(w.lock);
        name = "orvel-content-" + std::to_string(++w.next);
        w.byName.emplace(name, std::make_unique<FileContent>(std::move(content)));
    }
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | (oneThread ? SQLITE_OPEN_NOMUTEX : 0), kVfsName);
    {
        Waiting& w = waiting();
        std::lock_guard guard(w.lock);
        w.byName.erase(name); // still there when SQLite never opened it
    }
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle that has to be closed; closing a null one does
        // nothing.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

} // namespace orvel::iosbackup
