#pragma once
// The activity journal file with its overflow archive, and the undo link of a copy record.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "activity/activity_filter.h"
#include "activity/activity_record.h"
#include "platform/observer_list.h"
#include "platform/store_io.h"
#include "platform/versioned_array_file.h"

namespace orvel::activity {

class ActivityStore {
public:
    static constexpr int defaultCap = 5000;
    static constexpr int archiveCap = 5000;
    static constexpr const char* environmentKey = "ORVEL_ACTIVITY_FILE";
    static constexpr const char* didChange = "OrvelActivityDidChange";
    static constexpr const char* archiveFileName = "orvel-activity-archive.json";
    // Far above what these caps hold; a write past it is refused, a larger
    // file found is left in place as unreadable.
    static constexpr int64_t maxFileBytes = 32LL * 1024 * 1024;

    // The store of the process environment's journal, created on first use.
    static ActivityStore& shared();
    // ORVEL_ACTIVITY_FILE (tilde expanded), else "orvel-activity.json" in the support folder.
    static std::string defaultFileURL();

    explicit ActivityStore(std::optional<std::string> fileURL = std::nullopt, int cap = defaultCap);
    ActivityStore(const ActivityStore&) = delete;
    ActivityStore& operator=(const ActivityStore&) = delete;

    const std::string& fileURL() const { return journal_.path(); }
    std::string archiveURL() const;
    int cap() const { return cap_; }

    std::vector<ActivityRecord> allRecords();
    int count();
    ActivityPageResult list(const ActivityFilter& filter, int limit, int offset);
    std::optional<ActivityRecord> last(const ActivityFilter& filter,
                                       const std::function<bool(const ActivityRecord&)>& predicate);

    // The reads list what the journal holds; a journal that exists but cannot be
    // read lists as empty and is never written over: append then fails with the
    // read's errno and path.
    platform::StoreResult<ActivityRecord> append(const NewActivity& activity);
    platform::StoreResult<ActivityRecord> append(const ActivityRecord& record);

    // Called after every successful append, on the appending thread, with no lock held.
    int addObserver(std::function<void(ActivityStore&)> observer);
    void removeObserver(int token);

private:
    struct Stamp {
        bool hasDate = false;
        struct timespec date {};
        bool operator==(const Stamp& other) const {
            return hasDate == other.hasDate &&
                   (!hasDate || (date.tv_sec == other.date.tv_sec && date.tv_nsec == other.date.tv_nsec));
        }
    };

    Stamp currentStamp() const;
    // Throws platform::StoreReadError when the journal cannot be read.
    void reloadIfChanged();
    // The records as last read, shared rather than copied: readers never hold the lock
    // for longer than taking the pointer, except while the file is read again.
    std::shared_ptr<const std::vector<ActivityRecord>> snapshot();

    platform::VersionedArrayFile journal_;
    platform::VersionedArrayFile archive_;
    int cap_;
    std::mutex lock_;
    std::shared_ptr<const std::vector<ActivityRecord>> cache_ = std::make_shared<std::vector<ActivityRecord>>();
    std::optional<Stamp> loadedStamp_;

    platform::ObserverList<ActivityStore&> observers_;
};

namespace ActivityUndo {
inline constexpr std::string_view action = "orvel:revert-transfer";
// The transfer journal entry a copy record can be undone through.
std::optional<std::string> journalID(const ActivityRecord& record);
} // namespace ActivityUndo

} // namespace orvel::activity
