#include "storage/disk_node.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel::storage {

std::span<const platform::EnumName<DiskNode::Kind>> enumNames(DiskNode::Kind) {
    static constexpr platform::EnumName<DiskNode::Kind> names[] = {{DiskNode::Kind::file, "file"},
                                                                   {DiskNode::Kind::directory, "directory"},
                                                                   {DiskNode::Kind::other, "other"},
                                                                   {DiskNode::Kind::unreadable, "unreadable"}};
    return names;
}

DiskNode::DiskNode(std::string name_, std::string path_, int64_t bytes_, Kind kind_, std::vector<DiskNode> children_,
                   int itemCount_, std::string id_)
    : id(id_.empty() ? path_ : std::move(id_)), name(std::move(name_)), path(std::move(path_)),
      bytes(std::max<int64_t>(bytes_, 0)), kind(kind_), children(std::move(children_)), itemCount(itemCount_) {}

DiskNode DiskNode::withChildren(std::vector<DiskNode> replacement) const {
    DiskNode copy = *this;
    copy.children = std::move(replacement);
    return copy;
}

namespace {

// Fills `out` deepest first.
bool collectChain(const DiskNode& node, std::string_view targetID, std::vector<const DiskNode*>& out) {
    if (node.id == targetID) {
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
    std::reverse(out.begin(), out.end());
    return out;
}

const DiskNode* DiskNode::find(std::string_view targetID) const {
    if (id == targetID) return this;
    for (const auto& child : children)
        if (const DiskNode* found = child.find(targetID)) return found;
    return nullptr;
}

DiskScanOptions::DiskScanOptions(int maxDepth_, int maxChildren_, double minChildFraction_, int concurrency_)
    : maxDepth(std::max(maxDepth_, 1)), maxChildren(std::max(maxChildren_, 1)),
      minChildFraction(std::isnan(minChildFraction_) ? 0.0 : std::max(minChildFraction_, 0.0)),
      concurrency(std::max(concurrency_, 1)) {}

namespace ProtectedPaths {

namespace {

constexpr std::array<std::string_view, 7> dirNames = {".ssh", ".gnupg",    ".password-store", "keychains",
                                                      ".aws", "1password", "bitwarden"};
constexpr std::array<std::string_view, 4> keyPrefixes = {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"};
constexpr std::array<std::string_view, 7> fileExts = {"pem", "p12", "pfx", "kdbx", "keychain", "keychain-db", "ppk"};

// Every table entry is ASCII, so ASCII names take the fast way; others go
// through full Unicode lower-casing (a Kelvin sign lower-cases to "k").
std::string lower(std::string_view name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return platform::Text::lowercased(name);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A name's extension: what follows its last dot, when that dot is not the first character.
std::string_view extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

} // namespace

bool isProtected(std::string_view name, bool isDirectory) {
    std::string lowered = lower(name);
    if (isDirectory) {
        return std::find(dirNames.begin(), dirNames.end(), lowered) != dirNames.end() ||
               startsWith(lowered, "1password");
    }
    for (auto prefix : keyPrefixes)
        if (startsWith(lowered, prefix)) return true;
    if (lowered.find("private_key") != std::string::npos || lowered.find("privatekey") != std::string::npos)
        return true;
    auto ext = extension(lowered);
    return !ext.empty() && std::find(fileExts.begin(), fileExts.end(), ext) != fileExts.end();
}

} // namespace ProtectedPaths

} // namespace orvel::storage
