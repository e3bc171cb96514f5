/*
 * Turns file-system changes into settled inbox items. start() records what is already there,
 * handle() passes changed paths to consider(), which puts unknown ones in pending_ with a
 * signature and a time, and tick() moves those whose signature held long enough to known_ and
 * newItems_. A path in known_ is not considered again until it is seen to be gone. Outside a
 * successful start(), handle() and tick() do nothing.
 */
#include "watcher/inbox_settler.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::watcher {

namespace {

double modificationTime(const struct stat& info) {
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// With the error_code overload a failed lookup reads as "not a folder" instead of throwing.
bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

void InboxSettler::start(const core::OrganizerSettings& settings, const StreamOpener& openStream) {
    stop();
    filter_ = InboxChangeFilter(settings);
    std::vector<std::string> roots;
    for (const auto& root : filter_.roots())
        if (isFolder(root)) roots.push_back(root);
    // On this early return running_ is still false from stop(), and no root is recorded as
    // watched.
    if (roots.empty() || !openStream(roots)) return;
    watchedRoots_ = std::move(roots);
    for (const auto& root : watchedRoots_)
        for (auto& child : children(root)) known_.insert(std::move(child));
    running_ = true;
}

void InboxSettler::stop() {
    pending_.clear();
    known_.clear();
    watchedRoots_.clear();
    running_ = false;
}

void InboxSettler::handle(const std::vector<FSChange>& changes, Clock::time_point now) {
    if (!running_) return;
    for (const auto& change : changes) {
        // Either flag means single paths can't be relied on, so every watched root is listed
        // again; consider() skips the children already known.
        if (change.flags & (FSChange::mustScanSubDirs | FSChange::rootChanged)) {
            for (const auto& root : watchedRoots_) consider(children(root), now);
        } else {
            consider({change.path}, now);
        }
    }
}

void InboxSettler::consider(const std::vector<std::string>& paths, Clock::time_point now) {
    for (const auto& raw : paths) {
        const std::string path = platform::standardize(raw);
        if (!filter_.accepts(path)) continue;
        // This test comes before the known_ check, as a known path could otherwise never be
        // forgotten.
        if (!platform::lstatPath(path)) {
            // Gone: a later item at the same path may count again.
            known_.erase(path);
            pending_.erase(path);
            continue;
        }
        if (known_.count(path)) continue;
        const auto current = signature(path);
        if (!current) continue;
        const auto found = pending_.find(path);
        // An event that changed nothing keeps the old start time; restarting it here would let
        // repeated events delay an item without end.
        if (found != pending_.end() && found->second.signature == *current) continue;
        pending_[path] = Pending{*current, now};
    }
}

std::vector<std::string> InboxSettler::tick(Clock::time_point now) {
    std::vector<std::string> settled;
    if (!running_ || pending_.empty()) return settled;
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        const std::string& path = entry->first;
        // The filter is asked again at each tick, and an item that is gone or no longer accepted
        // is dropped uncounted.
        const auto current = filter_.accepts(path) ? signature(path) : std::nullopt;
        if (!current) {
            entry = pending_.erase(entry);
        } else if (!(*current == entry->second.signature)) {
            // A changed signature starts the full wait again from this tick.
            entry->second = Pending{*current, now};
            ++entry;
        } else if (now - entry->second.since >= stableInterval_) {
            // The path refers to the map entry's key, so it is copied into the lists before the
            // entry is erased.
            if (known_.insert(path).second) {
                newItems_.push_back(path);
                settled.push_back(path);
            }
            entry = pending_.erase(entry);
        } else {
            ++entry;
        }
    }
    return settled;
}

void InboxSettler::markSeen() {
    newItems_.clear();
}

std::chrono::duration<double> InboxSettler::tickPeriod() const {
    // An interval of 2 seconds gives 0.5; one of 0.1 would give 0.025 and is raised to 0.05.
    return std::max(stableInterval_ * 0.25, std::chrono::duration<double>(0.05));
}

std::vector<std::string> InboxSettler::children(const std::string& folder) {
    std::vector<std::string> paths;
    // A folder that cannot be listed counts as having no children.
    platform::DirReader reader(folder, platform::DirReader::Links::refuse);
    while (auto entry = reader.next()) paths.push_back(folder + "/" + entry->name);
    return paths;
}

std::optional<InboxSettler::Signature> InboxSettler::signature(const std::string& path) {
    const auto info = platform::lstatPath(path);
    if (!info) return std::nullopt;
    // For a folder of size 4096 with two direct children of 10 and 20 bytes the result is size
    // 4126 and count 2. Deeper items are not visited.
    Signature result{static_cast<int64_t>(info->st_size), 0, modificationTime(*info)};
    if (S_ISDIR(info->st_mode)) {
        for (const auto& child : children(path)) {
            const auto childInfo = platform::lstatPath(child);
            // A child that vanished after the listing is left out of the count and the size.
            if (!childInfo) continue;
            ++result.count;
            result.size += static_cast<int64_t>(childInfo->st_size);
            result.mtime = std::max(result.mtime, modificationTime(*childInfo));
        }
    }
    return result;
}

} // namespace orvel::watcher
