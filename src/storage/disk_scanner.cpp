#include "storage/disk_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/paths.h"
#include "platform/tree_walk.h"

namespace orvel::storage {

bool FsProbe::mayList(const std::string& path, int fd) const {
    // Asked of the open folder, the kernel need not walk the whole path again.
    if (::faccessat(fd, "", R_OK | X_OK, AT_EMPTY_PATH) == 0) return true;
    if (errno == EACCES) return false;
    // A kernel or filter without faccessat2's empty path.
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, 0) == 0;
}

uint64_t FsProbe::volumeOf(const std::string&, const struct stat& info) const {
    return static_cast<uint64_t>(info.st_dev);
}

namespace {

// condense() with `restCount` more small items of `restBytes` in all, which
// are known to fall into the folded node. Works in place: a scan condenses
// every folder, and growing fresh vectors of nodes cost more than the listing.
DiskNode::Children condenseWithRest(DiskNode::Children nodes, int restCount, int64_t restBytes,
                                    const std::string& parentPath, const DiskScanOptions& options,
                                    bool ordered = false) {
    std::vector<DiskNode> unreadable;
    auto measuredEnd = nodes.end();
    if (std::any_of(nodes.begin(), nodes.end(),
                    [](const DiskNode& node) { return node.kind == DiskNode::Kind::unreadable; })) {
        measuredEnd = std::stable_partition(
            nodes.begin(), nodes.end(), [](const DiskNode& node) { return node.kind != DiskNode::Kind::unreadable; });
        unreadable.assign(std::make_move_iterator(measuredEnd), std::make_move_iterator(nodes.end()));
        nodes.erase(measuredEnd, nodes.end());
    }
    // Names compare as bytes, which for UTF-8 is code-point order, whatever the locale.
    const auto ranksBefore = [](const DiskNode& a, const DiskNode& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name() < b.name();
    };
    if (!ordered) std::sort(nodes.begin(), nodes.end(), ranksBefore);
    __int128 sum = restBytes;
    for (const auto& node : nodes) sum += node.bytes;
    const auto threshold = static_cast<int64_t>(static_cast<long double>(sum) * options.minChildFraction);

    // Sorted by size, so what is kept is a prefix: at most maxChildren, none below the threshold.
    size_t kept = 0;
    while (kept < nodes.size() && static_cast<int>(kept) < options.maxChildren && nodes[kept].bytes >= threshold)
        ++kept;
    const size_t small = nodes.size() - kept;
    if (small + static_cast<size_t>(restCount) > 1) {
        int64_t bytes = restBytes;
        for (size_t i = kept; i < nodes.size(); ++i)
            bytes = bytes > INT64_MAX - nodes[i].bytes ? INT64_MAX : bytes + nodes[i].bytes;
        const int count = static_cast<int>(small) + restCount;
        nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(kept), nodes.end());
        // After every kept node at least as large.
        auto at = std::find_if(nodes.begin(), nodes.end(), [&](const DiskNode& node) { return node.bytes < bytes; });
        nodes.emplace(at, std::to_string(count) + " " + std::string(otherNodeName), parentPath, bytes,
                      DiskNode::Kind::other, DiskNode::Children{}, count, parentPath + "#other");
    }
    for (auto& node : unreadable) nodes.push_back(std::move(node));
    return nodes;
}

} // namespace

DiskNode::Children DiskScanner::condense(DiskNode::Children nodes, const std::string& parentPath,
                                         const DiskScanOptions& options) {
    return condenseWithRest(std::move(nodes), 0, 0, parentPath, options);
}

namespace {

using Clock = std::chrono::steady_clock;

// A candidate file of the folder a worker lists: its name lies in the
// worker's name pool, so keeping and sorting candidates copies no strings.
struct FileItem {
    uint32_t offset = 0;
    uint32_t length = 0;
    int64_t bytes = 0;
    uint64_t head = 0; // the name's first 8 bytes, big-endian: most ties of size end here
};

uint64_t nameHead(std::string_view name) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    return head;
}

// Each worker lists one folder at a time, so its candidates live in scratch
// memory of its own, reused from folder to folder.
struct Candidates {
    std::vector<FileItem> heap;
    std::string names;

    std::string_view name(const FileItem& item) const { return {names.data() + item.offset, item.length}; }
    // Largest first, equal sizes by name: the order of a folder's children.
    bool ranksBefore(const FileItem& a, const FileItem& b) const {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        if (a.head != b.head) return a.head < b.head;
        return name(a) < name(b);
    }
    FileItem keep(std::string_view name, int64_t bytes) {
        // Replaced names stay behind in the pool; start over once they are most of it.
        if (names.size() > 65536 && names.size() > 4 * live_) compact();
        const FileItem item{static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size()), bytes,
                            nameHead(name)};
        names.append(name);
        live_ += name.size();
        return item;
    }
    void drop(const FileItem& item) { live_ -= item.length; }
    void clear() {
        heap.clear();
        names.clear();
        live_ = 0;
        if (names.capacity() > (size_t(1) << 20)) names = std::string();
    }

private:
    void compact() {
        std::string kept;
        kept.reserve(live_);
        for (auto& item : heap) {
            const auto offset = static_cast<uint32_t>(kept.size());
            kept.append(name(item));
            item.offset = offset;
        }
        names.swap(kept);
    }

    size_t live_ = 0; // bytes of the names in `heap`
};

thread_local Candidates candidates;

struct ScanFolder : platform::WalkFolder {
    bool keepsChildren = false;
    std::atomic<int64_t> bytes{0}; // its files plus every finished subfolder
    // Its candidate files once listed, then each finished subfolder (guarded by Scan::treeMutex_).
    DiskNode::Children nodes;
    // Its path in the tree's arena, which the nodes of its children refer to.
    std::string_view keptPath;

    // Written by the one worker listing the folder, read once it is finished.
    // Only the largest maxChildren + 1 files can be kept one by one, so only
    // those are held (the worker's candidates, a heap with the smallest on
    // top); the others are only summed.
    size_t fileNodes = 0; // the candidates' nodes, in order at the front of `nodes`
    int restCount = 0;
    int64_t restBytes = 0;
    int64_t fileBytes = 0;
    int64_t fileCount = 0;
    int64_t subfolders = 0;
    int64_t skipped = 0;
    bool errors = false;
    bool unreadable = false;
};

ScanFolder& scanFolder(platform::WalkFolder& folder) {
    return static_cast<ScanFolder&>(folder);
}

class Scan : public platform::ParallelTreeVisitor {
public:
    Scan(const DiskScanOptions& options, const DiskScanner::ProgressFn& progress, platform::CancelFlag cancel,
         const FsProbe& probe)
        : options_(options), progress_(progress), cancel_(std::move(cancel)), probe_(probe) {}

    DiskScanResult run(const std::string& rootPath, const std::string& rootName);
    // The counters for the final progress event.
    ScanProgress totals(const std::string& path);

    std::unique_ptr<platform::WalkFolder> makeFolder(const platform::WalkFolder* parent,
                                                     std::string_view name) override;
    bool enter(platform::WalkFolder& folder, int fd) override;
    void openFailed(platform::WalkFolder& folder, int) override { scanFolder(folder).unreadable = true; }
    platform::WalkStep entry(platform::WalkFolder& folder, const char* name, const struct stat* info, int) override;
    void listed(platform::WalkFolder& folder, int error) override;
    void finished(platform::WalkFolder& folder) override;

private:
    void keepCandidate(ScanFolder& folder, std::string_view name, int64_t bytes);
    DiskNode::Children children(ScanFolder& folder);

    const DiskScanOptions& options_;
    const DiskScanner::ProgressFn& progress_;
    platform::CancelFlag cancel_;
    const FsProbe& probe_;
    // Every node list of the tree; the tree holds it, so it outlives the scan.
    platform::ArenaAllocator<DiskNode> lists_ = platform::ArenaAllocator<DiskNode>::withNewArena();
    std::optional<uint64_t> rootVolume_;
    std::string rootName_;
    std::optional<DiskNode> root_;

    std::mutex treeMutex_;

    std::mutex counterMutex_;
    int64_t bytes_ = 0;
    int64_t files_ = 0;
    int64_t dirs_ = 0;
    int64_t unreadable_ = 0;
    int64_t skipped_ = 0;
    std::optional<Clock::time_point> lastEmit_;
};

DiskScanResult Scan::run(const std::string& rootPath, const std::string& rootName) {
    struct stat info;
    if (::stat(rootPath.c_str(), &info) == 0) rootVolume_ = probe_.volumeOf(rootPath, info);
    rootName_ = rootName;

    auto outcome = platform::walkTreeParallel(rootPath, options_.concurrency, cancel_, *this);
    if (outcome.cancelled || !root_) throw ScanCancelled();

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

std::unique_ptr<platform::WalkFolder> Scan::makeFolder(const platform::WalkFolder* parent, std::string_view) {
    auto folder = std::make_unique<ScanFolder>();
    const int depth = parent ? parent->depth + 1 : 0;
    folder->keepsChildren = depth < options_.maxDepth;
    if (folder->keepsChildren) folder->nodes = DiskNode::Children(lists_);
    return folder;
}

bool Scan::enter(platform::WalkFolder& folder, int fd) {
    candidates.clear();
    if (probe_.mayList(folder.path, fd)) return true;
    scanFolder(folder).unreadable = true;
    return false;
}

platform::WalkStep Scan::entry(platform::WalkFolder& walked, const char* cName, const struct stat* info, int) {
    auto& folder = scanFolder(walked);
    const std::string_view name(cName);
    if (!info) folder.errors = true;
    const bool isFolder = info && S_ISDIR(info->st_mode);
    if (ProtectedPaths::isProtected(name, isFolder)) {
        ++folder.skipped;
        return platform::WalkStep::skipChildren;
    }
    if (isFolder) {
        // A folder on another volume (a mount point inside the tree) leaves no trace.
        if (rootVolume_ && probe_.volumeOf(platform::joinPath(folder.path, name), *info) != *rootVolume_)
            return platform::WalkStep::skipChildren;
        ++folder.subfolders;
        return platform::WalkStep::proceed;
    }
    const int64_t bytes = info ? static_cast<int64_t>(info->st_blocks) * 512 : 0;
    folder.fileBytes += bytes;
    ++folder.fileCount;
    if (folder.keepsChildren) keepCandidate(folder, name, bytes);
    return platform::WalkStep::proceed;
}

void Scan::listed(platform::WalkFolder& walked, int error) {
    auto& folder = scanFolder(walked);
    if (error != 0) folder.errors = true;
    folder.unreadable = folder.errors && folder.fileCount == 0 && folder.subfolders == 0;
    // Before any subfolder is queued, so nothing else adds to it yet.
    folder.bytes += folder.fileBytes;
    if (folder.keepsChildren) {
        auto& heap = candidates.heap;
        folder.nodes.reserve(static_cast<size_t>(folder.subfolders) + heap.size());
        std::sort(heap.begin(), heap.end(),
                  [](const FileItem& a, const FileItem& b) { return candidates.ranksBefore(a, b); });
        folder.keptPath = DiskNode::keep(folder.path, folder.nodes);
        for (const auto& file : heap)
            folder.nodes.push_back(DiskNode::inFolder(folder.keptPath, candidates.name(file), file.bytes,
                                                      DiskNode::Kind::file, DiskNode::Children(lists_)));
        folder.fileNodes = heap.size();
        candidates.clear();
    }
    std::optional<ScanProgress> snapshot;
    {
        std::lock_guard lock(counterMutex_);
        bytes_ += folder.fileBytes;
        files_ += folder.fileCount;
        dirs_ += 1;
        skipped_ += folder.skipped;
        auto now = Clock::now();
        if (progress_ && (!lastEmit_ || now - *lastEmit_ >= std::chrono::milliseconds(100))) {
            lastEmit_ = now;
            snapshot = ScanProgress{bytes_, files_, dirs_, folder.path};
        }
    }
    if (snapshot) progress_(*snapshot);
}

void Scan::keepCandidate(ScanFolder& folder, std::string_view name, int64_t bytes) {
    auto& heap = candidates.heap;
    const auto addRest = [&](int64_t more) {
        ++folder.restCount;
        folder.restBytes = folder.restBytes > INT64_MAX - more ? INT64_MAX : folder.restBytes + more;
    };
    const auto ranksBefore = [](const FileItem& a, const FileItem& b) { return candidates.ranksBefore(a, b); };
    const size_t limit = static_cast<size_t>(options_.maxChildren) + 1;
    // Most folders never fill the candidates: a heap only once they are full.
    if (heap.size() < limit) {
        heap.push_back(candidates.keep(name, bytes));
        if (heap.size() == limit) std::make_heap(heap.begin(), heap.end(), ranksBefore);
        return;
    }
    // The heap's top is the smallest candidate; whichever of it and the new file ranks lower is folded.
    const FileItem& smallest = heap.front();
    if (bytes < smallest.bytes || (bytes == smallest.bytes && candidates.name(smallest).compare(name) < 0)) {
        addRest(bytes);
        return;
    }
    addRest(smallest.bytes);
    std::pop_heap(heap.begin(), heap.end(), ranksBefore);
    candidates.drop(heap.back());
    heap.back() = candidates.keep(name, bytes);
    std::push_heap(heap.begin(), heap.end(), ranksBefore);
}

// The folder's kept children, from its candidate files, its finished
// subfolders and the unreadable marker.
DiskNode::Children Scan::children(ScanFolder& folder) {
    DiskNode::Children nodes;
    {
        std::lock_guard lock(treeMutex_);
        nodes = std::move(folder.nodes);
    }
    // Without subfolders the nodes are the candidate files, already in order.
    const bool ordered = nodes.size() == folder.fileNodes;
    if (folder.unreadable)
        nodes.emplace_back(unreadableNodeName, folder.path, 0, DiskNode::Kind::unreadable, DiskNode::Children{}, 0,
                           folder.path + "#unreadable");
    return condenseWithRest(std::move(nodes), folder.restCount, folder.restBytes, folder.path, options_, ordered);
}

void Scan::finished(platform::WalkFolder& walked) {
    auto& folder = scanFolder(walked);
    if (folder.unreadable) {
        std::lock_guard lock(counterMutex_);
        ++unreadable_;
    }
    DiskNode::Children kept(lists_); // also where the folder's path goes
    if (folder.keepsChildren) kept = children(folder);
    const int64_t bytes = folder.bytes.load();
    if (!folder.parent) {
        root_.emplace(rootName_, folder.path, bytes, DiskNode::Kind::directory, std::move(kept));
        return;
    }
    auto& parent = scanFolder(*folder.parent);
    parent.bytes += bytes;
    if (parent.keepsChildren) {
        const std::string_view path = folder.path;
        const std::string_view name = path.substr(path.rfind('/') + 1);
        // A subfolder comes from its parent's listing, which put the parent's path in the arena.
        DiskNode node =
            parent.keptPath.data()
                ? DiskNode::inFolder(parent.keptPath, name, bytes, DiskNode::Kind::directory, std::move(kept))
                : DiskNode(name, path, bytes, DiskNode::Kind::directory, std::move(kept));
        std::lock_guard lock(treeMutex_);
        parent.nodes.push_back(std::move(node));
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
