/*
 * Keeps a backup history per source in one JSON file and tells from it which media items still
 * have an intact copy. Reading goes through readTop, which tells a missing file from an unusable
 * one, and decodeState, which picks out one source's entry. Both writers take the file's lock from
 * lockFor, then call saveLocked, which reads the file again and merges the new entry into it. load
 * turns an unusable file into a fresh state, so the refusal to overwrite one rests on that second
 * read. Marking joins the loaded records with a check of the copies on disk.
 */
#include "library/sync_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/digest.h"
#include "platform/file_hash.h"
#include "platform/fs_ops.h"
#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/paths.h"
#include "platform/store_envelope.h"
#include "platform/store_io.h"

namespace orvel::library {

using nlohmann::json;

SyncStoreError::SyncStoreError(std::string path)
    : Error("The sync history at " + path + " could not be read, so it was left untouched."), path_(std::move(path)) {}

namespace {

// The top-level object; an empty one when nothing is there.
json readTop(const std::string& path) {
    const platform::ReadResult read = platform::readWholeFile(path);
    // Only a missing file counts as an empty history. Any other failure must throw, since an empty
    // object here would let the next save replace the existing history.
    if (read.missing()) return json::object();
    if (!read.ok()) throw SyncStoreError(path);
    auto parsed = platform::parseStoreJson(read.bytes);
    if (!parsed || !parsed->is_object()) throw SyncStoreError(path);
    return std::move(*parsed);
}

// All or nothing: one bad field rejects the whole record. saveLocked uses the same answer to
// choose which stored values to carry over untouched, so a change here also changes what a save
// preserves.
std::optional<SyncedFileRecord> decodeRecord(const json& value) {
    if (!value.is_object()) return std::nullopt;
    SyncedFileRecord record;
    if (!platform::requireText(value, "hash", record.hash) ||
        !platform::requireText(value, "relativePath", record.relativePath) ||
        !platform::requireText(value, "backedUpAt", record.backedUpAt) ||
        !platform::requireWhole(value, "sizeBytes", record.sizeBytes) ||
        !platform::requireOptionalText(value, "outputPath", record.outputPath) ||
        !platform::requireOptionalText(value, "destRelative", record.destRelative))
        return std::nullopt;
    if (const nlohmann::json* modified = platform::presentField(value, "destModified")) {
        record.destModified = platform::integerNumber<int64_t>(*modified);
        if (!record.destModified) return std::nullopt;
    }
    return record;
}

json encodeRecord(const SyncedFileRecord& record) {
    json value = {{"backedUpAt", record.backedUpAt},
                  {"hash", record.hash},
                  {"relativePath", record.relativePath},
                  {"sizeBytes", record.sizeBytes}};
    if (record.destModified) value["destModified"] = *record.destModified;
    if (record.destRelative) value["destRelative"] = *record.destRelative;
    if (record.outputPath) value["outputPath"] = *record.outputPath;
    return value;
}

SyncState decodeState(const json& top, const std::string& sourceKey) {
    SyncState state;
    // Set before the early returns, so that a missing or malformed entry still yields a state that
    // can be saved under the requested key.
    state.sourceKey = sourceKey;
    const auto sources = top.find("sources");
    if (sources == top.end() || !sources->is_object()) return state;
    const auto member = sources->find(sourceKey);
    if (member == sources->end() || !member->is_object()) return state;
    state.version = platform::versionOf(*member).value_or(1);
    state.outputPath = platform::optionalText(*member, "outputPath");
    state.lastBackupAt = platform::optionalText(*member, "lastBackupAt");
    if (const auto files = member->find("files"); files != member->end() && files->is_object())
        for (const auto& [hash, value] : files->items())
            if (auto record = decodeRecord(value)) state.files.emplace(hash, std::move(*record));
    return state;
}

// One lock per history file in the process, across the read and the write of
// a save: a run that goes on after its page closed and a new one may save at once.
std::shared_ptr<std::mutex> lockFor(const std::string& path) {
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    // The resolved path is the key, so spellings that resolve alike share one mutex. It is worked
    // out before guard is taken, to keep that work from holding up other callers.
    const std::string key = platform::resolveExistingPart(path);
    std::lock_guard hold(guard);
    std::shared_ptr<std::mutex> lock = locks[key].lock();
    // The map holds weak pointers, so a mutex goes away with its last user and an expired entry is
    // refilled here. guard keeps two callers from each creating one for the same path.
    if (!lock) locks[key] = lock = std::make_shared<std::mutex>();
    return lock;
}

// The copy still holds the recorded content. Size and time as recorded say so
// at the cost of a status; another time (a copy touched, or replaced by
// another file of the same size) or none recorded is settled by the content.
bool copyHolds(const std::string& path, const SyncedFileRecord& record) {
    const auto info = platform::lstatPath(path);
    if (!info || !S_ISREG(info->st_mode) || info->st_size != record.sizeBytes) return false;
    if (record.destModified && platform::nanosecondsOf(info->st_mtim) == *record.destModified) return true;
    // Links are refused again because the path may have changed since the status was read. When no
    // hash comes back, the copy counts as not held.
    const auto hash = platform::sha256IfWhole(AT_FDCWD, path, {.links = platform::LinkPolicy::refuse});
    return hash && *hash == record.hash;
}

} // namespace

std::string SyncStore::defaultFilePath(const platform::AppPaths::Environment& environment) {
    return platform::AppPaths::storePath(environment, "ORVEL_SYNC_FILE", "sync-state.json",
                                         platform::TildeExpansion::none);
}

std::string SyncStore::makeSourceKey(std::string_view sourcePath, std::string_view sourceName) {
    std::string joined(sourcePath);
    joined += "::";
    joined += sourceName;
    return platform::sha1Hex(joined).substr(0, 16);
}

SyncState SyncStore::load(const std::string& sourceKey) const {
    try {
        return decodeState(readTop(filePath_), sourceKey);
    } catch (const SyncStoreError&) {
        SyncState fresh;
        fresh.sourceKey = sourceKey;
        return fresh;
    }
}

std::vector<std::string> SyncStore::knownSourceKeys() const {
    std::vector<std::string> keys;
    try {
        const json top = readTop(filePath_);
        const auto sources = top.find("sources");
        if (sources != top.end() && sources->is_object())
            for (const auto& [key, value] : sources->items()) keys.push_back(key);
    } catch (const SyncStoreError&) {}
    return keys; // nlohmann keeps object members sorted
}

// The caller must already hold the mutex from lockFor. It is not recursive, so recordBackup calls
// this and not save, which would lock it a second time.
void SyncStore::saveLocked(const SyncState& state) const {
    json top = readTop(filePath_);
    json sources = json::object();
    if (auto found = top.find("sources"); found != top.end() && found->is_object()) sources = std::move(*found);

    json files = json::object();
    // Records this program could not decode go back as they were, unless
    // this state brings a record of the same hash.
    if (auto old = sources.find(state.sourceKey); old != sources.end() && old->is_object())
        if (auto oldFiles = old->find("files"); oldFiles != old->end() && oldFiles->is_object())
            for (auto& [hash, value] : oldFiles->items())
                if (!state.files.contains(hash) && !decodeRecord(value)) files[hash] = value;
    // If the file holds A, an undecodable B and a decodable C, and the state holds A and D, the
    // result is A, B and D: leaving a decodable record out of the state deletes it.
    for (const auto& [hash, record] : state.files) files[hash] = encodeRecord(record);

    sources[state.sourceKey] = platform::versionedValue({state.version,
                                                         {{"files", std::move(files)},
                                                          {"lastBackupAt", platform::textOrNull(state.lastBackupAt)},
                                                          {"outputPath", platform::textOrNull(state.outputPath)},
                                                          {"sourceKey", state.sourceKey}}});
    top["sources"] = std::move(sources);
    platform::writeFileAtomically(filePath_, platform::writeJson(top, {.pretty = true}));
}

void SyncStore::save(const SyncState& state) const {
    // Declared before hold, so the mutex is unlocked before its possibly last owner is destroyed.
    const auto lock = lockFor(filePath_);
    std::lock_guard hold(*lock);
    saveLocked(state);
}

void SyncStore::recordBackup(const std::string& sourceKey, const std::string& outputPath,
                             const std::vector<SyncedFileRecord>& records, TimePoint now) const {
    const auto lock = lockFor(filePath_);
    std::lock_guard hold(*lock);
    // Loaded under the lock, so no other save in this process can fall between this read and the
    // write and be lost.
    SyncState state = load(sourceKey);
    state.outputPath = outputPath;
    state.lastBackupAt = platform::isoMillis(now);
    for (const auto& record : records)
        if (!record.hash.empty()) state.files.insert_or_assign(record.hash, record);
    saveLocked(state);
}

bool SyncStore::isRecordCurrent(const std::optional<SyncedFileRecord>& record,
                                const std::optional<std::string>& outputPath) {
    if (!record || !record->outputPath || !record->destRelative) return false;
    // Compared as text before the disk is touched: "/Photos" and "/Photos/" count as different
    // folders.
    if (outputPath && *outputPath != *record->outputPath) return false;
    return copyHolds(platform::joinPath(*record->outputPath, *record->destRelative), *record);
}

std::vector<MediaItem> SyncStore::markAlreadyBackedUp(std::vector<MediaItem> items, const std::string& sourceKey,
                                                      const std::string& outputPath) const {
    const SyncState state = load(sourceKey);
    for (auto& item : items) {
        if (!item.contentHash) continue;
        const auto found = state.files.find(*item.contentHash);
        if (found == state.files.end()) continue;
        // A hash has one record per source, so after backups of the same content to /A and then /B
        // it names /B, and marking for /A leaves the item as it was.
        if (isRecordCurrent(found->second, outputPath)) item.alreadyBackedUp = true;
    }
    return items;
}

} // namespace orvel::library
