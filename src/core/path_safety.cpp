/*
 * Brings paths into one comparable form and answers containment questions by comparing those
 * forms. The free functions normalise anew on each call, while ResolvedPaths keeps a folder's
 * first result for as long as the object lives, so a link changed later goes unnoticed there.
 */
#include "core/path_safety.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::core::PathSafety {

namespace {

std::string currentDirectory() {
    // getcwd allocates the buffer itself here, so it must be released with free.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

} // namespace

std::string normalize(const std::string& path) {
    std::string absolute = path.starts_with('/') ? path : currentDirectory() + "/" + path;
    return platform::resolveExistingPart(platform::standardize(absolute));
}

bool isInside(const std::string& path, const std::string& root) {
    return platform::isInside(normalize(path), normalize(root));
}

bool isProtected(const std::string& path, const std::vector<std::string>& protectedPaths) {
    for (const auto& root : protectedPaths)
        if (isInside(path, root)) return true;
    return false;
}

bool containsProtected(const std::string& path, const std::vector<std::string>& protectedPaths) {
    if (protectedPaths.empty()) return false;
    // Normalised once, outside the loop. The test runs the other way round from isProtected: here
    // the entry must lie inside the path.
    const std::string p = normalize(path);
    for (const auto& entry : protectedPaths)
        if (platform::isInside(normalize(entry), p)) return true;
    return false;
}

const std::string& ResolvedPaths::folder(const std::string& path) {
    auto found = folders_.find(path);
    // The returned reference outlives later insertions, since unordered_map does not move its
    // elements when it grows.
    if (found == folders_.end()) found = folders_.emplace(path, normalize(path)).first;
    return found->second;
}

std::string ResolvedPaths::item(const std::string& path) {
    if (!path.starts_with('/')) return normalize(path);
    std::string standard = platform::standardize(path);
    if (standard == "/") return standard;
    // A standard absolute path ends in a name after its last "/".
    const size_t slash = standard.rfind('/');
    // With /in linked to /data/in, "/in/a.txt" has its slash at 3, the folder resolves to
    // "/data/in" and the result is "/data/in/a.txt". For "/a" the slash is at 0 and the parent is
    // "/", not an empty text.
    const std::string& resolved = folder(slash == 0 ? std::string("/") : standard.substr(0, slash));
    // Most folders resolve to themselves: then the path stands as it is.
    if (std::string_view(standard).substr(0, slash == 0 ? 1 : slash) == resolved) return standard;
    return platform::joinPath(resolved, std::string_view(standard).substr(slash + 1));
}

} // namespace orvel::core::PathSafety
