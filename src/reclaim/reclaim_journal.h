#pragma once
// The receipts of past clean-ups, one JSON file kept to the newest 200, so the
// Free up space page can list them and undo them after a restart.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/reclaim_records.h"

namespace orvel::reclaim {

class ReclaimJournal {
public:
    static constexpr size_t maxReceipts = 200;

    // Touches no file.
    explicit ReclaimJournal(std::string path);

    // ORVEL_RECLAIM_FILE when set and not empty (the whole path), else the support folder.
    static std::string defaultPath();

    const std::string& path() const { return path_; }

    // Oldest first. Missing is empty; a file that cannot be read is empty and
    // left in place; one that does not decode, or is of a newer version, is
    // set aside and reads as empty.
    std::vector<ReclaimReceipt> load() const;

    // Load, change and write under the lock. Answers the reason when nothing
    // was written: the write failed, or the file exists but cannot be read
    // (receipts never read are never replaced).
    std::optional<std::string> mutate(const std::function<void(std::vector<ReclaimReceipt>&)>& change) const;

private:
    std::string path_;
    // Shared by every journal object over the same file in this process.
    std::shared_ptr<std::mutex> lock_;
};

} // namespace orvel::reclaim
