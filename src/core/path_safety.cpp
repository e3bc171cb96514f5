#include "core/path_safety.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/paths.h"

namespace orvel::core::PathSafety {

namespace {

std::string currentDirectory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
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

} // namespace

std::string normalize(const std::string& path) {
    std::string absolute = path.starts_with('/') ? path : currentDirectory() + "/" + path;
    return resolveLinks(platform::standardize(absolute));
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
    const std::string p = normalize(path);
    for (const auto& entry : protectedPaths)
        if (platform::isInside(normalize(entry), p)) return true;
    return false;
}

} // namespace orvel::core::PathSafety
