#pragma once
// One record per local day of the free and used space of the start-up volume,
// in "storage-history.json", with the change over a span of days and the
// sentence that describes it.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/versioned_array_file.h"
#include "storage/disk_alerts.h"

namespace orvel::storage {

struct StorageHistoryEntry {
    std::string date; // "2025-03-07" in the history's time zone
    int64_t freeBytes = 0;
    int64_t usedBytes = 0;
    bool operator==(const StorageHistoryEntry&) const = default;
};

struct StorageChange {
    int64_t usedDelta = 0;
    int64_t freeDelta = 0;
    int days = 0;
    int requestedDays = 0;
    bool operator==(const StorageChange&) const = default;
};

// The history file exists but cannot be read; it is left as it is.
class StorageHistoryUnreadable : public orvel::Error {
public:
    using orvel::Error::Error;
};

class StorageHistory {
public:
    static constexpr int maxDays = 365;
    static constexpr const char* environmentKey = "ORVEL_STORAGE_HISTORY";

    // The time zone turns moments into day keys and back; empty is the system's.
    StorageHistory(std::string path, std::string timeZone = "");
    // ORVEL_STORAGE_HISTORY (a leading tilde expanded), else the support folder.
    static std::string defaultPath();

    const std::string& path() const { return path_; }

    // The stored entries in file order; empty when there is no usable file.
    std::vector<StorageHistoryEntry> entries();
    // Stores the sample as the entry of the local day of `now`. Throws when the
    // file exists but cannot be read (it is then left alone) or cannot be written.
    void record(const DiskSample& sample, TimePoint now);
    // Measured back from the newest entry's day; `now` is not used.
    std::optional<StorageChange> change(int days, TimePoint now);
    std::optional<int64_t> bytesChanged(int days, TimePoint now);
    std::string trendSentence(int days, TimePoint now);

private:
    enum class LoadMode { forReading, forRecording };
    std::vector<StorageHistoryEntry> load(LoadMode mode);
    std::string key(TimePoint moment) const;
    std::optional<TimePoint> date(const std::string& key) const;

    std::string path_;
    platform::VersionedArrayFile file_;
    std::string timeZone_;
    std::mutex mutex_;
};

// "2024-3-7" → 2024, 3, 7: split at "-", empty pieces dropped, pieces that are
// not decimal numbers (or beyond 64 bits) dropped; exactly three numbers remain or none.
std::optional<std::array<int64_t, 3>> dayNumbers(const std::string& key);

} // namespace orvel::storage
