#pragma once
// The activity journal file with its overflow archive, and the undo link of a copy record.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "activity/activity_filter.h"
#include "activity/activity_record.h"

namespace orvel::activity {

using Environment = std::map<std::string, std::string>;

class ActivityStore {
public:
    static constexpr int defaultCap = 5000;
    static constexpr int archiveCap = 5000;
    static constexpr const char* environmentKey = "ORVEL_ACTIVITY_FILE";
    static constexpr const char* didChange = "OrvelActivityDidChange";
    static constexpr const char* archiveFileName = "orvel-activity-archive.json";

    // The store of the process environment's journal, created on first use.
    static ActivityStore& shared();
    static std::string defaultFileURL(const Environment& environment);

    explicit ActivityStore(std::optional<std::string> fileURL = std::nullopt, const Environment& environment = {},
                           int cap = defaultCap);
    ActivityStore(const ActivityStore&) = delete;
    ActivityStore& operator=(const ActivityStore&) = delete;

    const std::string& fileURL() const { return fileURL_; }
    std::string archiveURL() const;
    int cap() const { return cap_; }

    std::vector<ActivityRecord> allRecords();
    int count();
    ActivityPageResult list(const ActivityFilter& filter, int limit, int offset);
    std::optional<ActivityRecord> last(const ActivityFilter& filter,
                                       const std::function<bool(const ActivityRecord&)>& predicate);

    std::optional<ActivityRecord> append(const NewActivity& activity);
    std::optional<ActivityRecord> append(const ActivityRecord& record);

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
    void reloadIfChanged();
    std::vector<ActivityRecord> snapshot();
    void notifyObservers();

    std::string fileURL_;
    int cap_;
    std::mutex lock_;
    std::vector<ActivityRecord> cache_;
    std::optional<Stamp> loadedStamp_;

    std::mutex observersLock_;
    int nextObserver_ = 1;
    std::map<int, std::function<void(ActivityStore&)>> observers_;
};

namespace ActivityUndo {
inline constexpr std::string_view action = "orvel:revert-transfer";
// The transfer journal entry a copy record can be undone through.
std::optional<std::string> journalID(const ActivityRecord& record);
} // namespace ActivityUndo

} // namespace orvel::activity
