#pragma once
// The receipts of past clean-ups, one JSON file kept to the newest 200, so the
// Free up space page can list them and undo them after a restart.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/store_io.h"
#include "platform/versioned_array_file.h"
#include "reclaim/execution/reclaim_records.h"

namespace orvel::reclaim {

class ReclaimJournal {
public:
    static constexpr size_t maxReceipts = 200;
    // The largest file read or written: about a hundred receipts of 10,000
    // moved children each. A save that would pass it is refused with its
    // reason and the file stays whole, so the journal always reads back what
    // it wrote; a larger file found is left in place and never replaced.
    static constexpr int64_t maxFileBytes = 256LL * 1024 * 1024;

    // Touches no file.
    explicit ReclaimJournal(std::string path, int64_t maxBytes = maxFileBytes);

    // ORVEL_RECLAIM_FILE when set and not empty (the whole path), else the support folder.
    static std::string defaultPath();

    const std::string& path() const { return path_; }

    // The lock every read and every read-change-write of the journal holds:
    // an advisory lock on path() + ".lock", so that two processes (or two
    // executors of one) never lose each other's receipts. `create` makes the
    // journal's folder when missing. Throws SystemError when the lock file
    // cannot be opened.
    platform::FileLock lock(bool create) const;

    // Oldest first. Missing is empty; a file that cannot be read (or is over
    // the size cap) is empty and left in place; one that does not decode, or
    // is of a newer version, is set aside and reads as empty.
    std::vector<ReclaimReceipt> load() const;

    // Load, change and write under the lock. Answers the reason when nothing
    // was written: the write failed, or the file exists but cannot be read
    // (receipts never read are never replaced).
    std::optional<std::string> mutate(const std::function<void(std::vector<ReclaimReceipt>&)>& change) const;

    class ReceiptWriter;

private:
    std::string path_;
    int64_t maxBytes_;
};

// Keeps one receipt up to date while its clean-up runs, rewriting the file
// often. The other receipts are read and encoded once: while the file stays as
// this writer left it, a save encodes only its own receipt. When anyone else
// wrote in between, the file is read again first.
class ReclaimJournal::ReceiptWriter {
public:
    explicit ReceiptWriter(const ReclaimJournal& journal) : journal_(journal) {}

    // Replaces the stored receipt with the same id, or adds it as the newest
    // (keeping the newest maxReceipts). Answers the reason when nothing was
    // written, as mutate does.
    std::optional<std::string> save(const ReclaimReceipt& receipt);

private:
    const ReclaimJournal& journal_;
    platform::WrittenElements written_; // the stored receipts as the last save left them
};

} // namespace orvel::reclaim
