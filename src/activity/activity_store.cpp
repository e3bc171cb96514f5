/*
 * Keeps activity records in a journal file and moves the oldest ones to an archive beside it once
 * the cap is passed. Reads go through snapshot(), which reads the file again only when its
 * modification time has changed and hands out an immutable shared list that callers use without
 * the lock. append() holds the same lock while it copies the cached list, adds the record, shifts
 * the overflow, writes the journal and replaces the cache.
 */
#include "activity/activity_store.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/store_io.h"
#include "platform/uuid.h"

namespace orvel::activity {

namespace {

platform::VersionedArrayLayout layout() {
    return {.arrayKey = "records",
            .version = 1,
            .versionRequired = false,
            .style = {.pretty = false, .escapeSlashes = true},
            .maxBytes = ActivityStore::maxFileBytes,
            .asideNaming = platform::AsideNaming::millis};
}

// Records that do not decode are dropped; the rest of the file stays usable.
std::vector<ActivityRecord> readRecords(const platform::VersionedArrayFile& file) {
    std::vector<ActivityRecord> result;
    auto elements = file.read();
    result.reserve(elements.size());
    for (const auto& element : elements)
        if (auto record = recordFromJson(element)) result.push_back(std::move(*record));
    return result;
}

void writeRecords(const platform::VersionedArrayFile& file, const std::vector<ActivityRecord>& records) {
    std::vector<nlohmann::json> elements;
    elements.reserve(records.size());
    for (const auto& record : records) elements.push_back(toJson(record));
    file.write(elements);
}

} // namespace

ActivityStore& ActivityStore::shared() {
    static ActivityStore store(defaultFileURL());
    return store;
}

std::string ActivityStore::defaultFileURL() {
    return platform::AppPaths::storePath(environmentKey, "orvel-activity.json", platform::TildeExpansion::expand);
}

// archive_ takes its folder from journal_.path(), so journal_ has to stay declared before archive_
// in the class. A cap of 0 or less becomes 1.
ActivityStore::ActivityStore(std::optional<std::string> fileURL, int cap)
    : journal_(fileURL ? *fileURL : defaultFileURL(), layout()),
      archive_(platform::parentPath(journal_.path()) + "/" + archiveFileName, layout()), cap_(std::max(cap, 1)) {}

std::string ActivityStore::archiveURL() const {
    return archive_.path();
}

// A missing file gives a stamp without a date, and two such stamps compare equal, so a journal
// that does not exist yet is not read again on every call.
ActivityStore::Stamp ActivityStore::currentStamp() const {
    Stamp stamp;
    struct stat info {};
    if (::stat(journal_.path().c_str(), &info) == 0) {
        stamp.hasDate = true;
        stamp.date = info.st_mtim;
    }
    return stamp;
}

// The caller must hold lock_, since cache_ and loadedStamp_ are replaced here.
void ActivityStore::reloadIfChanged() {
    Stamp now = currentStamp();
    if (loadedStamp_ && *loadedStamp_ == now) return;
    try {
        cache_ = std::make_shared<const std::vector<ActivityRecord>>(readRecords(journal_));
    } catch (...) {
        // With the stamp cleared, the next call reads the file again whatever its time, so a later
        // append does not take the empty list put here for the real contents.
        cache_ = std::make_shared<const std::vector<ActivityRecord>>();
        loadedStamp_.reset();
        throw;
    }
    loadedStamp_ = currentStamp();
}

// A journal that cannot be read lists as empty; append reports why.
std::shared_ptr<const std::vector<ActivityRecord>> ActivityStore::snapshot() {
    std::lock_guard guard(lock_);
    try {
        reloadIfChanged();
    } catch (const platform::StoreReadError&) {}
    return cache_;
}

std::vector<ActivityRecord> ActivityStore::allRecords() {
    return *snapshot();
}

int ActivityStore::count() {
    return static_cast<int>(snapshot()->size());
}

ActivityPageResult ActivityStore::list(const ActivityFilter& filter, int limit, int offset) {
    auto snap = snapshot();
    const auto& records = *snap;
    std::vector<const ActivityRecord*> matching;
    // append adds at the end, so walking backwards lists the latest additions first. The pointers
    // stay valid because snap keeps this list alive even if an append replaces cache_ meanwhile.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (filter.matches(*it)) matching.push_back(&*it);
    ActivityPageResult page;
    page.total = static_cast<int>(matching.size());
    // With 10 matches, offset 8 and limit 5, the page holds matches 8 and 9 and total stays 10. An
    // offset past the end gives an empty page, and a limit below 1 counts as 1.
    size_t start = static_cast<size_t>(std::clamp(offset, 0, page.total));
    size_t size = static_cast<size_t>(std::max(limit, 1));
    for (size_t i = start; i < matching.size() && i < start + size; ++i) page.records.push_back(*matching[i]);
    return page;
}

std::optional<ActivityRecord> ActivityStore::last(const ActivityFilter& filter,
                                                  const std::function<bool(const ActivityRecord&)>& predicate) {
    auto snap = snapshot();
    const auto& records = *snap;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (filter.matches(*it) && predicate(*it)) return *it;
    return std::nullopt;
}

platform::StoreResult<ActivityRecord> ActivityStore::append(const NewActivity& activity) {
    ActivityRecord record(platform::newUUID(), ActivityDates::string(std::chrono::system_clock::now()), activity.kind,
                          activity.items, activity.bytes, activity.source, activity.destination, activity.result,
                          activity.detail, activity.reversible);
    return append(record);
}

platform::StoreResult<ActivityRecord> ActivityStore::append(const ActivityRecord& record) {
    try {
        std::lock_guard guard(lock_);
        reloadIfChanged();
        // Readers may still hold the list behind cache_, so the change is made on a copy, and a
        // write that throws leaves the cached list as it was.
        std::vector<ActivityRecord> journal = *cache_;
        journal.push_back(record);

        // The archive is written first and the journal trimmed only once it holds the
        // overflow: a failed archive read or write leaves the journal over its cap
        // rather than losing records, and a failed journal write cannot archive a
        // record twice.
        if (journal.size() > static_cast<size_t>(cap_)) {
            // With a cap of 5000 and 5001 records the overflow is 1, and journal[0], the earliest
            // addition, moves.
            size_t overflow = journal.size() - static_cast<size_t>(cap_);
            try {
                std::vector<ActivityRecord> archive = readRecords(archive_);
                std::set<std::string> archived;
                for (const auto& old : archive) archived.insert(old.id);
                for (size_t i = 0; i < overflow; ++i)
                    if (!archived.contains(journal[i].id)) archive.push_back(journal[i]);
                // The archive drops from its front: 5000 old records plus 1 new one lose the
                // first.
                if (archive.size() > static_cast<size_t>(archiveCap))
                    archive.erase(archive.begin(), archive.end() - archiveCap);
                writeRecords(archive_, archive);
                journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(overflow));
            } catch (const std::exception&) {}
        }

        writeRecords(journal_, journal);
        cache_ = std::make_shared<const std::vector<ActivityRecord>>(std::move(journal));
        loadedStamp_ = currentStamp();
    } catch (const platform::SystemError& error) {
        return platform::StoreResult<ActivityRecord>::failure(error);
    } catch (const platform::JsonEncodeError&) {
        return platform::StoreResult<ActivityRecord>::failure(EINVAL, journal_.path());
    }
    // The guard ends with the try block because std::mutex is not recursive: an observer that
    // calls count() or list() would otherwise lock it twice on one thread.
    observers_.notify(*this);
    return record;
}

int ActivityStore::addObserver(std::function<void(ActivityStore&)> observer) {
    return observers_.add(std::move(observer));
}

void ActivityStore::removeObserver(int token) {
    observers_.remove(token);
}

std::optional<std::string> ActivityUndo::journalID(const ActivityRecord& record) {
    if (!record.reversible || record.reversible->action != action || record.reversible->args.ids.empty())
        return std::nullopt;
    return record.reversible->args.ids.front();
}

} // namespace orvel::activity
