/*
 * Keeps the text of disk-map nodes compactly, searches their tree by id, and decides by name which
 * entries are protected. A node's text takes one of three forms: a path on the heap, a name in an
 * arena that points to its folder's path, or a side record. path(), id() and name() read the right
 * form, so comparisons and searches work the same on all of them. For the arena form, keep() must
 * first store the folder's path, and inFolder() then builds nodes on the view it returned. Copies
 * leave the arena and own their text. The name check has a quick route for ASCII file names and a
 * general one for the rest.
 */
#include "storage/disk_node.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <optional>

namespace orvel::storage {

// The argument's value is unused; its type selects the overload. The table is static, so the span
// stays valid.
std::span<const platform::EnumName<DiskNode::Kind>> enumNames(DiskNode::Kind) {
    static constexpr platform::EnumName<DiskNode::Kind> names[] = {{DiskNode::Kind::file, "file"},
                                                                   {DiskNode::Kind::directory, "directory"},
                                                                   {DiskNode::Kind::other, "other"},
                                                                   {DiskNode::Kind::unreadable, "unreadable"}};
    return names;
}

// The size, form, kind and head size fill eight bytes together (4 + 1 + 1 + 2); a wider field
// there would add a whole word to the node.
static_assert(sizeof(DiskNode) <= 48, "a scan keeps one node per kept file");

namespace {

// The name a path gives: its last component, or the whole path where that is empty.
std::string_view pathName(std::string_view path) {
    // "/a/b" gives "b", while "/" and "/a/" come back whole.
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
    return path.substr(slash + 1);
}

// Sizes are kept in 32 bits; a longer text is refused rather than cut short.
uint32_t textSize(size_t size) {
    if (size > UINT32_MAX) throw std::length_error("path too long");
    return static_cast<uint32_t>(size);
}

// The copy has no terminating zero, so its size must be kept beside it. The caller owns it, and
// dropText() frees it with delete[]; an empty text is a null pointer.
char* heapCopy(std::string_view text) {
    if (text.empty()) return nullptr;
    char* bytes = new char[text.size()];
    std::memcpy(bytes, text.data(), text.size());
    return bytes;
}

} // namespace

std::string DiskNode::Text::str() const {
    std::string out;
    out.reserve(size());
    out.append(head_);
    if (slash_) out.push_back('/');
    out.append(tail_);
    return out;
}

bool operator==(const DiskNode::Text& a, std::string_view b) noexcept {
    // Equal sizes mean that head, slash and tail cover `b` exactly, without overlap, and that the
    // slash's index lies inside `b`.
    if (a.size() != b.size() || !b.starts_with(a.head_)) return false;
    if (a.slash_ && b[a.head_.size()] != '/') return false;
    return b.ends_with(a.tail_);
}

bool operator==(const DiskNode::Text& a, const DiskNode::Text& b) noexcept {
    // A text in one piece can serve as the plain string of the comparison above.
    if (!b.slash_ && b.tail_.empty()) return a == b.head_;
    if (!a.slash_ && a.tail_.empty()) return b == a.head_;
    if (a.size() != b.size()) return false;
    // Both in pieces: compare piece by piece.
    const std::string_view slash = "/";
    // The pieces may split at different places: "/a" + "/" + "b/c" equals "/a/b" + "/" + "c". The
    // loop compares the longest run that lies within one piece on both sides, then steps past
    // whichever piece is used up.
    const std::string_view as[] = {a.head_, a.slash_ ? slash : std::string_view(), a.tail_};
    const std::string_view bs[] = {b.head_, b.slash_ ? slash : std::string_view(), b.tail_};
    size_t i = 0, j = 0, ai = 0, bj = 0;
    while (i < 3 && j < 3) {
        if (ai == as[i].size()) {
            ++i, ai = 0;
            continue;
        }
        if (bj == bs[j].size()) {
            ++j, bj = 0;
            continue;
        }
        const size_t n = std::min(as[i].size() - ai, bs[j].size() - bj);
        if (as[i].compare(ai, n, bs[j], bj, n) != 0) return false;
        ai += n;
        bj += n;
    }
    // The sizes were equal, so once one side runs out the other has only empty pieces left.
    return true;
}

DiskNode::DiskNode(std::string_view name_, std::string_view path_, int64_t bytes_, Kind kind_, Children children_,
                   int itemCount_, std::string_view id_)
    : bytes(std::max<int64_t>(bytes_, 0)), children(std::move(children_)), kind(kind_) {
    const bool ownID = !id_.empty() && id_ != path_;
    // A name, id or count that the path can't supply needs the side record. Path "/a/b" with name
    // "b", no id and count 0 is stored as the path alone.
    if (ownID || name_ != pathName(path_) || itemCount_ != 0) {
        labels_ = new Labels{std::string(path_), std::string(name_), std::string(ownID ? id_ : path_), itemCount_};
        form_ = Form::labelled;
        return;
    }
    // textSize() may throw, so it runs before the copy is allocated.
    size_ = textSize(path_.size());
    text_ = heapCopy(path_);
}

DiskNode DiskNode::inFolder(std::string_view folder, std::string_view name, int64_t bytes, Kind kind,
                            Children children) {
    DiskNode node;
    node.bytes = std::max<int64_t>(bytes, 0);
    node.children = std::move(children);
    node.kind = kind;
    // Asked of the node's own list, since `children` has been moved from.
    platform::Arena* arena = node.children.arena();
    // "/a" and "b" make 4 bytes less 1, so 3; the root "/" and "b" give 1, as no second slash is
    // added.
    const size_t headSize = Text(folder, name).size() - name.size(); // the folder and the "/"
    // A head too long for its 16-bit field also falls back to the whole path on the heap.
    if (!arena || headSize > UINT16_MAX) {
        const std::string path = Text(folder, name).str();
        node.size_ = textSize(path.size());
        node.text_ = heapCopy(path);
        return node;
    }
    // The folder's size lies before its bytes (see keep()), so the name needs only its pointer.
    node.size_ = textSize(name.size());
    // The record is a pointer to the folder's bytes, then the name. Alignment 1 packs records
    // tightly, so the pointer may lie unaligned and is written and read with memcpy.
    char* out = static_cast<char*>(arena->allocate(joinedHead + name.size(), 1));
    const char* folderData = folder.data();
    std::memcpy(out, &folderData, sizeof folderData);
    std::memcpy(out + joinedHead, name.data(), name.size());
    node.text_ = out;
    node.form_ = Form::joined;
    node.headSize_ = static_cast<uint16_t>(headSize);
    return node;
}

// The size goes in front of the bytes, and the view returned starts after it. inFolder() must be
// given this very view: joinedFolder() looks for the size just before the folder's first byte.
std::string_view DiskNode::keep(std::string_view text, const Children& list) {
    platform::Arena* arena = list.arena();
    if (!arena) return text;
    const uint32_t size = textSize(text.size());
    char* out = static_cast<char*>(arena->allocate(sizeof size + text.size(), 1));
    std::memcpy(out, &size, sizeof size);
    std::memcpy(out + sizeof size, text.data(), text.size());
    return {out + sizeof size, text.size()};
}

// Follows the record's pointer to the folder's bytes, then steps back four bytes for their count.
// Only valid in the joined form.
std::string_view DiskNode::joinedFolder() const noexcept {
    const char* data;
    uint32_t size;
    std::memcpy(&data, text_, sizeof data);
    std::memcpy(&size, data - sizeof size, sizeof size);
    return {data, size};
}

// Copies own their text on the heap, whatever the other's form.
void DiskNode::copyTextFrom(const DiskNode& other) {
    // Overwrites this node's text without freeing it, so it is called only on a node that has none
    // yet.
    if (other.form_ == Form::labelled) {
        labels_ = new Labels(*other.labels_);
        form_ = Form::labelled;
        return;
    }
    if (other.form_ == Form::joined) {
        // The folder's path lies in the other tree's arena, which this copy may outlive, so the
        // two parts are written out as one path.
        const std::string path = other.path().str();
        size_ = textSize(path.size());
        text_ = heapCopy(path);
        return;
    }
    size_ = other.size_;
    text_ = heapCopy({other.text_, other.size_});
}

DiskNode::DiskNode(const DiskNode& other) : bytes(other.bytes), children(other.children), kind(other.kind) {
    copyTextFrom(other);
}

DiskNode& DiskNode::operator=(const DiskNode& other) {
    // The copy is complete before anything here is replaced, so a failed allocation leaves this
    // node as it was, and `other` may even be one of its descendants.
    if (this != &other) *this = DiskNode(other);
    return *this;
}

// The views borrow the node's text; changing or destroying the node ends them.
DiskNode::Text DiskNode::path() const {
    switch (form_) {
    case Form::labelled: return Text(labels_->path);
    case Form::joined: return Text(joinedFolder(), {text_ + joinedHead, size_});
    case Form::whole: break;
    }
    return Text(std::string_view(text_ ? text_ : "", size_));
}

DiskNode::Text DiskNode::id() const {
    return form_ == Form::labelled ? Text(labels_->id) : path();
}

// The slow half of name(), which handles the joined form inline. Without a record, the name is cut
// from the path on every call.
std::string_view DiskNode::unjoinedName() const {
    if (form_ == Form::labelled) return labels_->name;
    return pathName(std::string_view(text_ ? text_ : "", size_));
}

int DiskNode::itemCount() const {
    return form_ == Form::labelled ? labels_->itemCount : 0;
}

// find() and chain() ask this of every node: the size, then the name, then the folder.
bool DiskNode::hasID(std::string_view target) const {
    // In the joined form the size test needs only the node's own fields. The name comes before the
    // folder because siblings share the folder and differ in the name. The matching size also
    // keeps substr() within the target.
    if (form_ != Form::joined) return id() == target;
    if (size_t(headSize_) + size_ != target.size()) return false;
    return target.substr(headSize_) == name() && path() == target;
}

bool DiskNode::operator==(const DiskNode& other) const {
    // Texts are compared by content, not by form, so an arena node equals its heap copy. The
    // children's comparison recurses through the tree.
    return id() == other.id() && name() == other.name() && path() == other.path() && bytes == other.bytes &&
           kind == other.kind && children == other.children && itemCount() == other.itemCount();
}

// Skips copying the old children, which a plain copy would do. `bytes` stays as it was and is not
// summed again from the replacement.
DiskNode DiskNode::withChildren(Children replacement) const {
    DiskNode copy;
    copy.bytes = bytes;
    copy.kind = kind;
    copy.children = std::move(replacement);
    copy.copyTextFrom(*this);
    return copy;
}

namespace {

// Fills `out` deepest first.
bool collectChain(const DiskNode& node, std::string_view targetID, std::vector<const DiskNode*>& out) {
    // Nodes are added only once the target is found, while the calls return, so a failed branch
    // leaves nothing to remove.
    if (node.hasID(targetID)) {
        out.push_back(&node);
        return true;
    }
    for (const auto& child : node.children) {
        if (collectChain(child, targetID, out)) {
            out.push_back(&node);
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::vector<const DiskNode*>> DiskNode::chain(std::string_view targetID) const {
    std::vector<const DiskNode*> out;
    if (!collectChain(*this, targetID, out)) return std::nullopt;
    // Puts this node first and the target last; when the target is this node, the chain has one
    // entry.
    std::reverse(out.begin(), out.end());
    return out;
}

const DiskNode* DiskNode::find(std::string_view targetID) const {
    // A node is tested before its children, the same order as chain(), so both settle on the same
    // node.
    if (hasID(targetID)) return this;
    for (const auto& child : children)
        if (const DiskNode* found = child.find(targetID)) return found;
    return nullptr;
}

// NaN needs its own test: std::max(NaN, 0.0) returns its first argument, NaN.
DiskScanOptions::DiskScanOptions(int maxDepth_, int maxChildren_, double minChildFraction_, int concurrency_)
    : maxDepth(std::max(maxDepth_, 1)), maxChildren(std::max(maxChildren_, 1)),
      minChildFraction(std::isnan(minChildFraction_) ? 0.0 : std::max(minChildFraction_, 0.0)),
      concurrency(std::max(concurrency_, 1)) {}

namespace ProtectedPaths {

namespace {

// Entries must be lower case, as they are compared with lowered names. Directories must match a
// whole entry.
constexpr std::array<std::string_view, 7> kDirNames = {".ssh", ".gnupg",    ".password-store", "keychains",
                                                      ".aws", "1password", "bitwarden"};
// Matched at the start of a name, so "id_rsa.pub" and "id_rsa_old" count too. Both checks below
// first look for "id_", so a prefix that begins otherwise would never be tried.
constexpr std::array<std::string_view, 4> kKeyPrefixes = {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"};
// Written without the dot, as extension() returns them.
constexpr std::array<std::string_view, 7> kFileExts = {"pem", "p12", "pfx", "kdbx", "keychain", "keychain-db", "ppk"};

// Every table entry is ASCII, so ASCII names take the fast way, in `buffer`
// (a scan asks for every entry); others go through full Unicode lower-casing
// (a Kelvin sign lower-cases to "k").
std::string_view lower(std::string_view name, std::span<char> buffer, std::string& spill) {
    // The result points into `buffer` or `spill`, so both must outlive it. An ASCII name longer
    // than the buffer is still lowered byte by byte, only in `spill`.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || name.size() > buffer.size()) {
        spill = ascii ? std::string(name) : platform::Text::lowercased(name);
        if (ascii)
            for (char& c : spill)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return spill;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return {buffer.data(), name.size()};
}

// Whether `text` is one of `table`; the first character rules out most entries without a compare.
template <size_t N>
bool among(const std::array<std::string_view, N>& table, std::string_view text) {
    return !text.empty() && std::any_of(table.begin(), table.end(), [&](std::string_view entry) {
        return entry.size() == text.size() && entry.front() == text.front() && entry == text;
    });
}

// A name's extension: what follows its last dot, when that dot is not the first character.
std::string_view extension(std::string_view name) {
    // "a.pem" gives "pem"; ".pem" and "pem" give nothing, and "a." gives an empty text, which
    // among() rejects.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Whether `text` is `lowered` (ASCII lower case), ignoring ASCII case.
bool sameIgnoringCase(std::string_view text, std::string_view lowered) {
    // Only `text` is folded, so a capital in `lowered` would never match.
    if (text.size() != lowered.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowered[i]) return false;
    }
    return true;
}
bool startsIgnoringCase(std::string_view text, std::string_view lowered) {
    return text.size() >= lowered.size() && sameIgnoringCase(text.substr(0, lowered.size()), lowered);
}

// The file rules below, read in place in one pass for an ASCII name (a scan
// asks this of every file, and nearly all are ASCII); none for other names.
std::optional<bool> protectedAsciiFile(std::string_view name) {
    // Eight bytes at a time: any byte over 0x7F, any "p" or "P" (0x50 and 0x70 both read 0x70 with bit 5 set).
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080, ps = 0x7070707070707070;
    // Both words only gather flags, so the loop has no branch on the name's content.
    uint64_t high = 0, p = 0;
    for (size_t i = 0; i < name.size(); i += 8) {
        // Starts at zero because the last chunk may be short; the unused bytes then read as
        // neither a "p" nor a high byte.
        uint64_t word = 0;
        std::memcpy(&word, name.data() + i, std::min<size_t>(8, name.size() - i));
        high |= word;
        const uint64_t folded = (word | 0x2020202020202020) ^ ps; // a zero byte where a "p" was
        // Sets the top bit of each zero byte. The borrow can also mark a "q" next to a "p", which
        // does no harm, as only whether there is a mark at all is used.
        p |= (folded - ones) & ~folded & highs;
    }
    // Left to the caller, which lowers such names by the Unicode rules.
    if (high & highs) return std::nullopt;
    const bool hasP = p != 0;
    const size_t dot = name.rfind('.');
    if (name.size() >= 3 && (name[0] | 0x20) == 'i' && (name[1] | 0x20) == 'd' && name[2] == '_')
        for (auto prefix : kKeyPrefixes)
            if (startsIgnoringCase(name, prefix)) return true;
    // Without a "p" there can be no "private", so most of these names skip the scan.
    // "myPrivate_Key.txt" matches at 2, where the rest is "_Key.txt"; a "private" followed by
    // something else lets the search go on.
    if (hasP)
        for (size_t at = 0; at + 7 <= name.size(); ++at) {
            if ((name[at] | 0x20) != 'p' || !sameIgnoringCase(name.substr(at, 7), "private")) continue;
            const std::string_view rest = name.substr(at + 7);
            if (startsIgnoringCase(rest, "_key") || startsIgnoringCase(rest, "key")) return true;
        }
    // The same rule as extension(): a leading dot starts no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    return std::any_of(kFileExts.begin(), kFileExts.end(),
                       [&](std::string_view entry) { return sameIgnoringCase(ext, entry); });
}

} // namespace

bool isProtected(std::string_view name, bool isDirectory) {
    // The condition asks whether there is an answer, not what it is: a "false" from the quick
    // check is final too. Directories skip it because their rules differ.
    if (!isDirectory)
        if (const auto quick = protectedAsciiFile(name)) return *quick;
    // Declared here because `lowered` points into one of the two until the end.
    std::array<char, 256> buffer; // NAME_MAX
    std::string spill;
    const std::string_view lowered = lower(name, buffer, spill);
    if (isDirectory) {
        // ".ssh" matches but ".ssh-old" does not; only "1password" may be followed by more, as in
        // "1Password 7".
        return among(kDirNames, lowered) || lowered.starts_with("1password");
    }
    // Every key prefix begins "id_"; a scan asks this of every file.
    if (lowered.starts_with("id_"))
        for (auto prefix : kKeyPrefixes)
            if (lowered.starts_with(prefix)) return true;
    // Only file names with non-ASCII characters get this far. They follow the same rules as the
    // quick check, so the two must change together. "private_key" spelled with a Kelvin sign is
    // caught here, once lowered.
    for (size_t at = lowered.find("private"); at != std::string_view::npos; at = lowered.find("private", at + 1)) {
        const std::string_view rest = lowered.substr(at + 7);
        if (rest.starts_with("_key") || rest.starts_with("key")) return true;
    }
    return among(kFileExts, extension(lowered));
}

} // namespace ProtectedPaths

} // namespace orvel::storage
