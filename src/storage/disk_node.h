#pragma once
// The size tree of a disk-map scan and the records around it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::storage {

inline constexpr std::string_view version = "0.1";
inline constexpr std::string_view unreadableNodeName = "Unreadable (needs Full Disk Access)";
inline constexpr std::string_view otherNodeName = "other small items";

struct DiskNode {
    enum class Kind { file, directory, other, unreadable };

    std::string id;
    std::string name;
    std::string path;
    int64_t bytes = 0;
    Kind kind = Kind::file;
    std::vector<DiskNode> children;
    int itemCount = 0;

    DiskNode() = default;
    // An empty id means the path; negative bytes are stored as 0.
    DiskNode(std::string name, std::string path, int64_t bytes, Kind kind, std::vector<DiskNode> children = {},
             int itemCount = 0, std::string id = {});

    bool isDirectory() const { return kind == Kind::directory; }
    DiskNode withChildren(std::vector<DiskNode> replacement) const;

    // The nodes from this one down to the node with the id, both included;
    // pointers into this tree, valid while it lives.
    std::optional<std::vector<const DiskNode*>> chain(std::string_view targetID) const;
    // Depth-first, children in order. The pointer is valid while this tree lives.
    const DiskNode* find(std::string_view targetID) const;

    bool operator==(const DiskNode&) const = default;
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
