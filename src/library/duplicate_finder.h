#pragma once
// The identical-content report over scanned items: items of the same size are
// hashed (all of them with hashAll) and grouped by content.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/media_item.h"
#include "platform/cancel_flag.h"
#include "platform/run_blocking.h"

namespace orvel::library {

struct DuplicateGroup {
    std::string hash;
    int64_t sizeBytes = 0;
    std::vector<MediaItem> items; // at least two, by sourcePath

    const std::string& id() const { return hash; }
    int64_t wastedBytes() const;
    bool operator==(const DuplicateGroup&) const = default;
};

struct DuplicateReport {
    std::vector<DuplicateGroup> groups;        // most wasted bytes first, then by hash
    std::map<std::string, std::string> hashes; // item id → hash of each item hashed
    int hashedFiles = 0;                       // candidates handled before the run ended
    bool cancelled = false;

    int64_t wastedBytes() const;
};

namespace DuplicateFinder {

// (done, total), after every tenth candidate and after the last.
using Progress = std::function<void(int done, int total)>;

// Files that cannot be hashed (unopenable, not regular, a failed read) get no
// entry and join no group. The flag is asked before each candidate and
// during each file's hashing.
DuplicateReport findSync(const std::vector<MediaItem>& items, bool hashAll, const platform::CancelFlag& cancel,
                         const Progress& progress = {});

// The same through runBlocking on the shared worker pool; progress is called
// on the worker.
platform::BlockingTask<DuplicateReport> find(std::vector<MediaItem> items, bool hashAll, Progress progress = {});

} // namespace DuplicateFinder

} // namespace orvel::library
