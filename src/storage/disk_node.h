#pragma once
// The size tree of a disk-map scan and the records around it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    using Text = std::basic_string<char, std::char_traits<char>, platform::ArenaAllocator<char>>;

    Text path;
    int64_t bytes = 0;
    Children children;
    Kind kind = Kind::file;
    int itemCount = 0;

    DiskNode() = default;
    // An empty id means the path; negative bytes are stored as 0.
    DiskNode(std::string_view name, std::string_view path, int64_t bytes, Kind kind, Children children = {},
             int itemCount = 0, std::string_view id = {});
    // Named by the path's last component, identified by the path.
    DiskNode(Text&& path, int64_t bytes, Kind kind, Children children = {});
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
    int concurrency = 1;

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
