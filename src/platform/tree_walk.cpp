#include "platform/tree_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::platform {

namespace {

// A folder read whole: its names as the folder gave them, the order they are
// visited in and, when read ahead, each name's figures.
struct Listing {
    std::optional<DirReader> dir; // the folder, still open; read to its end
    std::vector<std::string> names;
    std::vector<uint32_t> order;    // indexes into names, in visiting order
    std::vector<struct stat> infos; // read ahead only, with errors
    std::vector<int> errors;        // 0, or the errno of the entry's lstat
    int error = 0;                  // of a failed open or read: nothing else is set
    dev_t device = 0;               // of the open folder, read ahead only
    ino_t inode = 0;
};

// Reads the folder open as `dir` to its end; `examine` takes each entry's
// figures too. `buffer` is only used during the call.
Listing readWhole(DirReader dir, std::span<std::byte> buffer, bool examine,
                  const std::function<std::string(const std::string&)>& sortKey) {
    Listing listing;
    if (!dir.valid()) {
        listing.error = dir.error();
        return listing;
    }
    dir.lendBuffer(buffer);
    while (auto item = dir.next()) listing.names.push_back(std::move(item->name));
    if (dir.error() != 0) {
        listing.error = dir.error();
        listing.names.clear();
        return listing;
    }
    const size_t count = listing.names.size();
    if (examine) {
        listing.infos.resize(count);
        listing.errors.assign(count, 0);
        for (size_t i = 0; i < count; ++i)
            if (::fstatat(dir.fd(), listing.names[i].c_str(), &listing.infos[i], AT_SYMLINK_NOFOLLOW) != 0)
                listing.errors[i] = errno;
        struct stat own {};
        if (::fstat(dir.fd(), &own) == 0) {
            listing.device = own.st_dev;
            listing.inode = own.st_ino;
        }
    }
    listing.order.resize(count);
    std::iota(listing.order.begin(), listing.order.end(), uint32_t{0});
    if (sortKey) {
        std::vector<std::string> keys;
        keys.reserve(count);
        for (const auto& name : listing.names) keys.push_back(sortKey(name));
        std::sort(listing.order.begin(), listing.order.end(), [&](uint32_t a, uint32_t b) {
            if (keys[a] != keys[b]) return keys[a] < keys[b];
            return listing.names[a] < listing.names[b];
        });
    }
    // Read to its end, the reader never touches the lent buffer again.
    listing.dir.emplace(std::move(dir));
    return listing;
}

// Reads folders the walk is about to enter on threads of their own. The walk
// names them in the order it will reach them, takes each when it gets there
// (waiting for one under way, reading one not yet begun itself) and drops
// those it passes by; at most kReadyAtMost folders wait read, so memory and
// descriptors stay bounded however far ahead the threads could go.
class ReadAhead {
public:
    ReadAhead(UniqueFd anchor, int width, const WalkOptions& options) : anchor_(std::move(anchor)), options_(options) {
        for (int i = 0; i < width; ++i) workers_.emplace_back([this] { work(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Folders (paths below the root) reached next, in the order they are
    // reached: ahead of those named before, which are reached after them.
    void ahead(const std::vector<std::string>& folders) {
        if (folders.empty()) return;
        {
            std::lock_guard lock(mutex_);
            for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
                if (slots_.try_emplace(*folder).second) queue_.push_front(*folder);
        }
        changed_.notify_all();
    }

    // The folder read ahead, waited for while it is being read; none when
    // its reading has not begun (the walk reads it then).
    std::optional<Listing> take(const std::string& folder) {
        std::unique_lock lock(mutex_);
        auto slot = slots_.find(folder);
        if (slot == slots_.end()) return std::nullopt;
        if (slot->second.state == Slot::queued) {
            slots_.erase(slot);
            return std::nullopt;
        }
        changed_.wait(lock, [&] { return slot->second.state == Slot::done; });
        Listing listing = std::move(slot->second.listing);
        release(slot, listing.names.size());
        lock.unlock();
        changed_.notify_all();
        return listing;
    }

    // The walk passes the folder by.
    void drop(const std::string& folder) {
        std::unique_lock lock(mutex_);
        auto slot = slots_.find(folder);
        if (slot == slots_.end()) return;
        switch (slot->second.state) {
        case Slot::queued: slots_.erase(slot); return;
        case Slot::working: slot->second.unwanted = true; return;
        case Slot::done: release(slot, slot->second.listing.names.size()); break;
        }
        lock.unlock();
        changed_.notify_all();
    }

private:
    struct Slot {
        enum State { queued, working, done } state = queued;
        bool unwanted = false;
        Listing listing;
    };
    // Folders read (or being read) and not taken, and their entries (each
    // some 200 bytes with its figures).
    static constexpr size_t kReadyAtMost = 32;
    static constexpr size_t kEntriesAtMost = 32 * 1024;

    // Forgets a folder read and its `entries`.
    void release(std::unordered_map<std::string, Slot>::iterator slot, size_t entries) {
        --ready_;
        readyEntries_ -= entries;
        slots_.erase(slot);
    }

    void work() {
        auto buffer = std::make_unique_for_overwrite<std::byte[]>(DirReader::bufferSize);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopped_ || (!queue_.empty() && ready_ < kReadyAtMost && readyEntries_ < kEntriesAtMost);
            });
            if (stopped_) return;
            const std::string folder = std::move(queue_.front());
            queue_.pop_front();
            auto slot = slots_.find(folder);
            if (slot == slots_.end() || slot->second.state != Slot::queued) continue;
            slot->second.state = Slot::working;
            ++ready_;
            lock.unlock();
            Listing listing;
            try {
                listing = readWhole(DirReader(anchor_.get(), folder, DirReader::Links::refuseAnywhere),
                                    {buffer.get(), DirReader::bufferSize}, true, options_.sortKey);
            } catch (...) {
                // The walk reads it again itself and meets the failure there.
                listing = Listing{};
                listing.error = EIO;
            }
            lock.lock();
            // Found again: a working slot is never erased, but the map may have grown.
            slot = slots_.find(folder);
            if (slot->second.unwanted) {
                --ready_;
                slots_.erase(slot);
            } else {
                readyEntries_ += listing.names.size();
                slot->second.listing = std::move(listing);
                slot->second.state = Slot::done;
            }
            changed_.notify_all();
        }
    }

    UniqueFd anchor_; // the root, open for as long as the walk
    const WalkOptions& options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::unordered_map<std::string, Slot> slots_;
    size_t ready_ = 0; // working or done, not taken
    size_t readyEntries_ = 0;
    bool stopped_ = false;
    std::vector<std::jthread> workers_; // last: joined before the rest goes
};

// One folder of the walk from the root down to where it is. Only the deepest
// few keep a descriptor: a shallower one has its remaining names read ahead
// and is closed, and is opened again through ".." of the folder below once the
// walk climbs back to it.
struct Level {
    std::optional<DirReader> reader; // while its names are read from the folder
    UniqueFd fd;                     // once read ahead and opened again
    std::vector<std::string> ahead;  // names left when it was closed early
    size_t nextAhead = 0;
    // A folder read whole: its names and where the visits are.
    bool whole = false;
    Listing listing;
    size_t next = 0;                                     // into listing.order
    std::vector<std::pair<uint32_t, struct stat>> later; // subfolders held back, with their figures
    size_t nextLater = 0;
    size_t pathLength = 0; // of the shared path, for this folder
    dev_t device = 0;
    ino_t inode = 0;

    int descriptor() const {
        if (reader) return reader->fd();
        if (listing.dir) return listing.dir->fd();
        return fd.get();
    }
};

class Walk {
public:
    Walk(const TreeVisitor& visitor, const WalkOptions& options, std::string base, std::string rootPath)
        : visitor_(visitor), options_(options), path_(std::move(base)), rootPath_(std::move(rootPath)),
          rootLength_(path_.size()) {
        whole_ = options.sortKey || options.subfoldersLast || options.readAhead > 0 || visitor.folder;
        if (whole_) buffer_ = std::make_unique_for_overwrite<std::byte[]>(DirReader::bufferSize);
    }

    bool stopped() const { return stopped_; }
    bool cancelled() const { return cancelled_; }

    void run(DirReader root) {
        if (checkCancelled()) return;
        struct stat info {};
        ::fstat(root.fd(), &info);
        Level level;
        level.pathLength = path_.size();
        level.device = info.st_dev;
        level.inode = info.st_ino;
        if (whole_) {
            if (options_.readAhead > 0) {
                UniqueFd anchor(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
                if (anchor.valid()) ahead_.emplace(std::move(anchor), options_.readAhead, options_);
            }
            level.whole = true;
            level.listing = readWhole(std::move(root), buffer(), ahead_.has_value(), options_.sortKey);
            if (level.listing.error != 0) {
                cannotList(rootPath_, level.listing.error);
                return;
            }
            if (!admit(level, rootPath_)) return;
        } else {
            level.reader.emplace(std::move(root));
        }
        levels_.push_back(std::move(level));
        while (!levels_.empty()) {
            if (checkCancelled()) return;
            Level& current = levels_.back();
            path_.resize(current.pathLength);
            if (current.whole) {
                if (current.next < current.listing.order.size()) {
                    visitListed(current.listing.order[current.next++]);
                } else if (current.nextLater < current.later.size()) {
                    const auto [index, folder] = current.later[current.nextLater++];
                    path_ += '/';
                    path_ += current.listing.names[index];
                    enterWhole(current.descriptor(), current.listing.names[index], folder);
                } else if (!climb()) {
                    return;
                }
            } else {
                auto name = nextName(current);
                if (!name) {
                    if (!climb() || stopped_) return;
                    continue;
                }
                visitStreamed(*name);
            }
            if (stopped_) return;
        }
    }

private:
    // Folders open at once, whatever the depth: the rest of the process
    // (a journal being saved, say) keeps its descriptors.
    static constexpr size_t kMaxOpenLevels = 16;

    std::span<std::byte> buffer() { return {buffer_.get(), DirReader::bufferSize}; }

    bool checkCancelled() {
        if (options_.cancel.isCancelled()) cancelled_ = true;
        return cancelled_;
    }

    void cannotList(const std::string& path, int error) {
        if (visitor_.unlisted)
            visitor_.unlisted(path, error);
        else if (visitor_.failed)
            visitor_.failed(path, error);
    }

    // The path of the entry at path_, below the root.
    std::string relative() const { return path_.substr(rootLength_ + 1); }

    // Shows the visitor a folder read whole and queues its subfolders for
    // reading ahead; false when it is not to be walked.
    bool admit(const Level& level, const std::string& path) {
        if (visitor_.folder) {
            const WalkStep step = visitor_.folder(path, level.listing.names);
            if (step == WalkStep::stop) stopped_ = true;
            if (step != WalkStep::proceed) return false;
        }
        if (ahead_ && !level.listing.infos.empty()) {
            const std::string prefix = path_.size() > rootLength_ ? relative() + "/" : std::string();
            std::vector<std::string> folders;
            for (const uint32_t index : level.listing.order)
                if (level.listing.errors[index] == 0 && S_ISDIR(level.listing.infos[index].st_mode))
                    folders.push_back(prefix + level.listing.names[index]);
            ahead_->ahead(folders);
        }
        return true;
    }

    void visitListed(uint32_t index) {
        Level& level = levels_.back();
        const std::string& name = level.listing.names[index];
        path_ += '/';
        path_ += name;
        struct stat examined;
        const struct stat* info = &examined;
        int error = 0;
        if (!level.listing.infos.empty()) {
            info = &level.listing.infos[index];
            error = level.listing.errors[index];
        } else if (::fstatat(level.descriptor(), name.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
        }
        if (error != 0) {
            if (visitor_.failed) visitor_.failed(path_, error);
            return;
        }
        const WalkStep step = visitor_.entry(WalkEntry{path_, name, *info, level.descriptor()});
        if (step == WalkStep::stop) {
            stopped_ = true;
            return;
        }
        if (!S_ISDIR(info->st_mode)) return;
        if (step == WalkStep::skipChildren) {
            if (ahead_) ahead_->drop(relative());
            return;
        }
        if (options_.subfoldersLast) {
            level.later.emplace_back(index, *info);
            return;
        }
        enterWhole(level.descriptor(), name, *info);
    }

    // Enters the folder at path_, `name` in the folder open as parentFd.
    void enterWhole(int parentFd, const std::string& name, const struct stat& info) {
        if (open_ == kMaxOpenLevels) closeShallowest();
        Level level;
        level.whole = true;
        if (ahead_) {
            auto listing = ahead_->take(relative());
            // Read ahead by its path: only the very folder judged here counts.
            if (listing && listing->error == 0 && listing->device == info.st_dev && listing->inode == info.st_ino)
                level.listing = std::move(*listing);
        }
        if (!level.listing.dir)
            level.listing = readWhole(DirReader(parentFd, name, DirReader::Links::refuse), buffer(), ahead_.has_value(),
                                      options_.sortKey);
        if (level.listing.error != 0) {
            cannotList(path_, level.listing.error);
            return;
        }
        level.pathLength = path_.size();
        level.device = info.st_dev;
        level.inode = info.st_ino;
        if (!admit(level, path_)) return;
        levels_.push_back(std::move(level));
        ++open_;
    }

    void visitStreamed(const std::string& name) {
        path_ += '/';
        path_ += name;
        const int folderFd = levels_.back().descriptor();
        struct stat info;
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (visitor_.failed) visitor_.failed(path_, errno);
            return;
        }
        const WalkStep step = visitor_.entry(WalkEntry{path_, name, info, folderFd});
        if (step == WalkStep::stop) {
            stopped_ = true;
            return;
        }
        if (!S_ISDIR(info.st_mode) || step == WalkStep::skipChildren) return;
        if (open_ == kMaxOpenLevels) closeShallowest();
        DirReader inner(folderFd, name, DirReader::Links::refuse);
        if (!inner.valid()) {
            cannotList(path_, inner.error());
            return;
        }
        Level level;
        level.reader.emplace(std::move(inner));
        level.pathLength = path_.size();
        level.device = info.st_dev;
        level.inode = info.st_ino;
        levels_.push_back(std::move(level));
        ++open_;
    }

    std::optional<std::string> nextName(Level& level) {
        if (!level.reader) {
            if (level.nextAhead < level.ahead.size()) return std::move(level.ahead[level.nextAhead++]);
            return std::nullopt;
        }
        if (auto item = level.reader->next()) return std::move(item->name);
        if (level.reader->error() != 0) cannotList(path_, level.reader->error());
        return std::nullopt;
    }

    void closeShallowest() {
        Level& level = levels_[firstOpen_];
        if (level.reader) {
            while (auto item = level.reader->next()) level.ahead.push_back(std::move(item->name));
            if (level.reader->error() != 0) cannotList(path_.substr(0, level.pathLength), level.reader->error());
            level.reader.reset();
        }
        level.listing.dir.reset();
        level.fd.reset();
        ++firstOpen_;
        --open_;
    }

    // Leaves the deepest folder. Answers false when the walk is over: the
    // root is done, or a closed folder above can no longer be reached.
    bool climb() {
        Level done = std::move(levels_.back());
        levels_.pop_back();
        if (levels_.empty()) return false;
        const size_t parent = levels_.size() - 1;
        Level& level = levels_[parent];
        if (parent >= firstOpen_) {
            --open_;
        } else {
            // The parent was closed to save descriptors: it is reached again
            // through "..", and only when it is still the very folder that was left.
            UniqueFd up(::openat(done.descriptor(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat info {};
            if (!up.valid() || ::fstat(up.get(), &info) != 0 || info.st_dev != level.device ||
                info.st_ino != level.inode) {
                const std::string path = level.pathLength == rootLength_ ? rootPath_ : path_.substr(0, level.pathLength);
                cannotList(path, up.valid() ? ENOENT : errno);
                return false;
            }
            level.fd = std::move(up);
            firstOpen_ = parent;
        }
        // path_ names the folder left: the walk loop cut it back to its length.
        if (visitor_.left &&
            visitor_.left(path_, std::string_view(path_).substr(level.pathLength + 1), level.descriptor()) ==
                WalkStep::stop)
            stopped_ = true;
        return true;
    }

    const TreeVisitor& visitor_;
    const WalkOptions& options_;
    std::string path_; // the entry being visited; each level knows its own length
    const std::string rootPath_;
    const size_t rootLength_;
    bool whole_ = false;
    bool stopped_ = false;
    bool cancelled_ = false;
    std::unique_ptr<std::byte[]> buffer_; // for folders read whole on this thread
    std::vector<Level> levels_;
    size_t firstOpen_ = 0; // levels before it are closed
    size_t open_ = 1;
    std::optional<ReadAhead> ahead_; // last: its threads end before the rest goes
};

WalkOutcome walkFrom(DirReader root, std::string base, const TreeVisitor& visitor, const WalkOptions& options) {
    WalkOutcome outcome;
    if (!root.valid()) {
        outcome.rootError = root.error();
        return outcome;
    }
    base = withoutTrailingSlash(base);
    std::string rootPath = base;
    if (base == "/") base.clear();
    Walk walk(visitor, options, std::move(base), std::move(rootPath));
    walk.run(std::move(root));
    outcome.stopped = walk.stopped();
    outcome.cancelled = walk.cancelled();
    return outcome;
}

} // namespace

WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor, const WalkOptions& options) {
    return walkFrom(DirReader(root, DirReader::Links::follow), root, visitor, options);
}

WalkOutcome walkTreeAt(int dirFd, const std::string& name, const std::string& path, const TreeVisitor& visitor,
                       const WalkOptions& options) {
    return walkFrom(DirReader(dirFd, name, DirReader::Links::refuse), path, visitor, options);
}

} // namespace orvel::platform

namespace orvel::platform {

class ParallelWalk {
public:
    ParallelWalk(std::string root, int width, const CancelFlag& cancel, ParallelTreeVisitor& visitor)
        : root_(withoutTrailingSlash(root)), width_(std::max(width, 1)), cancel_(cancel), visitor_(visitor) {
        rootPrefix_ = root_ == "/" ? 1 : root_.size() + 1;
    }

    ParallelWalkOutcome run() {
        std::unique_ptr<WalkFolder> root = visitor_.makeFolder(nullptr, root_);
        root->path = root_;
        queue_.push_back(root.release());
        {
            std::vector<std::jthread> workers;
            for (int i = 1; i < width_; ++i) workers.emplace_back([this] { work(); });
            work();
        }
        if (error_) std::rethrow_exception(error_);
        return ParallelWalkOutcome{cancel_.isCancelled()};
    }

private:
    bool stopping() const { return failed_.load(std::memory_order_relaxed) || cancel_.isCancelled(); }

    void fail() {
        std::lock_guard lock(queueMutex_);
        if (!error_) error_ = std::current_exception();
        failed_ = true;
    }

    void work() {
        // One listing buffer per worker instead of one per folder.
        auto buffer = std::make_unique_for_overwrite<std::byte[]>(DirReader::bufferSize);
        for (;;) {
            WalkFolder* folder = nullptr;
            {
                std::unique_lock lock(queueMutex_);
                queueReady_.wait(lock, [this] { return done_ || !queue_.empty(); });
                // The root finishes last, so once it has the queue is empty.
                if (queue_.empty()) return;
                folder = queue_.front();
                queue_.pop_front();
            }
            process(folder, {buffer.get(), DirReader::bufferSize});
        }
    }

    void process(WalkFolder* folder, std::span<std::byte> buffer) {
        std::vector<std::unique_ptr<WalkFolder>> children;
        if (!stopping()) {
            try {
                list(*folder, children, buffer);
            } catch (...) {
                fail();
            }
        }
        // When stopping, queued folders are finished unopened so that the tree drains and frees itself.
        if (!children.empty() && !stopping()) {
            folder->pending_.fetch_add(static_cast<int>(children.size()), std::memory_order_relaxed);
            {
                std::lock_guard lock(queueMutex_);
                for (auto& child : children) queue_.push_back(child.release());
            }
            if (children.size() == 1)
                queueReady_.notify_one();
            else
                queueReady_.notify_all();
        }
        complete(folder);
    }

    void list(WalkFolder& folder, std::vector<std::unique_ptr<WalkFolder>>& children, std::span<std::byte> buffer) {
        const bool isRoot = folder.parent == nullptr;
        DirReader dir =
            isRoot ? DirReader(folder.path, DirReader::Links::follow)
                   : DirReader(anchor_->fd(), folder.path.substr(rootPrefix_), DirReader::Links::refuseAnywhere);
        if (!dir.valid()) {
            visitor_.openFailed(folder, dir.error());
            return;
        }
        if (!visitor_.enter(folder, dir.fd())) return;
        // The root's reader stays open as the anchor and keeps its own buffer.
        if (!isRoot) dir.lendBuffer(buffer);
        for (;;) {
            if (stopping()) return;
            auto item = dir.next();
            if (!item) break;
            const char* name = item->name.c_str();
            struct stat info;
            const bool known = ::fstatat(dir.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
            const int error = known ? 0 : errno;
            const WalkStep step = visitor_.entry(folder, name, known ? &info : nullptr, error);
            if (step == WalkStep::stop) break;
            if (step == WalkStep::proceed && known && S_ISDIR(info.st_mode)) {
                auto child = visitor_.makeFolder(&folder, item->name);
                child->path = joinPath(folder.path, name);
                child->depth = folder.depth + 1;
                child->parent = &folder;
                children.push_back(std::move(child));
            }
        }
        visitor_.listed(folder, dir.error());
        // Every folder below is opened from the root's descriptor; its children are queued only after this.
        if (isRoot) anchor_ = std::move(dir);
    }

    void complete(WalkFolder* folder) {
        while (folder) {
            if (folder->pending_.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
            if (!stopping()) {
                try {
                    visitor_.finished(*folder);
                } catch (...) {
                    fail();
                }
            }
            WalkFolder* parent = folder->parent;
            delete folder;
            if (!parent) {
                std::lock_guard lock(queueMutex_);
                done_ = true;
                queueReady_.notify_all();
                return;
            }
            folder = parent;
        }
    }

    std::string root_;
    size_t rootPrefix_ = 0; // characters before a path's part below the root
    int width_;
    const CancelFlag& cancel_;
    ParallelTreeVisitor& visitor_;
    std::optional<DirReader> anchor_;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<WalkFolder*> queue_;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

ParallelWalkOutcome walkTreeParallel(const std::string& root, int width, const CancelFlag& cancel,
                                     ParallelTreeVisitor& visitor) {
    return ParallelWalk(root, width, cancel, visitor).run();
}

} // namespace orvel::platform
