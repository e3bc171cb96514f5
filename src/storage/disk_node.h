#pragma once
// The size tree of a disk-map scan and the records around it.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/arena.h"
#include "platform/enum_text.h"

namespace orvel::storage {

inline constexpr std::string_view version = "0.1";
inline constexpr std::string_view unreadableNodeName = "Unreadable (no permission)";
inline constexpr std::string_view otherNodeName = "other small items";

// A scan keeps one node per kept file and folder, a million and more on a
// big disk, so a node stores its path once: the name and the id are derived
// from it, and only a node whose name or id is not the path's gets them stored.
struct DiskNode {
    enum class Kind { file, directory, other, unreadable };
    // A scan puts every list and path of its tree in one arena; those built
    // elsewhere, and copies, use the heap.
    using Children = std::vector<DiskNode, platform::ArenaAllocator<DiskNode>>;

    // A path in 16 bytes. It owns its bytes on the heap, or borrows them from
    // the arena that the node's children are kept in: the node's list holds
    // that arena alive wherever the node is moved. Copies own their bytes.
    class Text {
    public:
        Text() noexcept = default;
        Text(std::string_view text) : Text(text, nullptr) {}
        // In `arena`'s memory when given, else on the heap.
        Text(std::string_view text, platform::Arena* arena);
        Text(const Text& other) : Text(std::string_view(other)) {}
        Text(Text&& other) noexcept
            : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
              owned_(std::exchange(other.owned_, false)) {}
        Text& operator=(const Text& other) { return *this = Text(other); }
        Text& operator=(Text&& other) noexcept {
            std::swap(data_, other.data_);
            std::swap(size_, other.size_);
            std::swap(owned_, other.owned_);
            return *this;
        }
        ~Text() {
            if (owned_) delete[] data_;
        }

        const char* data() const noexcept { return data_ ? data_ : ""; }
        size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        operator std::string_view() const noexcept { return {data(), size_}; }
        friend bool operator==(const Text& a, const Text& b) { return std::string_view(a) == std::string_view(b); }
        friend std::ostream& operator<<(std::ostream& out, const Text& text) { return out << std::string_view(text); }

    private:
        friend struct DiskNode;
        Text(const char* data, size_t size, bool owned) noexcept
            : data_(data), size_(static_cast<uint32_t>(size)), owned_(owned) {}

        const char* data_ = nullptr;
        uint32_t size_ = 0;
        bool owned_ = false;
    };

    Text path;
    int64_t bytes = 0;
    Children children;
    Kind kind = Kind::file;
    int itemCount = 0;

    DiskNode() = default;
    // An empty id means the path; negative bytes are stored as 0.
    DiskNode(std::string_view name, std::string_view path, int64_t bytes, Kind kind, Children children = {},
             int itemCount = 0, std::string_view id = {});
    // Named by `name`, identified by the path `folder` + "/" + `name`, which is
    // kept in the arena of `children`'s allocator when it has one.
    static DiskNode inFolder(std::string_view folder, std::string_view name, int64_t bytes, Kind kind,
                             Children children);
    DiskNode(const DiskNode& other);
    DiskNode(DiskNode&&) noexcept = default;
    DiskNode& operator=(const DiskNode& other);
    DiskNode& operator=(DiskNode&&) noexcept = default;
    ~DiskNode() = default;

    // Unique within a scan: the path, or for a made-up node the path and a suffix.
    std::string_view id() const { return labels_ ? std::string_view(labels_->id) : std::string_view(path); }
    // The path's last component unless the node was given another.
    std::string_view name() const;
    bool isDirectory() const { return kind == Kind::directory; }
    DiskNode withChildren(Children replacement) const;

    // The nodes from this one down to the node with the id, both included;
    // pointers into this tree, valid while it lives.
    std::optional<std::vector<const DiskNode*>> chain(std::string_view targetID) const;
    // Depth-first, children in order. The pointer is valid while this tree lives.
    const DiskNode* find(std::string_view targetID) const;

    // Member by member: id, name, path, bytes, kind, children, itemCount.
    bool operator==(const DiskNode& other) const;

private:
    struct Labels {
        std::string name;
        std::string id;
    };
    std::unique_ptr<Labels> labels_;
};

// "file", "directory", "other", "unreadable".
std::span<const platform::EnumName<DiskNode::Kind>> enumNames(DiskNode::Kind);

struct DiskScanOptions {
    int maxDepth = 1;
    int maxChildren = 1;
    double minChildFraction = 0;
    // Listing workers: the width the disk map scans at. One worker costs as
    // much CPU as four (the walk is all system calls) and takes longer.
    int concurrency = 4;

    DiskScanOptions() = default;
    // Each value is clamped to its lower bound; a fraction that is not a number becomes 0.
    DiskScanOptions(int maxDepth, int maxChildren, double minChildFraction, int concurrency);
    bool operator==(const DiskScanOptions&) const = default;
};

struct ScanProgress {
    int64_t bytes = 0;
    int64_t files = 0;
    int64_t directories = 0;
    std::string currentPath;
    bool operator==(const ScanProgress&) const = default;
};

struct DiskScanResult {
    DiskNode root;
    int64_t totalBytes = 0;
    int64_t unreadableCount = 0;
    int64_t protectedSkipped = 0;
    bool operator==(const DiskScanResult&) const = default;
};

namespace ProtectedPaths {
// Entries holding keys or passwords, which a scan neither enters nor measures.
bool isProtected(std::string_view name, bool isDirectory);
} // namespace ProtectedPaths

} // namespace orvel::storage
