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
// big disk, so a node is small: a scan's file or folder keeps only its name
// and refers to its folder's path, which the scan keeps once per folder; the
// path and the id are composed from the two. Only a node whose name, id or
// item count is not the path's gets them stored, in a side record.
struct DiskNode {
    enum class Kind : uint8_t { file, directory, other, unreadable };
    // A scan puts every list and path of its tree in one arena; those built
    // elsewhere, and copies, use the heap.
    using Children = platform::ArenaVector<DiskNode>;

    // A path or an id as a view: one text, or a folder's path and a name
    // joined by a "/". Valid while the node it came from lives unchanged.
    class Text {
    public:
        constexpr Text() noexcept = default;
        explicit constexpr Text(std::string_view whole) noexcept : head_(whole) {}
        // `folder` + "/" + `name`, without a second "/" after a folder ending in one.
        Text(std::string_view folder, std::string_view name) noexcept
            : head_(folder), tail_(name), slash_(folder.empty() || folder.back() != '/') {}

        size_t size() const noexcept { return head_.size() + (slash_ ? 1 : 0) + tail_.size(); }
        bool empty() const noexcept { return size() == 0; }
        std::string str() const;
        friend bool operator==(const Text& a, std::string_view b) noexcept;
        friend bool operator==(const Text& a, const Text& b) noexcept;
        friend std::ostream& operator<<(std::ostream& out, const Text& text) {
            out << text.head_;
            if (text.slash_) out << '/';
            return out << text.tail_;
        }

    private:
        std::string_view head_;
        std::string_view tail_;
        bool slash_ = false;
    };

    int64_t bytes = 0;
    // In a scan's node this list also holds the arena its name and its folder's
    // path lie in: replace its elements, never the list itself.
    Children children;

private:
    struct Labels;
    // How the text is kept: `whole`, the path on the heap (`size_` bytes);
    // `joined`, in the arena a pointer to a folder's path that keep() made
    // (its size before its bytes) followed by the name (`size_` bytes);
    // `labelled`, a Labels record on the heap.
    enum class Form : uint8_t { whole, joined, labelled };
    union {
        const char* text_ = nullptr;
        Labels* labels_;
    };
    uint32_t size_ = 0;
    Form form_ = Form::whole;

public:
    Kind kind = Kind::file; // declared here to share a word with the text's size and form

private:
    // `joined`: the bytes of the path before the name, so that an id is told
    // apart by its size without reading the arena.
    uint16_t headSize_ = 0;

public:
    DiskNode() noexcept = default;
    // An empty id means the path; negative bytes are stored as 0.
    DiskNode(std::string_view name, std::string_view path, int64_t bytes, Kind kind, Children children = {},
             int itemCount = 0, std::string_view id = {});
    // Named by `name`, identified by the path `folder` + "/" + `name`. When
    // `children`'s allocator has an arena, the node keeps only the name there
    // and refers to `folder`, which must then be a text that keep() put in
    // that arena; otherwise the whole path goes on the heap.
    static DiskNode inFolder(std::string_view folder, std::string_view name, int64_t bytes, Kind kind,
                             Children children);
    // `text` copied into the arena of `list`'s allocator, to be the folder of
    // nodes made by inFolder() with lists over that arena; `text` itself
    // when the allocator has none.
    static std::string_view keep(std::string_view text, const Children& list);
    DiskNode(const DiskNode& other);
    // Moves are inline: a scan moves every node while it sorts and gathers them.
    DiskNode(DiskNode&& other) noexcept
        : bytes(other.bytes), children(std::move(other.children)), text_(std::exchange(other.text_, nullptr)),
          size_(std::exchange(other.size_, 0)), form_(std::exchange(other.form_, Form::whole)), kind(other.kind),
          headSize_(std::exchange(other.headSize_, 0)) {}
    DiskNode& operator=(const DiskNode& other);
    DiskNode& operator=(DiskNode&& other) noexcept {
        if (this == &other) return *this;
        DiskNode taken(std::move(other)); // `other` may lie among the children replaced here
        dropText();
        bytes = taken.bytes;
        children = std::move(taken.children);
        kind = taken.kind;
        text_ = std::exchange(taken.text_, nullptr);
        size_ = std::exchange(taken.size_, 0);
        form_ = std::exchange(taken.form_, Form::whole);
        headSize_ = std::exchange(taken.headSize_, 0);
        return *this;
    }
    ~DiskNode() { dropText(); }

    // Absolute path of the entry; for a made-up node its folder's.
    Text path() const;
    // Unique within a scan: the path, or for a made-up node the path and a suffix.
    Text id() const;
    // Whether id() is `target`, mostly told without reading the arena.
    bool hasID(std::string_view target) const;
    // The path's last component unless the node was given another.
    std::string_view name() const {
        return form_ == Form::joined ? std::string_view(text_ + joinedHead, size_) : unjoinedName();
    }
    // Entries folded into an "other" node; 0 for every other node.
    int itemCount() const;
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
        std::string path;
        std::string name;
        std::string id;
        int itemCount = 0;
    };
    static constexpr size_t joinedHead = sizeof(const char*);

    // Frees what the node owns; a joined text lies in the arena.
    void dropText() noexcept {
        if (form_ == Form::labelled)
            delete labels_;
        else if (form_ == Form::whole)
            delete[] text_;
        text_ = nullptr;
        size_ = 0;
        form_ = Form::whole;
        headSize_ = 0;
    }
    std::string_view unjoinedName() const;
    void copyTextFrom(const DiskNode& other);
    std::string_view joinedFolder() const noexcept;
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
