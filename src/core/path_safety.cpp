#include "core/path_safety.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace orvel::core::PathSafety {

namespace {

std::string currentDirectory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

// Removes "." and empty segments and resolves ".." by text, as a file URL's
// standardisation does; ".." above the root stays at the root.
std::string standardize(const std::string& absolute) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        std::string piece = absolute.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(std::move(piece));
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Resolves the links of the longest existing leading part and keeps the rest,
// so a path that does not exist yet is still compared through its real parent.
std::string resolveLinks(const std::string& standardized) {
    std::string head = standardized;
    std::string tail;
    while (true) {
        if (auto real = realPath(head)) {
            std::string joined = (*real == "/" ? std::string() : *real) + tail;
            return joined.empty() ? "/" : joined;
        }
        if (head == "/" || head.empty()) return standardized;
        auto slash = head.rfind('/');
        tail = head.substr(slash) + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

bool hasPrefixFolder(const std::string& path, const std::string& folder) {
    std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return path.starts_with(prefix);
}

} // namespace

std::string normalize(const std::string& path) {
    std::string absolute = path.starts_with('/') ? path : currentDirectory() + "/" + path;
    return resolveLinks(standardize(absolute));
}

bool isInsideNormalized(const std::string& path, const std::string& root) {
    return path == root || hasPrefixFolder(path, root);
}

bool containsNormalized(const std::string& path, const std::string& protectedPath) {
    return protectedPath == path || hasPrefixFolder(protectedPath, path);
}

bool isInside(const std::string& path, const std::string& root) {
    return isInsideNormalized(normalize(path), normalize(root));
}

bool isProtected(const std::string& path, const std::vector<std::string>& protectedPaths) {
    for (const auto& root : protectedPaths)
        if (isInside(path, root)) return true;
    return false;
}

bool containsProtected(const std::string& path, const std::vector<std::string>& protectedPaths) {
    if (protectedPaths.empty()) return false;
    const std::string p = normalize(path);
    for (const auto& entry : protectedPaths)
        if (containsNormalized(p, normalize(entry))) return true;
    return false;
}

} // namespace orvel::core::PathSafety
