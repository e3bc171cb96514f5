#include "storage/disk_scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dir_reader.h"
#include "platform/paths.h"

namespace orvel::storage {

bool FsProbe::mayList(const std::string& path) const {
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, 0) == 0;
}

uint64_t FsProbe::volumeOf(const std::string&, const struct stat& info) const {
    return static_cast<uint64_t>(info.st_dev);
}

std::vector<DiskNode> DiskScanner::condense(std::vector<DiskNode> nodes, const std::string& parentPath,
                                            const DiskScanOptions& options) {
    std::vector<DiskNode> unreadable;
    std::vector<DiskNode> measured;
    measured.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.kind == DiskNode::Kind::unreadable)
            unreadable.push_back(std::move(node));
        else
            measured.push_back(std::move(node));
    }
    // Names compare as bytes, which for UTF-8 is code-point order, whatever the locale.
    std::sort(measured.begin(), measured.end(), [](const DiskNode& a, const DiskNode& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name;
    });
    __int128 sum = 0;
    for (const auto& node : measured) sum += node.bytes;
    const auto threshold = static_cast<int64_t>(static_cast<long double>(sum) * options.minChildFraction);

    std::vector<DiskNode> kept;
    std::vector<DiskNode> small;
    for (auto& node : measured) {
        if (static_cast<int>(kept.size()) >= options.maxChildren || node.bytes < threshold)
            small.push_back(std::move(node));
        else
            kept.push_back(std::move(node));
    }
    if (small.size() == 1) {
        kept.push_back(std::move(small.front()));
    } else if (small.size() > 1) {
        int64_t bytes = 0;
        for (const auto& node : small) bytes = bytes > INT64_MAX - node.bytes ? INT64_MAX : bytes + node.bytes;
        const int count = static_cast<int>(small.size());
        kept.emplace_back(std::to_string(count) + " " + std::string(otherNodeName), parentPath, bytes,
                          DiskNode::Kind::other, std::vector<DiskNode>{}, count, parentPath + "#other");
        std::stable_sort(kept.begin(), kept.end(),
                         [](const DiskNode& a, const DiskNode& b) { return a.bytes > b.bytes; });
    }
    for (auto& node : unreadable) kept.push_back(std::move(node));
    return kept;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string childPath(const std::string& folder, const char* name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

struct Folder {
    std::string path;
    std::string name;
    int depth = 0;
    Folder* parent = nullptr;
    bool keepsChildren = false;
    // One for the folder's own listing plus one per subfolder not yet finished.
    std::atomic<int> pending{1};
    std::atomic<int64_t> bytes{0};
    std::vector<DiskNode> nodes; // guarded by Scan::treeMutex once the listing is done
};

struct Listing {
    std::vector<DiskNode> files; // only when the folder keeps children
    std::vector<std::string> subfolders;
    int64_t bytes = 0;
    int64_t fileCount = 0;
    bool unreadable = false;
    bool counted = false; // whether the folder was listed at all (for the folder count)
};

class Scan {
public:
    Scan(const DiskScanOptions& options, const DiskScanner::ProgressFn& progress, platform::CancelFlag cancel,
         const FsProbe& probe)
        : options_(options), progress_(progress), cancel_(std::move(cancel)), probe_(probe) {}

    DiskScanResult run(const std::string& rootPath, const std::string& rootName);
    // The counters for the final progress event.
    ScanProgress totals(const std::string& path);

private:
    void work();
    void process(Folder* folder);
    Listing list(const Folder& folder);
    void complete(Folder* folder);
    void reportListed(const Listing& listing, const std::string& path);
    bool cancelled() const { return cancel_.isCancelled() || failed_.load(); }

    const DiskScanOptions& options_;
    const DiskScanner::ProgressFn& progress_;
    platform::CancelFlag cancel_;
    const FsProbe& probe_;
    std::optional<uint64_t> rootVolume_;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<Folder*> queue_;
    bool done_ = false;
    std::optional<DiskNode> root_;

    std::mutex treeMutex_;

    std::mutex counterMutex_;
    int64_t bytes_ = 0;
    int64_t files_ = 0;
    int64_t dirs_ = 0;
    int64_t unreadable_ = 0;
    int64_t skipped_ = 0;
    std::optional<Clock::time_point> lastEmit_;

    std::atomic<bool> failed_{false};
    std::mutex errorMutex_;
    std::exception_ptr error_;
};

DiskScanResult Scan::run(const std::string& rootPath, const std::string& rootName) {
    struct stat info;
    if (::stat(rootPath.c_str(), &info) == 0) rootVolume_ = probe_.volumeOf(rootPath, info);

    auto* root = new Folder;
    root->path = rootPath;
    root->name = rootName;
    root->keepsChildren = 0 < options_.maxDepth;
    queue_.push_back(root);

    std::vector<std::jthread> workers;
    for (int i = 1; i < options_.concurrency; ++i) workers.emplace_back([this] { work(); });
    work();
    workers.clear();

    if (error_) std::rethrow_exception(error_);
    if (cancel_.isCancelled()) throw ScanCancelled();

    DiskScanResult result;
    result.root = std::move(*root_);
    result.totalBytes = result.root.bytes;
    std::lock_guard lock(counterMutex_);
    result.unreadableCount = unreadable_;
    result.protectedSkipped = skipped_;
    return result;
}

ScanProgress Scan::totals(const std::string& path) {
    std::lock_guard lock(counterMutex_);
    return ScanProgress{bytes_, files_, dirs_, path};
}

void Scan::work() {
    for (;;) {
        Folder* folder = nullptr;
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (done_) return;
            folder = queue_.front();
            queue_.pop_front();
        }
        try {
            process(folder);
        } catch (...) {
            // Out of memory and the like: stop every worker and hand the error to
            // the caller. Folders still queued are given up.
            {
                std::lock_guard lock(errorMutex_);
                if (!error_) error_ = std::current_exception();
            }
            failed_ = true;
            std::lock_guard lock(queueMutex_);
            done_ = true;
            queueReady_.notify_all();
            return;
        }
    }
}

void Scan::process(Folder* folder) {
    // Once cancelled, queued folders are finished empty so that the tree drains and frees itself.
    if (cancelled()) {
        complete(folder);
        return;
    }
    Listing listing = list(*folder);
    if (listing.counted) reportListed(listing, folder->path);

    folder->bytes += listing.bytes;
    if (folder->keepsChildren) {
        folder->nodes = std::move(listing.files);
        if (listing.unreadable)
            folder->nodes.emplace_back(std::string(unreadableNodeName), folder->path, 0, DiskNode::Kind::unreadable,
                                       std::vector<DiskNode>{}, 0, folder->path + "#unreadable");
    }
    if (listing.unreadable) {
        std::lock_guard lock(counterMutex_);
        ++unreadable_;
    }
    if (!cancelled() && !listing.subfolders.empty()) {
        std::vector<Folder*> children;
        children.reserve(listing.subfolders.size());
        for (auto& name : listing.subfolders) {
            auto* child = new Folder;
            child->path = childPath(folder->path, name.c_str());
            child->depth = folder->depth + 1;
            child->keepsChildren = child->depth < options_.maxDepth;
            if (folder->keepsChildren) child->name = std::move(name);
            child->parent = folder;
            children.push_back(child);
        }
        folder->pending += static_cast<int>(children.size());
        {
            std::lock_guard lock(queueMutex_);
            queue_.insert(queue_.end(), children.begin(), children.end());
        }
        if (children.size() == 1)
            queueReady_.notify_one();
        else
            queueReady_.notify_all();
    }
    complete(folder);
}

Listing Scan::list(const Folder& folder) {
    Listing listing;
    if (!probe_.mayList(folder.path)) {
        listing.unreadable = true;
        return listing;
    }
    // The root may be reached through a link; below it nothing is followed.
    platform::DirReader dir(folder.path,
                            folder.parent ? platform::DirReader::Links::refuse : platform::DirReader::Links::follow);
    if (!dir.valid()) {
        listing.unreadable = true;
        return listing;
    }
    listing.counted = true;
    bool errors = false;
    int64_t skipped = 0;
    for (;;) {
        if (cancelled()) break;
        auto entry = dir.next();
        if (!entry) {
            if (dir.error() != 0) errors = true;
            break;
        }
        const char* name = entry->name.c_str();
        struct stat info;
        bool known = ::fstatat(dir.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!known) errors = true;
        bool isFolder = known && S_ISDIR(info.st_mode);
        if (ProtectedPaths::isProtected(name, isFolder)) {
            ++skipped;
            continue;
        }
        if (isFolder) {
            // A folder on another volume (a mount point inside the tree) leaves no trace.
            if (rootVolume_ && probe_.volumeOf(childPath(folder.path, name), info) != *rootVolume_) continue;
            listing.subfolders.emplace_back(name);
            continue;
        }
        int64_t bytes = known ? static_cast<int64_t>(info.st_blocks) * 512 : 0;
        listing.bytes += bytes;
        ++listing.fileCount;
        if (folder.keepsChildren) {
            std::string path = childPath(folder.path, name);
            listing.files.emplace_back(std::string(name), std::move(path), bytes, DiskNode::Kind::file);
        }
    }
    listing.unreadable = errors && listing.fileCount == 0 && listing.subfolders.empty();
    if (skipped > 0) {
        std::lock_guard lock(counterMutex_);
        skipped_ += skipped;
    }
    return listing;
}

void Scan::reportListed(const Listing& listing, const std::string& path) {
    std::optional<ScanProgress> snapshot;
    {
        std::lock_guard lock(counterMutex_);
        bytes_ += listing.bytes;
        files_ += listing.fileCount;
        dirs_ += 1;
        auto now = Clock::now();
        if (progress_ && (!lastEmit_ || now - *lastEmit_ >= std::chrono::milliseconds(100))) {
            lastEmit_ = now;
            snapshot = ScanProgress{bytes_, files_, dirs_, path};
        }
    }
    if (snapshot) progress_(*snapshot);
}

void Scan::complete(Folder* folder) {
    while (folder) {
        if (--folder->pending > 0) return;
        // Every subfolder has reported: build this folder's node and hand it up.
        std::vector<DiskNode> children;
        if (folder->keepsChildren && !cancelled()) {
            std::vector<DiskNode> nodes;
            {
                std::lock_guard lock(treeMutex_);
                nodes = std::move(folder->nodes);
            }
            children = DiskScanner::condense(std::move(nodes), folder->path, options_);
        }
        const int64_t bytes = folder->bytes.load();
        Folder* parent = folder->parent;
        if (!parent) {
            DiskNode node(std::move(folder->name), folder->path, bytes, DiskNode::Kind::directory, std::move(children));
            delete folder;
            std::lock_guard lock(queueMutex_);
            root_ = std::move(node);
            done_ = true;
            queueReady_.notify_all();
            return;
        }
        parent->bytes += bytes;
        if (parent->keepsChildren && !cancelled()) {
            DiskNode node(std::move(folder->name), folder->path, bytes, DiskNode::Kind::directory, std::move(children));
            std::lock_guard lock(treeMutex_);
            parent->nodes.push_back(std::move(node));
        }
        delete folder;
        folder = parent;
    }
}

} // namespace

DiskScanResult DiskScanner::scan(const std::string& root, const ProgressFn& progress, platform::CancelFlag cancel,
                                 const FsProbe& probe) const {
    if (cancel.isCancelled()) throw ScanCancelled();
    const std::string rootPath = platform::standardize(root);
    std::string rootName = platform::lastComponent(rootPath);
    if (rootName.empty()) rootName = rootPath;

    DiskScanResult result;
    ScanProgress final{0, 0, 0, rootPath};
    if (ProtectedPaths::isProtected(rootName, true)) {
        result.root = DiskNode(rootName, rootPath, 0, DiskNode::Kind::directory);
        result.protectedSkipped = 1;
    } else {
        Scan scan(options, progress, cancel, probe);
        result = scan.run(rootPath, rootName);
        final = scan.totals(rootPath);
    }
    if (cancel.isCancelled()) throw ScanCancelled();
    // The final event ignores the spacing of the others.
    if (progress) progress(final);
    return result;
}

} // namespace orvel::storage
