#pragma once
// Copies scanned photos and videos into the library's year and month folders
// without overwriting or deleting anything: a taken name gets a number, an
// identical copy already in place is skipped, each copy is built under a
// temporary name, measured and only then named. At the end the copies are
// synced to disk and recorded in the source's sync history.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/media_item.h"
#include "library/sync_store.h"
#include "platform/cancel_flag.h"
#include "platform/file_copy.h"
#include "platform/run_blocking.h"

namespace orvel::library {

struct BackupOptions {
    std::vector<MediaItem> items; // copied in this order
    std::string outputPath;       // the library folder
    bool skipDuplicates = true;   // skip an item whose identical copy is in place under its name or a numbered one
    std::string sourceKey;
    std::optional<SyncStore> syncStore; // none: no sync history is written
};

struct BackupProgress {
    int64_t total = 0;
    int64_t completed = 0; // copied + skipped + failed
    int64_t copied = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    std::string currentFile; // the item about to be handled; empty in the final event
    bool operator==(const BackupProgress&) const = default;
};

struct BackupResult {
    int64_t total = 0;
    int64_t copied = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    int64_t bytesCopied = 0;
    bool cancelled = false;
    std::vector<std::string> folders;  // month folders that received a copy, sorted
    std::vector<std::string> failures; // the first five: "name: reason"
    int64_t foldersReused = 0;
    int64_t foldersCreated = 0;
    std::optional<std::string> error; // about the run as a whole
    std::vector<SyncedFileRecord> records;

    bool allFailed() const { return total > 0 && copied == 0 && skipped == 0 && failed == total; }
    bool operator==(const BackupResult&) const = default;
};

namespace BackupRunner {

using Progress = std::function<void(const BackupProgress&)>;

// How one file is copied into the month folder open as folderFd; the
// platform's copyItemAt unless a test stands in.
using CopyFunction =
    std::function<platform::CopyOutcome(const std::string& source, int folderFd, const std::string& folder,
                                        const std::string& name, const platform::CopyOptions& options)>;

// Never fails: every problem ends up in the result. The flag is asked before
// each item; a copy under way always completes. Progress before each item and
// once at the end.
BackupResult runSync(const BackupOptions& options, const platform::CancelFlag& cancel, const Progress& progress = {},
                     const CopyFunction& copy = platform::copyItemAt);

// The same through runBlocking on the shared worker pool; progress is called
// on the worker.
platform::BlockingTask<BackupResult> run(BackupOptions options, Progress progress = {});

} // namespace BackupRunner

} // namespace orvel::library
