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
#include "platform/paths.h"

namespace orvel::platform {

namespace {

// Returns false when the walk must stop.
bool walkFolder(DirReader& folder, const std::string& path, const TreeVisitor& visitor) {
    while (auto item = folder.next()) {
        std::string child = path;
        child += '/';
        child += item->name;
        struct stat info;
        if (::fstatat(folder.fd(), item->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (visitor.failed) visitor.failed(child, errno);
            continue;
        }
        WalkStep step = visitor.entry(child, info);
        if (step == WalkStep::stop) return false;
        if (!S_ISDIR(info.st_mode) || step == WalkStep::skipChildren) continue;
        DirReader inner(folder.fd(), item->name, DirReader::Links::refuse);
        if (!inner.valid()) {
            if (visitor.failed) visitor.failed(child, inner.error());
            continue;
        }
        if (!walkFolder(inner, child, visitor)) return false;
    }
    if (folder.error() != 0 && visitor.failed) visitor.failed(path, folder.error());
    return true;
}

} // namespace

WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor) {
    WalkOutcome outcome;
    DirReader folder(root, DirReader::Links::follow);
    if (!folder.valid()) {
        outcome.rootError = folder.error();
        return outcome;
    }
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    outcome.stopped = !walkFolder(folder, base, visitor);
    return outcome;
}

} // namespace orvel::platform

namespace orvel::platform {

class ParallelWalk {
public:
    ParallelWalk(std::string root, int width, const CancelFlag& cancel, ParallelTreeVisitor& visitor)
        : root_(std::move(root)), width_(std::max(width, 1)), cancel_(cancel), visitor_(visitor) {
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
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
