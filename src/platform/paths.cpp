/*
 * Splits, joins, normalises and compares paths as plain text. parentPath() and lastComponent()
 * first drop trailing slashes through a helper that returns a view, so only the final result is
 * copied. The containment tests compare bytes and therefore expect both sides in the form
 * standardize() gives. The name checks build on isPlainName(), which isSafeRelative() reaches
 * through hasPlainComponents().
 */
#include "platform/paths.h"

#include <vector>

#include "platform/text.h"

namespace orvel::platform {

namespace {

// The view points into the caller's text. The size test keeps the last character, so "///" becomes
// "/" and not an empty string.
std::string_view trimmedOfSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

} // namespace

std::string withoutTrailingSlash(std::string_view path) {
    return std::string(trimmedOfSlashes(path));
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Doubled or leading slashes give end == start and add nothing.
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Takes a single name, not a path: "/a.b/c" would give "b/c", so pass the last component.
std::string lowerExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return Text::lowercased(name.substr(dot + 1));
}

// Both are asked for every item a run copies: no copy of the path on the way.
std::string parentPath(const std::string& path) {
    const std::string_view trimmed = trimmedOfSlashes(path);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // A slash at 0 is the root itself; cutting before it would leave an empty string for "/a".
    if (slash == 0) return "/";
    return std::string(trimmed.substr(0, slash));
}

std::string lastComponent(const std::string& path) {
    const std::string_view trimmed = trimmedOfSlashes(path);
    const size_t slash = trimmed.rfind('/');
    if (trimmed == "/" || slash == std::string_view::npos) return std::string(trimmed);
    return std::string(trimmed.substr(slash + 1));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    // Sized once: scans join a path for every entry they keep.
    std::string path;
    appendJoinedPath(path, folder, name);
    return path;
}

namespace {

// No empty, "." or ".." piece and no trailing "/": most paths already are.
bool isStandard(std::string_view path) {
    // Tested apart, since the loop would find an empty piece after the slash. The path must not be
    // empty here, because front() is read next.
    if (path == "/") return true;
    size_t start = path.front() == '/' ? 1 : 0;
    for (;;) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

} // namespace

std::string standardize(const std::string& path) {
    if (path.empty() || isStandard(path)) return path;
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    const std::string_view text(path);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        // A ".." removes the name before it; with none left it is dropped in an absolute path and
        // kept in a relative one. "/a/../../b" gives "/b", "a/../../b" gives "../b".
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
    // For root "/a/b" the byte at index 4 decides: "/" in "/a/b/c", but "c" in "/a/bc".
    return path.size() > root.size() && path[root.size()] == '/';
}

bool isBelow(std::string_view path, std::string_view root) {
    return path != root && isInside(path, root);
}

bool overlaps(std::string_view a, std::string_view b) {
    return isInside(a, b) || isInside(b, a);
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool hasPlainComponents(std::string_view path) {
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        // An empty path counts as one empty piece and so fails.
        if (!isPlainName(path.substr(start, end == std::string_view::npos ? end : end - start))) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool isSafeRelative(std::string_view relative) {
    // Only a "~" at the very start is refused; "a/~b" passes.
    return !relative.starts_with('~') && hasPlainComponents(relative);
}

} // namespace orvel::platform
