/*
 * Keeps one cached faces database per store and turns each change into a rewrite of the whole
 * file. load() and mutateWith() fill the cache through read() on first use, under the same mutex;
 * mutateWith() then edits a copy, passes it to write() and swaps it into the cache last. A file
 * that read() refuses therefore never gets as far as write(). shared() hands callers in one
 * process the same store for the same file, so they also share its cache and lock.
 */
#include "faces/face_store.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/digest.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/store_io.h"

namespace orvel::faces {

namespace {

// Stores this thread is inside mutate() or load() of, to refuse a call back into one.
thread_local std::vector<const FaceStore*> tStoresEntered;

// Marks one store as entered by this thread. It must be built before the mutex is locked:
// std::mutex is not recursive, so a nested call has to meet the logic_error before it tries to
// lock again. Guards are scoped objects and end in reverse order, so pop_back() removes the right
// entry. A change to one store may still use a different one.
class Entered {
public:
    explicit Entered(const FaceStore* store) {
        if (std::find(tStoresEntered.begin(), tStoresEntered.end(), store) != tStoresEntered.end())
            throw std::logic_error("The face store was called from inside one of its own changes.");
        tStoresEntered.push_back(store);
    }
    ~Entered() { tStoresEntered.pop_back(); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
};

constexpr mode_t kPrivateFile = 0600;

// Copies the file as it is now beside itself, once: the copy is never
// refreshed. A failed copy is left out, never half made.
void backUp(const std::string& path, const std::string& backup) {
    // An absent file has nothing to keep, and an existing backup holds older content that must
    // survive. The failures handled below simply return, so the write goes ahead without a backup.
    if (!platform::lexists(path) || platform::lexists(backup)) return;
    auto read = platform::readWholeFile(path);
    if (!read.ok()) return;
    try {
        platform::UniqueFd fd(platform::createExclusive(backup, kPrivateFile));
        if (!fd.valid()) return;
        if (platform::writeAll(fd.get(), read.bytes) != 0) {
            ::unlink(backup.c_str());
            return;
        }
    } catch (const platform::SystemError&) {}
}

} // namespace

FaceStoreError::FaceStoreError(Kind kind, std::string sentence, std::string detail, int64_t version)
    : orvel::Error(std::move(sentence)), kind_(kind), detail_(std::move(detail)), version_(version) {}

FaceStoreError FaceStoreError::unreadable(const std::string& detail) {
    return FaceStoreError(Kind::unreadable,
                          "The face database could not be read (" + detail + "). It was left untouched.", detail, 0);
}

FaceStoreError FaceStoreError::unsupportedVersion(int64_t version) {
    return FaceStoreError(Kind::unsupportedVersion,
                          "The face database has schema version " + std::to_string(version) +
                              "; only version 2 is supported. It was left untouched.",
                          "", version);
}

FaceStoreError FaceStoreError::readOnly() {
    return FaceStoreError(Kind::readOnly, "The face database is open read-only.", "", 0);
}

std::string FaceStore::resolvePath(const platform::AppPaths::Environment& environment) {
    return platform::AppPaths::storePath(environment, "ORVEL_FACES_FILE", fileName, platform::TildeExpansion::expand);
}

FaceStore::FaceStore(std::string path, bool readOnly) : path_(std::move(path)), readOnly_(readOnly) {}

std::shared_ptr<FaceStore> FaceStore::shared(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<FaceStore>> stores;
    const std::string key = platform::resolveExistingPart(std::filesystem::absolute(path).lexically_normal().string());
    std::lock_guard lock(mutex);
    // The map holds weak pointers: a store lives as long as some caller keeps it, and an expired
    // entry is replaced here.
    if (auto existing = stores[key].lock()) return existing;
    auto store = std::make_shared<FaceStore>(path);
    stores[key] = store;
    return store;
}

FaceDatabase FaceStore::load() {
    Entered entered(this);
    std::lock_guard lock(mutex_);
    if (!cache_) cache_ = read(path_);
    return *cache_;
}

void FaceStore::mutateWith(const std::function<void(FaceDatabase&)>& change) {
    if (readOnly_) throw FaceStoreError::readOnly();
    Entered entered(this);
    std::lock_guard lock(mutex_);
    // If read() throws, cache_ stays empty and the next call tries the file again.
    if (!cache_) cache_ = read(path_);
    FaceDatabase copy = *cache_;
    change(copy);
    write(copy);
    cache_ = std::move(copy);
}

FaceDatabase FaceStore::read(const std::string& path) {
    auto file = platform::readWholeFile(path);
    if (file.missing()) return FaceDatabase::empty();
    if (!file.ok()) throw FaceStoreError::unreadable(platform::SystemError(file.error, path).what());
    FaceDatabase db;
    try {
        db = FaceFile::decode(file.bytes);
    } catch (const FaceFileError& e) {
        throw FaceStoreError::unreadable(e.what());
    }
    // Checked after decoding, so a file of another version that also lacks a required root key is
    // reported as unreadable instead.
    if (db.version != 2) throw FaceStoreError::unsupportedVersion(db.version);
    return db;
}

void FaceStore::write(const FaceDatabase& db) {
    // Encoded first, so a value that cannot be written touches nothing.
    const std::string bytes = FaceFile::encode(db);
    try {
        platform::makePrivateFolders(platform::parentPath(path_));
    } catch (const platform::SystemError& e) {
        throw platform::StoreWriteError(e.code(), e.path());
    }
    // Has to come before the replacement below, after which the old content is gone.
    backUp(path_, path_ + "." + std::string(backupExtension));
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Process 512 at millisecond 1714555800123 gets "<path>.512.1714555800123.tmp", so two
    // processes writing at once use different names in the target's folder.
    const std::string temporary = path_ + "." + std::to_string(::getpid()) + "." + std::to_string(millis) + ".tmp";
    platform::writeFileAtomically(path_, bytes, {.temporaryPath = temporary, .createMode = kPrivateFile});
}

std::string FaceStore::fileKey(std::string_view path) {
    // Two spellings of one path, such as "/a/b" and "/a//b", give different keys.
    return platform::sha1Hex(path).substr(0, 20);
}

} // namespace orvel::faces
