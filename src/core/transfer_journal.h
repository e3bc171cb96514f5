#pragma once
// The journal of copy runs into the vault: what makes a copy checkable and reversible.
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <sys/stat.h>

#include "platform/file_identity.h"
#include "platform/store_io.h"
#include "platform/versioned_array_file.h"

namespace orvel::core {

// Size-and-time signature used to recognise an unchanged copy.
struct Fingerprint {
    int64_t size = 0;
    int64_t mtimeMs = 0;
    int64_t entries = 0;

    // None when the path's attributes cannot be read; a link is fingerprinted as the link.
    static std::optional<Fingerprint> of(const std::string& path);
    // The same for `name` in the folder open as folderFd; `status`, when
    // given, gets the status the fingerprint was read from.
    static std::optional<Fingerprint> at(int folderFd, const std::string& name, struct stat* status = nullptr);
    // A regular file's, from a status already known.
    static Fingerprint file(int64_t size, const struct timespec& modified);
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
    // Who the copy was as it landed, so an undo moves only that copy; none in
    // entries written before it was kept.
    std::optional<platform::FileIdentity> identity = std::nullopt;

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
    // A write past it is refused; a larger file found is left in place as unreadable.
    static constexpr int64_t maxFileBytes = 64LL * 1024 * 1024;

    static TransferJournal& shared();
    // ORVEL_TRANSFERS_FILE (tilde expanded), else "orvel-transfers.json" beside
    // ORVEL_ACTIVITY_FILE when that is set, else in the support folder.
    static std::string defaultFileURL();

    explicit TransferJournal(std::optional<std::string> fileURL = std::nullopt, int cap = defaultCap);
    TransferJournal(const TransferJournal&) = delete;
    TransferJournal& operator=(const TransferJournal&) = delete;

    const std::string& fileURL() const { return file_.path(); }

    // A journal file that exists but cannot be read is never written over: the
    // append or update fails with the read's errno and path, and the file stays.
    platform::StoreStatus append(const TransferJournalEntry& entry);
    // Fails with ENOENT when no entry has the id.
    platform::StoreStatus update(const TransferJournalEntry& entry);
    // An item's text as its entry holds it; none when it cannot be encoded.
    // Callable on any thread, so a run can encode its items as they land.
    std::optional<std::string> encodeItem(const TransferJournalItem& item) const;
    // update() of an entry whose items come encoded (encodeItem, in the
    // entry's order): the same bytes, without encoding every item again.
    platform::StoreStatus update(const TransferJournalEntry& entry, const std::vector<std::string_view>& encodedItems);
    // Throw platform::StoreReadError when the file exists but cannot be read.
    std::vector<TransferJournalEntry> all();
    std::optional<TransferJournalEntry> entry(const std::string& id);

private:
    std::vector<TransferJournalEntry> read();
    // Reads the file into written_.
    void load();
    // Lets `change` edit the entries' ids and texts (false: nothing written,
    // ENOENT) and writes them out; every failure comes back with its errno and path.
    platform::StoreStatus rewrite(const std::function<bool(platform::WrittenElements&)>& change);
    // The entry with the id gets the text; encode is called only when it is there.
    platform::StoreStatus replace(const std::string& id, const std::function<std::string()>& encode);
    std::string encodeWithItems(const TransferJournalEntry& entry,
                                const std::vector<std::string_view>& encodedItems) const;

    platform::VersionedArrayFile file_;
    int cap_;
    std::mutex lock_;
    // The entries as this journal last wrote them: a run's updates rewrite
    // these texts without reading and decoding the whole file each time.
    platform::WrittenElements written_;
};

} // namespace orvel::core
