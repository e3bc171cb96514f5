#pragma once
// The sync history, "sync-state.json": for each photo source, which files were
// backed up into which library folder, so a later scan can mark what is
// already there. Every call reads the file afresh; every save rewrites it
// whole and atomically, keeping keys and records it does not understand.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/media_item.h"
#include "platform/app_paths.h"
#include "platform/error.h"

namespace orvel::library {

struct SyncedFileRecord {
    std::string hash; // lower-case hex SHA-256 of the content; the key in `files`
    std::string relativePath;
    int64_t sizeBytes = 0;
    std::string backedUpAt; // ISO 8601, UTC, milliseconds
    std::optional<std::string> outputPath;
    std::optional<std::string> destRelative; // the copy below outputPath, "/"-separated
    // The copy's modification time when it was recorded, nanoseconds since
    // 1970; none in records written before it was kept.
    std::optional<int64_t> destModified;
    bool operator==(const SyncedFileRecord&) const = default;
};

struct SyncState {
    int64_t version = 1;
    std::string sourceKey;
    std::optional<std::string> outputPath;
    std::optional<std::string> lastBackupAt;
    std::map<std::string, SyncedFileRecord> files; // by hash
    bool operator==(const SyncState&) const = default;
};

// The file exists but cannot be read, is not JSON or is no object; it is left as it is.
class SyncStoreError : public Error {
public:
    explicit SyncStoreError(std::string path);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class SyncStore {
public:
    explicit SyncStore(std::string filePath) : filePath_(std::move(filePath)) {}

    // ORVEL_SYNC_FILE when set and not empty (as given), else the support folder's "sync-state.json".
    static std::string defaultFilePath(const platform::AppPaths::Environment& environment);
    // The first 16 hex digits of the SHA-1 of path + "::" + name.
    static std::string makeSourceKey(std::string_view sourcePath, std::string_view sourceName);

    const std::string& filePath() const { return filePath_; }

    // A fresh state (version 1, nothing recorded) when the file or the entry
    // is missing or unreadable. Fields fall back one by one; a record that
    // cannot be decoded is left out (and kept in the file by the next save).
    SyncState load(const std::string& sourceKey) const;
    // Sorted; empty when the file is missing or unreadable.
    std::vector<std::string> knownSourceKeys() const;
    // Replaces the state's entry. Throws SyncStoreError when the existing file
    // cannot be read (it is never replaced then), else the platform's write errors.
    void save(const SyncState& state) const;
    // Loads, records (records without a hash are skipped, a later one wins),
    // sets outputPath and lastBackupAt, and saves, all under one lock per file.
    void recordBackup(const std::string& sourceKey, const std::string& outputPath,
                      const std::vector<SyncedFileRecord>& records, TimePoint now) const;

    // Whether the record names a copy in outputPath (any folder when none)
    // that still holds what was recorded: a regular file (not a link) of the
    // recorded size and modification time, or, when the time differs or was
    // not recorded, of the recorded content hash.
    static bool isRecordCurrent(const std::optional<SyncedFileRecord>& record,
                                const std::optional<std::string>& outputPath);
    // The items, each marked already backed up when its hash has a current
    // record for exactly this library folder; never clears a mark.
    std::vector<MediaItem> markAlreadyBackedUp(std::vector<MediaItem> items, const std::string& sourceKey,
                                               const std::string& outputPath) const;

    bool operator==(const SyncStore&) const = default;

private:
    void saveLocked(const SyncState& state) const;

    std::string filePath_;
};

} // namespace orvel::library
