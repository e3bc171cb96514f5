#pragma once
// Every device backup this application ran, one record per finished run, in
// one compact JSON file of at most 500 records.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "device/backup_output.h"
#include "platform/versioned_array_file.h"

namespace orvel::device {

struct BackupRecord {
    std::string id;
    std::string udid;
    std::string deviceName;
    std::string model;
    std::optional<std::string> iosVersion;
    std::string startedAt;
    std::string finishedAt;
    int64_t bytes = 0;
    std::optional<int64_t> files;
    std::optional<bool> encrypted;
    bool full = false;
    BackupResult result = BackupResult::complete;
    std::optional<std::string> reason;
    std::string message;
    std::string path;
    std::optional<bool> verified;
    std::optional<int64_t> failureCode; // the number of the tool's failure line

    bool operator==(const BackupRecord&) const = default;
};

nlohmann::json toJson(const BackupRecord& record);
// None when a required key is missing or any key has the wrong type.
std::optional<BackupRecord> recordFromJson(const nlohmann::json& object);

class BackupHistoryStore {
public:
    static constexpr const char* environmentKey = "ORVEL_DEVICE_HISTORY_FILE";
    static constexpr size_t cap = 500;

    using Environment = std::map<std::string, std::string>;

    explicit BackupHistoryStore(std::optional<std::string> fileURL = std::nullopt,
                                const Environment& environment = processEnvironment());
    BackupHistoryStore(const BackupHistoryStore&) = delete;
    BackupHistoryStore& operator=(const BackupHistoryStore&) = delete;

    static std::string defaultFileURL(const Environment& environment);
    static Environment processEnvironment();

    const std::string& fileURL() const { return fileURL_; }

    // Newest first; only that device's records when one is given.
    std::vector<BackupRecord> list(const std::optional<std::string>& udid = std::nullopt);
    std::optional<BackupRecord> lastComplete(const std::string& udid);
    // False when nothing was written. A history that exists but cannot be
    // read is never replaced: it stays as it is and add answers false. One
    // that is damaged is set aside first, so its records are kept beside it.
    bool add(const BackupRecord& record);

private:
    struct Loaded {
        bool readable = true; // false: present but cannot be read (or set aside)
        std::vector<BackupRecord> records;
    };
    Loaded load();

    std::string fileURL_;
    platform::VersionedArrayFile file_;
    std::mutex lock_;
};

} // namespace orvel::device
