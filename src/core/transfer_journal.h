#pragma once
// The journal of copy runs into the vault: what makes a copy checkable and reversible.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvel::core {

using Environment = std::map<std::string, std::string>;

// Size-and-time signature used to recognise an unchanged copy.
struct Fingerprint {
    int64_t size = 0;
    int64_t mtimeMs = 0;
    int64_t entries = 0;

    // None when the path's attributes cannot be read; a link is fingerprinted as the link.
    static std::optional<Fingerprint> of(const std::string& path);
    bool operator==(const Fingerprint&) const = default;
};

struct TransferJournalItem {
    std::string source;
    std::string destination;
    int64_t sizeBytes = 0;
    bool cloned = false;
    bool isDirectory = false;
    bool originalTrashed = false;
    std::optional<std::string> originalTrashURL;
    Fingerprint fingerprint;
    std::optional<std::string> revertedAt;

    bool operator==(const TransferJournalItem&) const = default;
};

struct TransferJournalEntry {
    std::string id;
    std::string at;
    std::string vault;
    std::vector<TransferJournalItem> items;
    std::optional<std::string> revertedAt;

    bool isFullyReverted() const;
    std::vector<TransferJournalItem> pendingItems() const;
    bool operator==(const TransferJournalEntry&) const = default;
};

nlohmann::json toJson(const TransferJournalEntry& entry);
// Strict: any missing or mistyped key makes the entry undecodable.
std::optional<TransferJournalEntry> entryFromJson(const nlohmann::json& object);

class TransferJournal {
public:
    static constexpr int defaultCap = 500;
    static constexpr const char* environmentKey = "ORVEL_TRANSFERS_FILE";

    static TransferJournal& shared();
    static std::string defaultFileURL(const Environment& environment);

    explicit TransferJournal(std::optional<std::string> fileURL = std::nullopt, const Environment& environment = {},
                             int cap = defaultCap);
    TransferJournal(const TransferJournal&) = delete;
    TransferJournal& operator=(const TransferJournal&) = delete;

    const std::string& fileURL() const { return fileURL_; }

    bool append(const TransferJournalEntry& entry);
    bool update(const TransferJournalEntry& entry);
    std::vector<TransferJournalEntry> all();
    std::optional<TransferJournalEntry> entry(const std::string& id);

private:
    std::vector<TransferJournalEntry> read();
    bool write(const std::vector<TransferJournalEntry>& entries);

    std::string fileURL_;
    int cap_;
    std::mutex lock_;
};

} // namespace orvel::core
