#include "platform/paths.h"

#include <vector>

namespace orvel::platform {

namespace {

std::string withoutTrailingSlashes(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

} // namespace

std::string parentPath(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const size_t slash = trimmed.rfind('/');
    if (trimmed == "/" || slash == std::string::npos) return trimmed;
    return trimmed.substr(slash + 1);
}

std::string joinPath(std::string_view folder, std::string_view name) {
    // Sized once: scans join a path for every entry they keep.
    std::string path;
    appendJoinedPath(path, folder, name);
    return path;
}

std::string standardize(const std::string& path) {
    if (path.empty()) return path;
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    const std::string_view text(path);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(piece);
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto part : parts) {
        if (!out.empty() || absolute) out += '/';
        out += part;
    }
    if (out.empty()) return absolute ? "/" : ".";
    return out;
}

bool isInside(std::string_view path, std::string_view root) {
    if (path == root) return true;
    if (!path.starts_with(root)) return false;
    // "/" is the one root that already ends in a separator.
    if (root.ends_with('/')) return true;
    return path.size() > root.size() && path[root.size()] == '/';
}

bool isSafeRelative(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '~') return false;
    if (relative.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t end = relative.find('/', start);
        const std::string_view piece = relative.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

} // namespace orvel::platform
