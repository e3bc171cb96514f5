#include "activity/activity_store.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/store_io.h"
#include "platform/uuid.h"

namespace orvel::activity {

namespace {

// Missing or unreadable counts as empty; a file that does not decode is set aside.
std::vector<ActivityRecord> readRecords(const std::string& path) {
    auto read = platform::readWholeFile(path);
    if (!read.ok()) return {};
    nlohmann::json root = nlohmann::json::parse(read.bytes, nullptr, false);
    auto records = root.is_object() ? root.find("records") : root.end();
    if (!root.is_object() || records == root.end() || !records->is_array()) {
        platform::moveAside(path, platform::AsideNaming::millis, std::chrono::system_clock::now());
        return {};
    }
    std::vector<ActivityRecord> result;
    result.reserve(records->size());
    for (const auto& element : *records)
        if (auto record = recordFromJson(element)) result.push_back(std::move(*record));
    return result;
}

bool writeRecords(const std::string& path, const std::vector<ActivityRecord>& records) {
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& record : records) array.push_back(toJson(record));
        nlohmann::json root{{"version", 1}, {"records", std::move(array)}};
        platform::writeFileAtomically(path, platform::writeJson(root, {.pretty = false, .escapeSlashes = true}));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

ActivityStore& ActivityStore::shared() {
    static ActivityStore store([] {
        Environment environment;
        if (const char* value = std::getenv(environmentKey)) environment[environmentKey] = value;
        return defaultFileURL(environment);
    }());
    return store;
}

std::string ActivityStore::defaultFileURL(const Environment& environment) {
    auto it = environment.find(environmentKey);
    if (it != environment.end() && !it->second.empty()) return platform::AppPaths::expandTilde(it->second);
    return platform::AppPaths::supportFolder() + "/orvel-activity.json";
}

ActivityStore::ActivityStore(std::optional<std::string> fileURL, const Environment& environment, int cap)
    : fileURL_(fileURL ? *fileURL : defaultFileURL(environment)), cap_(std::max(cap, 1)) {}

std::string ActivityStore::archiveURL() const { return platform::parentPath(fileURL_) + "/" + archiveFileName; }

ActivityStore::Stamp ActivityStore::currentStamp() const {
    Stamp stamp;
    struct stat info {};
    if (::stat(fileURL_.c_str(), &info) == 0) {
        stamp.hasDate = true;
        stamp.date = info.st_mtim;
    }
    return stamp;
}

void ActivityStore::reloadIfChanged() {
    Stamp now = currentStamp();
    if (loadedStamp_ && *loadedStamp_ == now) return;
    cache_ = readRecords(fileURL_);
    loadedStamp_ = currentStamp();
}

std::vector<ActivityRecord> ActivityStore::snapshot() {
    std::lock_guard guard(lock_);
    reloadIfChanged();
    return cache_;
}

std::vector<ActivityRecord> ActivityStore::allRecords() { return snapshot(); }

int ActivityStore::count() {
    std::lock_guard guard(lock_);
    reloadIfChanged();
    return static_cast<int>(cache_.size());
}

ActivityPageResult ActivityStore::list(const ActivityFilter& filter, int limit, int offset) {
    auto records = snapshot();
    std::vector<const ActivityRecord*> matching;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (filter.matches(*it)) matching.push_back(&*it);
    ActivityPageResult page;
    page.total = static_cast<int>(matching.size());
    size_t start = static_cast<size_t>(std::clamp(offset, 0, page.total));
    size_t size = static_cast<size_t>(std::max(limit, 1));
    for (size_t i = start; i < matching.size() && i < start + size; ++i) page.records.push_back(*matching[i]);
    return page;
}

std::optional<ActivityRecord> ActivityStore::last(const ActivityFilter& filter,
                                                  const std::function<bool(const ActivityRecord&)>& predicate) {
    auto records = snapshot();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (filter.matches(*it) && predicate(*it)) return *it;
    return std::nullopt;
}

std::optional<ActivityRecord> ActivityStore::append(const NewActivity& activity) {
    ActivityRecord record(platform::newUUID(), ActivityDates::string(std::chrono::system_clock::now()), activity.kind,
                          activity.items, activity.bytes, activity.source, activity.destination, activity.result,
                          activity.detail, activity.reversible);
    return append(record);
}

std::optional<ActivityRecord> ActivityStore::append(const ActivityRecord& record) {
    {
        std::lock_guard guard(lock_);
        reloadIfChanged();
        std::vector<ActivityRecord> journal = cache_;
        journal.push_back(record);

        // The archive is written first and the journal trimmed only once it holds the
        // overflow: a failed archive write leaves the journal over its cap rather than
        // losing records, and a failed journal write cannot archive a record twice.
        if (journal.size() > static_cast<size_t>(cap_)) {
            size_t overflow = journal.size() - static_cast<size_t>(cap_);
            std::vector<ActivityRecord> archive = readRecords(archiveURL());
            std::set<std::string> archived;
            for (const auto& old : archive) archived.insert(old.id);
            for (size_t i = 0; i < overflow; ++i)
                if (!archived.contains(journal[i].id)) archive.push_back(journal[i]);
            if (archive.size() > static_cast<size_t>(archiveCap))
                archive.erase(archive.begin(), archive.end() - archiveCap);
            if (writeRecords(archiveURL(), archive))
                journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(overflow));
        }

        if (!writeRecords(fileURL_, journal)) return std::nullopt;
        cache_ = std::move(journal);
        loadedStamp_ = currentStamp();
    }
    notifyObservers();
    return record;
}

int ActivityStore::addObserver(std::function<void(ActivityStore&)> observer) {
    std::lock_guard guard(observersLock_);
    int token = nextObserver_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void ActivityStore::removeObserver(int token) {
    std::lock_guard guard(observersLock_);
    observers_.erase(token);
}

void ActivityStore::notifyObservers() {
    std::vector<std::function<void(ActivityStore&)>> observers;
    {
        std::lock_guard guard(observersLock_);
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) observer(*this);
}

std::optional<std::string> ActivityUndo::journalID(const ActivityRecord& record) {
    if (!record.reversible || record.reversible->action != action || record.reversible->args.ids.empty())
        return std::nullopt;
    return record.reversible->args.ids.front();
}

} // namespace orvel::activity
