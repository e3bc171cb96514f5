#include "duplicates/folder_walker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/organizer_settings.h"
#include "core/path_safety.h"
#include "core/project_detector.h"
#include "platform/calendar.h"
#include "platform/dir_reader.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/secret_names.h"
#include "platform/text.h"

namespace orvel::duplicates::FolderWalker {

namespace {

constexpr int64_t kProgressEvery = 200;

// The text after the last dot of a name, unless the dot leads it or ends it.
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

// skipReason over a folder path whose links are already resolved and
// protected paths already normalised.
std::optional<std::string> reasonFor(const std::string& dir, const std::string& resolvedDir,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& normalizedProtected) {
    const std::string last = platform::lastComponent(dir);
    const std::string extension = platform::Text::lowercased(extensionOf(last));
    if (platform::isPackageFolderName(last))
        return extension == "photoslibrary" ? std::string("Photos library") : "bundle (." + extension + ")";
    if (skippedDirNames().contains(platform::Text::lowercased(last))) return std::string("dependency folder");
    for (const auto& root : normalizedProtected)
        if (platform::isInside(resolvedDir, root)) return std::string("protected path");
    if (platform::isSecretFolderName(last)) return std::string("secret name");
    for (const auto& name : names) {
        const std::string lower = platform::Text::lowercased(name);
        const std::string ext = extensionOf(lower);
        if (markerNames().contains(lower) || (!ext.empty() && markerExtensions().contains(ext)))
            return "project folder (" + name + ")";
    }
    return std::nullopt;
}

TimePoint modifiedOf(const struct stat& info) {
    return platform::timePointFrom(info.st_mtim).value_or(TimePoint{});
}

struct Listed {
    std::string name;
    struct stat info {};
    bool examined = false;
};

struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
        return std::hash<uint64_t>{}(key.second * 0x9E3779B97F4A7C15ULL ^ key.first);
    }
};

struct Frame {
    std::vector<Listed> entries;
    size_t next = 0;
    size_t pathLength = 0;
};

// A folder's entries, each examined unless hidden, sorted by name; `names`
// in the order the folder lists them.
struct Listing {
    bool readable = false; // opened and listed to the end
    std::vector<Listed> entries;
    std::vector<std::string> names;
};

Listing listFolder(const std::string& path, std::vector<std::byte>& buffer) {
    platform::DirReader reader(AT_FDCWD, path, platform::DirReader::Links::refuse);
    reader.lendBuffer(buffer);
    Listing out;
    if (reader.valid()) {
        while (auto item = reader.next()) {
            Listed listed{item->name, {}, false};
            // Hidden entries only count as project markers.
            if (!item->name.starts_with('.'))
                listed.examined = ::fstatat(reader.fd(), item->name.c_str(), &listed.info, AT_SYMLINK_NOFOLLOW) == 0;
            out.names.push_back(item->name);
            out.entries.push_back(std::move(listed));
        }
    }
    out.readable = reader.valid() && reader.error() == 0;
    if (out.readable)
        std::sort(out.entries.begin(), out.entries.end(),
                  [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return out;
}

// Lists the folders the walk will enter next on other threads, so the walk
// (one thread, in its fixed order) mostly finds them listed. Examining one
// folder's entries on several threads is slower: each call takes the folder's
// reference in the kernel and the threads queue on it; different folders do not.
class Prefetch {
public:
    explicit Prefetch(size_t workers) {
        for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Prefetch() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    // Folders the walk reaches next, in the order it reaches them: ahead of
    // those queued before, which it reaches after these.
    void ahead(const std::vector<std::string>& paths) {
        if (workers_.empty() || paths.empty()) return;
        {
            std::lock_guard lock(mutex_);
            for (auto path = paths.rbegin(); path != paths.rend(); ++path)
                if (slots_.try_emplace(*path).second) queue_.push_front(*path);
        }
        changed_.notify_all();
    }

    // The folder's listing: made ahead, awaited, or made here. A folder
    // queued but not wanted is dropped.
    Listing take(const std::string& path, std::vector<std::byte>& buffer, bool wanted = true) {
        std::unique_lock lock(mutex_);
        auto slot = slots_.find(path);
        if (slot != slots_.end() && slot->second.state == Slot::working) {
            changed_.wait(lock, [&] { return slot->second.state == Slot::done; });
        }
        if (slot == slots_.end() || slot->second.state == Slot::queued) {
            if (slot != slots_.end()) slots_.erase(slot);
            lock.unlock();
            return wanted ? listFolder(path, buffer) : Listing{};
        }
        Listing listing = std::move(slot->second.listing);
        slots_.erase(slot);
        --ready_;
        readyEntries_ -= listing.entries.size();
        lock.unlock();
        changed_.notify_all();
        return listing;
    }

private:
    struct Slot {
        enum State { queued, working, done } state = queued;
        Listing listing;
    };
    // Listings made and not yet taken, and their entries (about 200 bytes
    // each): the walk's memory stays bounded however far ahead the workers
    // could go.
    static constexpr size_t kReadyAtMost = 32;
    static constexpr size_t kEntriesAtMost = 32 * 1024;

    void work() {
        std::vector<std::byte> buffer(platform::DirReader::bufferSize);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopped_ || (!queue_.empty() && ready_ < kReadyAtMost && readyEntries_ < kEntriesAtMost);
            });
            if (stopped_) return;
            const std::string path = std::move(queue_.front());
            queue_.pop_front();
            auto slot = slots_.find(path);
            if (slot == slots_.end() || slot->second.state != Slot::queued) continue;
            slot->second.state = Slot::working;
            ++ready_;
            lock.unlock();
            Listing listing = listFolder(path, buffer);
            lock.lock();
            // Found again: queuing more may have moved it; a working slot is never erased.
            slot = slots_.find(path);
            readyEntries_ += listing.entries.size();
            slot->second.listing = std::move(listing);
            slot->second.state = Slot::done;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::unordered_map<std::string, Slot> slots_;
    size_t ready_ = 0; // working or done, not taken
    size_t readyEntries_ = 0;
    bool stopped_ = false;
    std::vector<std::jthread> workers_; // last: joined before the rest goes
};

// One walk: its sets span every root.
class Walk {
public:
    Walk(const std::vector<std::string>& protectedPaths, int64_t minSize, const std::function<bool()>& isCancelled,
         const std::function<void(int64_t)>& onFile)
        : minSize_(minSize), isCancelled_(isCancelled), onFile_(onFile),
          prefetch_(std::max(2u, std::thread::hardware_concurrency()) - 1) {
        for (const auto& p : protectedPaths) protected_.push_back(core::PathSafety::normalize(p));
    }

    WalkResult result;

    // False when cancelled.
    bool walkRoot(const std::string& root) {
        path_ = root;
        rootLength_ = root.size();
        resolvedRoot_ = core::PathSafety::normalize(root);
        stack_.clear();
        if (!enter()) return false;
        while (!stack_.empty()) {
            const size_t top = stack_.size() - 1;
            if (stack_[top].next == stack_[top].entries.size()) {
                stack_.pop_back();
                continue;
            }
            const Listed& entry = stack_[top].entries[stack_[top].next++];
            if (entry.name.starts_with('.')) continue;
            if (cancelled()) return false;
            path_.resize(stack_[top].pathLength);
            if (path_.back() != '/') path_ += '/';
            path_ += entry.name;
            if (!platform::Text::isValidUtf8(entry.name)) {
                // Such a name could not be stored or shown as it is.
                result.skipped.push_back({path_, "unreadable"});
                continue;
            }
            if (!entry.examined) continue;
            const auto& info = entry.info;
            if (S_ISLNK(info.st_mode)) {
                result.skipped.push_back({path_, "symlink (not followed)"});
            } else if (S_ISDIR(info.st_mode)) {
                if (!enter()) return false;
            } else if (S_ISREG(info.st_mode) && info.st_size >= minSize_ && !platform::isSecretName(entry.name)) {
                accept(info);
            }
        }
        return true;
    }

    bool cancelled() const { return isCancelled_ && isCancelled_(); }

    void reportCount() const {
        if (onFile_) onFile_(int64_t(result.files.size()));
    }

private:
    // Visits the folder at path_: lists it and, unless it is skipped, pushes
    // its entries. False when cancelled.
    bool enter() {
        if (cancelled()) return false;
        if (!visited_.insert(path_).second) { // reached before through an overlapping root
            prefetch_.take(path_, buffer_, false);
            return true;
        }
        Listing listing = prefetch_.take(path_, buffer_);
        if (!listing.readable) {
            result.skipped.push_back({path_, "unreadable"});
            return true;
        }
        const std::string resolved = resolvedRoot_ + path_.substr(rootLength_);
        if (auto reason = reasonFor(path_, resolved, listing.names, protected_)) {
            result.skipped.push_back({path_, *reason});
            return true;
        }
        Frame frame;
        frame.pathLength = path_.size();
        frame.entries = std::move(listing.entries);
        std::vector<std::string> folders;
        for (const auto& entry : frame.entries)
            if (entry.examined && S_ISDIR(entry.info.st_mode) && platform::Text::isValidUtf8(entry.name))
                folders.push_back(path_ + (path_.back() == '/' ? "" : "/") + entry.name);
        prefetch_.ahead(folders);
        stack_.push_back(std::move(frame));
        return true;
    }

    void accept(const struct stat& info) {
        const auto key = std::make_pair(uint64_t(info.st_dev), uint64_t(info.st_ino));
        if (!keys_.insert(key).second) {
            result.skipped.push_back({path_, "hard link to a file already listed"});
            return;
        }
        result.files.push_back({path_, int64_t(info.st_size), modifiedOf(info),
                                std::to_string(key.first) + ":" + std::to_string(key.second),
                                platform::FileIdentity::ofStatus(info)});
        if (int64_t(result.files.size()) % kProgressEvery == 0) reportCount();
    }

    int64_t minSize_;
    const std::function<bool()>& isCancelled_;
    const std::function<void(int64_t)>& onFile_;
    std::vector<std::string> protected_;
    std::set<std::string> visited_;
    // Hashed: a tree of 50,000 keys cost the walk a tenth of its time.
    std::unordered_set<std::pair<uint64_t, uint64_t>, KeyHash> keys_;
    std::vector<Frame> stack_;
    std::string path_;
    size_t rootLength_ = 0;
    std::string resolvedRoot_;
    std::vector<std::byte> buffer_ = std::vector<std::byte>(platform::DirReader::bufferSize);
    Prefetch prefetch_;
};

} // namespace

const std::set<std::string>& skippedDirNames() {
    static const std::set<std::string> names{"node_modules", "pods", "carthage", "deriveddata"};
    return names;
}

const std::set<std::string>& markerNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out = core::ProjectDetector::codeFiles();
        out.insert({".git", "project.godot", ".hg", ".svn"});
        return out;
    }();
    return names;
}

const std::set<std::string>& markerExtensions() {
    static const std::set<std::string> names{"xcodeproj", "xcworkspace", "sln",       "uproject", "unity",
                                             "prproj",    "aep",         "fcpbundle", "logicx",   "band"};
    return names;
}

std::vector<std::string> defaultProtectedPaths(const std::string& home) {
    auto out = core::OrganizerSettings::mandatoryProtected(home);
    for (const char* name : {".gnupg", ".aws", ".config/gcloud", "Keychains"}) out.push_back(home + "/" + name);
    return out;
}

std::optional<std::string> skipReason(const std::string& dir, const std::vector<std::string>& names,
                                      const std::vector<std::string>& protectedPaths) {
    std::vector<std::string> normalized;
    for (const auto& p : protectedPaths) normalized.push_back(core::PathSafety::normalize(p));
    return reasonFor(dir, core::PathSafety::normalize(dir), names, normalized);
}

WalkResult walk(const std::vector<std::string>& roots, const std::vector<std::string>& protectedPaths, int64_t minSize,
                const std::function<bool()>& isCancelled, const std::function<void(int64_t)>& onFile) {
    Walk walk(protectedPaths, minSize, isCancelled, onFile);
    for (const auto& given : roots) {
        const std::string root = platform::standardize(given);
        struct stat info {};
        if (::lstat(root.c_str(), &info) != 0) {
            walk.result.skipped.push_back({root, "missing"});
        } else if (S_ISLNK(info.st_mode)) {
            walk.result.skipped.push_back({root, "symlink (not followed)"});
        } else if (S_ISDIR(info.st_mode)) {
            if (!walk.walkRoot(root)) {
                walk.result.cancelled = true;
                return std::move(walk.result);
            }
        } else {
            walk.result.skipped.push_back({root, "not a folder"});
        }
    }
    walk.reportCount();
    return std::move(walk.result);
}

} // namespace orvel::duplicates::FolderWalker
