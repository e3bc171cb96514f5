#include "platform/tree_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::platform {

namespace {

// One folder of the walk from the root down to where it is. Only the deepest
// few keep a descriptor: a shallower one has its remaining names read ahead
// and is closed, and is opened again through ".." of the folder below once the
// walk climbs back to it.
struct Level {
    std::optional<DirReader> reader; // while its names are read from the folder
    UniqueFd fd;                     // once read ahead and opened again
    std::vector<std::string> ahead;  // names left when it was closed early
    size_t nextAhead = 0;
    size_t pathLength = 0; // of the shared path, for this folder
    dev_t device = 0;
    ino_t inode = 0;

    bool isOpen() const { return reader.has_value() || fd.valid(); }
    int descriptor() const { return reader ? reader->fd() : fd.get(); }
};

class Walk {
public:
    Walk(const TreeVisitor& visitor, std::string base) : visitor_(visitor), path_(std::move(base)) {}

    // Returns false when the visitor stopped the walk.
    bool run(DirReader root) {
        struct stat info {};
        ::fstat(root.fd(), &info);
        levels_.push_back(Level{});
        levels_.back().reader.emplace(std::move(root));
        levels_.back().pathLength = path_.size();
        levels_.back().device = info.st_dev;
        levels_.back().inode = info.st_ino;
        while (!levels_.empty()) {
            path_.resize(levels_.back().pathLength);
            auto name = nextName(levels_.back());
            if (!name) {
                if (!climb()) return true;
                continue;
            }
            path_ += '/';
            path_ += *name;
            const int folderFd = levels_.back().descriptor();
            struct stat entry;
            if (::fstatat(folderFd, name->c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                if (visitor_.failed) visitor_.failed(path_, errno);
                continue;
            }
            const WalkStep step = visitor_.entry(path_, entry);
            if (step == WalkStep::stop) return false;
            if (!S_ISDIR(entry.st_mode) || step == WalkStep::skipChildren) continue;
            if (open_ == kMaxOpenLevels) closeShallowest();
            DirReader inner(folderFd, *name, DirReader::Links::refuse);
            if (!inner.valid()) {
                if (visitor_.failed) visitor_.failed(path_, inner.error());
                continue;
            }
            Level level;
            level.reader.emplace(std::move(inner));
            level.pathLength = path_.size();
            level.device = entry.st_dev;
            level.inode = entry.st_ino;
            levels_.push_back(std::move(level));
            ++open_;
        }
        return true;
    }

private:
    // Folders open at once, whatever the depth: the rest of the process
    // (a journal being saved, say) keeps its descriptors.
    static constexpr size_t kMaxOpenLevels = 16;

    std::optional<std::string> nextName(Level& level) {
        if (!level.reader) {
            if (level.nextAhead < level.ahead.size()) return std::move(level.ahead[level.nextAhead++]);
            return std::nullopt;
        }
        if (auto item = level.reader->next()) return std::move(item->name);
        if (level.reader->error() != 0 && visitor_.failed) visitor_.failed(path_, level.reader->error());
        return std::nullopt;
    }

    void closeShallowest() {
        Level& level = levels_[firstOpen_];
        if (level.reader) {
            while (auto item = level.reader->next()) level.ahead.push_back(std::move(item->name));
            if (level.reader->error() != 0 && visitor_.failed)
                visitor_.failed(path_.substr(0, level.pathLength), level.reader->error());
            level.reader.reset();
        }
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
        if (parent >= firstOpen_) {
            --open_;
            return true;
        }
        // The parent was closed to save descriptors: it is reached again
        // through "..", and only when it is still the very folder that was left.
        UniqueFd up(::openat(done.descriptor(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        Level& level = levels_[parent];
        if (!up.valid() || ::fstat(up.get(), &info) != 0 || info.st_dev != level.device || info.st_ino != level.inode) {
            if (visitor_.failed) visitor_.failed(path_.substr(0, level.pathLength), up.valid() ? ENOENT : errno);
            return false;
        }
        level.fd = std::move(up);
        firstOpen_ = parent;
        return true;
    }

    const TreeVisitor& visitor_;
    std::string path_; // the entry being visited; each level knows its own length
    std::vector<Level> levels_;
    size_t firstOpen_ = 0; // levels before it are closed
    size_t open_ = 1;
};

WalkOutcome walkFrom(DirReader root, std::string base, const TreeVisitor& visitor) {
    WalkOutcome outcome;
    if (!root.valid()) {
        outcome.rootError = root.error();
        return outcome;
    }
    base = withoutTrailingSlash(base);
    if (base == "/") base.clear();
    outcome.stopped = !Walk(visitor, std::move(base)).run(std::move(root));
    return outcome;
}

} // namespace

WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor) {
    return walkFrom(DirReader(root, DirReader::Links::follow), root, visitor);
}

WalkOutcome walkTreeAt(int dirFd, const std::string& name, const std::string& path, const TreeVisitor& visitor) {
    return walkFrom(DirReader(dirFd, name, DirReader::Links::refuse), path, visitor);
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
