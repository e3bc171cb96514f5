/*
 * Turns clean-up batches into JSON and back, and guards each load and change of the stored list
 * with two locks, one for threads and one for processes. Changes all go through edit(), which
 * takes the locks, reads the whole list, lets a callback alter it in memory and writes it out only
 * if the callback returns true. Lookups go through batches(), which hands back a copy, so altering
 * a returned batch changes nothing on disk until update() is called. Decoding is all or nothing:
 * an element that fails to decode makes the whole list read as empty.
 */
#include "duplicates/duplicate_journal.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/paths.h"
#include "platform/posix_error.h"

namespace orvel::duplicates {

namespace {

platform::VersionedArrayLayout layout() {
    platform::VersionedArrayLayout out;
    out.arrayKey = "batches";
    out.version = 1;
    out.style = {.pretty = true, .escapeSlashes = false};
    return out;
}

nlohmann::json entryJson(const JournalEntry& e) {
    nlohmann::json out{{"bytes", e.bytes}, {"original", e.original}, {"restored", e.restored}, {"trashed", e.trashed}};
    // Left out when empty; entryFromJson turns a missing key back into an empty string, so the
    // round trip gives an equal entry.
    if (!e.identity.empty()) out["identity"] = e.identity;
    return out;
}

std::optional<JournalEntry> entryFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    JournalEntry e;
    if (!platform::requireWhole(object, "bytes", e.bytes) || !platform::requireText(object, "original", e.original) ||
        !platform::requireBool(object, "restored", e.restored) || !platform::requireText(object, "trashed", e.trashed))
        return std::nullopt;
    e.identity = platform::optionalText(object, "identity").value_or("");
    return e;
}

// Held over every read and read-change-write of the file, so that another
// Orvel process on the same home never writes from a stale read. `create`
// makes the journal's folder; without one there is nothing to read or lock.
std::optional<platform::FileLock> lockFile(const std::string& path, bool create) {
    if (create) {
        std::error_code error;
        // A folder that already exists is no error here.
        std::filesystem::create_directories(platform::parentPath(path), error);
        if (error) throw platform::SystemError(error.value(), platform::parentPath(path));
    }
    try {
        return platform::FileLock::acquire(path + ".lock");
    } catch (const platform::SystemError& error) {
        // ENOENT or ENOTDIR means the folder is absent or part of its path is not a folder, which
        // a reader can treat as nothing to lock. A writer has just made the folder, so for it the
        // same codes are real failures.
        if (!create && (error.code() == ENOENT || error.code() == ENOTDIR)) return std::nullopt;
        throw;
    }
}

} // namespace

std::vector<JournalEntry> JournalBatch::pendingEntries() const {
    std::vector<JournalEntry> out;
    for (const auto& e : entries)
        if (!e.restored) out.push_back(e);
    return out;
}

bool JournalBatch::canRestore() const {
    // False for a batch with no entries. An entry with an empty trashed path still counts, since
    // only the restored flag is looked at.
    return std::any_of(entries.begin(), entries.end(), [](const JournalEntry& e) { return !e.restored; });
}

nlohmann::json toJson(const JournalBatch& batch) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : batch.entries) entries.push_back(entryJson(e));
    return {{"at", platform::isoSeconds(batch.at)}, {"entries", entries}, {"id", batch.id}, {"kept", batch.kept}};
}

std::optional<JournalBatch> batchFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    JournalBatch batch;
    if (!platform::requireDate(object, "at", batch.at) || !platform::requireText(object, "id", batch.id) ||
        !platform::requireTexts(object, "kept", batch.kept))
        return std::nullopt;
    const auto entries = object.find("entries");
    if (entries == object.end() || !entries->is_array()) return std::nullopt;
    for (const auto& item : *entries) {
        auto entry = entryFromJson(item);
        // One bad entry rejects its batch, and read() then reports the whole journal as damaged:
        // with 19 good batches and one bad entry, no batch is returned.
        if (!entry) return std::nullopt;
        batch.entries.push_back(std::move(*entry));
    }
    return batch;
}

std::shared_ptr<DuplicateJournal> DuplicateJournal::open(const std::optional<std::string>& path,
                                                         const platform::AppPaths::Environment& environment) {
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<DuplicateJournal>> registry;
    // Standardized before the lookup because the registry compares paths as plain text.
    const std::string file = platform::standardize(path ? *path : defaultFileURL(environment));
    std::lock_guard lock(registryLock);
    // A new key yields an empty weak pointer and a released journal an expired one; both lock to
    // null and lead to a new object. The registry itself keeps no journal alive.
    if (auto existing = registry[file].lock()) return existing;
    auto journal = std::make_shared<DuplicateJournal>(Key{}, file);
    registry[file] = journal;
    return journal;
}

std::string DuplicateJournal::defaultFileURL(const platform::AppPaths::Environment& environment) {
    if (const auto own = environment.find(environmentKey); own != environment.end() && !own->second.empty())
        return platform::AppPaths::expandTilde(own->second);
    const std::string activity = platform::AppPaths::storePath(environment, "ORVEL_ACTIVITY_FILE",
                                                               "orvel-activity.json", platform::TildeExpansion::expand);
    return platform::joinPath(platform::parentPath(activity), "orvel-duplicates-journal.json");
}

DuplicateJournal::DuplicateJournal(Key, std::string path) : file_(std::move(path), layout()) {}

// Takes no lock itself: edit() and batches() already hold lock_, which is not recursive.
DuplicateJournal::Read DuplicateJournal::read() const {
    std::vector<nlohmann::json> elements;
    try {
        elements = file_.read();
    } catch (const platform::StoreReadError&) {
        return {State::unreadable, {}};
    }
    Read out{State::ok, {}};
    for (const auto& element : elements) {
        auto batch = batchFromJson(element);
        // One batch that does not decode and the journal reads as empty.
        if (!batch) return {State::damaged, {}};
        out.batches.push_back(std::move(*batch));
    }
    return out;
}

void DuplicateJournal::edit(const std::function<bool(std::vector<JournalBatch>&)>& change) {
    // The mutex comes before the file lock, as in batches(), and both are held until the write
    // ends. The callback must not call back into this journal, or it would deadlock on lock_.
    std::lock_guard lock(lock_);
    const auto held = lockFile(file_.path(), true);
    auto current = read();
    if (current.state == State::unreadable) {
        // Never written over; read again for the reason.
        file_.read();
    }
    if (!change(current.batches)) return;
    // Reached only once the change is accepted. On a damaged file the list is empty, so update()
    // and remove() find no id and leave the file where it is, while append() sets it aside and
    // writes a list of one.
    if (current.state == State::damaged) file_.setAside();
    std::vector<nlohmann::json> elements;
    for (const auto& b : current.batches) elements.push_back(toJson(b));
    file_.write(elements, maxBatches);
}

void DuplicateJournal::append(const JournalBatch& batch) {
    edit([&](std::vector<JournalBatch>& batches) {
        batches.push_back(batch);
        return true;
    });
}

void DuplicateJournal::update(const JournalBatch& batch) {
    edit([&](std::vector<JournalBatch>& batches) {
        for (auto& b : batches)
            if (b.id == batch.id) {
                // Replaces the stored batch whole, so the caller must pass every entry, not just
                // the changed ones.
                b = batch;
                return true;
            }
        return false;
    });
}

void DuplicateJournal::remove(const std::string& id) {
    edit([&](std::vector<JournalBatch>& batches) {
        const auto before = batches.size();
        std::erase_if(batches, [&](const JournalBatch& b) { return b.id == id; });
        // An unknown id leaves the size unchanged, and edit() then skips the write.
        return batches.size() != before;
    });
}

std::vector<JournalBatch> DuplicateJournal::batches() {
    std::lock_guard lock(lock_);
    std::optional<platform::FileLock> held;
    try {
        held = lockFile(file_.path(), false);
    } catch (const std::exception&) {
        // A lock file that cannot be made: read without it.
    }
    return read().batches;
}

std::optional<JournalBatch> DuplicateJournal::lastRestorable() {
    const auto all = batches();
    // Walks from the back, where append() puts the newest. If the last of three batches is fully
    // restored and the second has one entry pending, the second is returned.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->canRestore()) return *it;
    return std::nullopt;
}

} // namespace orvel::duplicates
