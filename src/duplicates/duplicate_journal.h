#pragma once
// The undo record of duplicate clean-ups: one batch per clean-up that moved
// something, saying where each file came from, where it landed in the Trash,
// who it was (device, inode, birth time, size) and whether it was put back.
// The newest 20 batches are kept in "orvel-duplicates-journal.json".
//
// One object per file path in the process (open()), so a closed page's
// clean-up and a new page's read the same state; every read and
// read-change-write of the file holds that object's lock and the advisory
// lock on the file's ".lock" neighbour, which other processes take too.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/app_paths.h"
#include "platform/versioned_array_file.h"

namespace orvel::duplicates {

using TimePoint = std::chrono::system_clock::time_point;

struct JournalEntry {
    std::string original;
    // Where the file landed in the Trash; empty while only the intent to move
    // it is recorded (a clean-up stopped before it could say).
    std::string trashed;
    int64_t bytes = 0;
    bool restored = false;
    // Who the file is (platform::FileIdentity text): as it stood while only
    // the intent is recorded, as it landed once moved. An entry without one
    // is never put back.
    std::string identity;
    bool operator==(const JournalEntry&) const = default;
};

struct JournalBatch {
    std::string id;
    TimePoint at;
    std::vector<JournalEntry> entries;
    std::vector<std::string> kept;

    std::vector<JournalEntry> pendingEntries() const;
    bool canRestore() const;
    bool operator==(const JournalBatch&) const = default;
};

nlohmann::json toJson(const JournalBatch& batch);
// None when a required key is missing or of the wrong type, or "at" is no date.
std::optional<JournalBatch> batchFromJson(const nlohmann::json& object);

class DuplicateJournal {
public:
    static constexpr const char* environmentKey = "ORVEL_DUP_JOURNAL_FILE";
    static constexpr size_t maxBatches = 20;

    // The journal of `path`, or of defaultFileURL(environment) without one;
    // the same object for the same path while anyone holds it. Touches no file.
    static std::shared_ptr<DuplicateJournal> open(const std::optional<std::string>& path,
                                                  const platform::AppPaths::Environment& environment);
    // ORVEL_DUP_JOURNAL_FILE (a leading tilde expanded) when set and not
    // empty, else "orvel-duplicates-journal.json" beside the activity journal.
    static std::string defaultFileURL(const platform::AppPaths::Environment& environment);

    const std::string& fileURL() const { return file_.path(); }

    // Adds the batch as the newest. A file that does not decode is set aside
    // first; one that cannot be read is never written over. Throws the
    // store's error when nothing could be written.
    void append(const JournalBatch& batch);
    // Stores the batch in place of the one with its id; throws as append.
    // Nothing changes when no batch has that id.
    void update(const JournalBatch& batch);
    // Removes the batch with that id; throws as append.
    void remove(const std::string& id);

    // Oldest first; empty when the file is missing, cannot be read or does not decode.
    std::vector<JournalBatch> batches();
    // The newest batch with an entry still to put back.
    std::optional<JournalBatch> lastRestorable();

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Use open(): one object per path.
    DuplicateJournal(Key, std::string path);

private:
    enum class State { ok, missing, damaged, unreadable };
    struct Read {
        State state = State::missing;
        std::vector<JournalBatch> batches;
    };
    Read read() const;
    // Reads, lets `change` edit the batches, writes them back (setting a file
    // that does not decode aside first). change returning false writes nothing.
    void edit(const std::function<bool(std::vector<JournalBatch>&)>& change);

    platform::VersionedArrayFile file_;
    std::mutex lock_;
};

} // namespace orvel::duplicates
