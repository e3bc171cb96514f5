#pragma once
// The three questions asked before a path is scanned, copied or removed. Both
// sides are normalised (absolute, "." and ".." resolved, symbolic links
// followed) so none of those can carry a protected location past the test.
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::core::PathSafety {

// Absolute, standardised and symlink-resolved; no trailing "/" except for "/".
std::string normalize(const std::string& path);

// Over paths already normalised (callers that test many paths against the
// same roots) the test is platform::isInside.
bool isInside(const std::string& path, const std::string& root);
bool isProtected(const std::string& path, const std::vector<std::string>& protectedPaths);
// The path is a protected path or a folder above one.
bool containsProtected(const std::string& path, const std::vector<std::string>& protectedPaths);

// normalize() for many paths below few folders: each folder is resolved once
// and a path is its resolved folder plus its last component, which is exact
// when that component is no symbolic link (a scan never offers one).
class ResolvedPaths {
public:
    const std::string& folder(const std::string& path);
    std::string item(const std::string& path);

private:
    std::unordered_map<std::string, std::string> folders_;
};

} // namespace orvel::core::PathSafety
