#pragma once
// The three questions asked before a path is scanned, copied or removed. Both
// sides are normalised (absolute, "." and ".." resolved, symbolic links
// followed) so none of those can carry a protected location past the test.
#include <string>
#include <vector>

namespace orvel::core::PathSafety {

// Absolute, standardised and symlink-resolved; no trailing "/" except for "/".
std::string normalize(const std::string& path);

bool isInside(const std::string& path, const std::string& root);
// The same tests over paths already normalised, for callers that test many
// paths against the same roots.
bool isInsideNormalized(const std::string& path, const std::string& root);
bool containsNormalized(const std::string& path, const std::string& protectedPath);
bool isProtected(const std::string& path, const std::vector<std::string>& protectedPaths);
// The path is a protected path or a folder above one.
bool containsProtected(const std::string& path, const std::vector<std::string>& protectedPaths);

} // namespace orvel::core::PathSafety
