#pragma once
// A folder tree far deeper than the descriptors a process may hold.
#include <set>
#include <string>

namespace orvel::test {

// Builds a chain of `depth` folders "d" below root, each holding a file "f",
// and every 7th a side folder "side" with one file "g"; paths may pass
// PATH_MAX, so folders are made from descriptors. Adds every path below root
// to `paths` when given (their length grows with the square of the depth).
void buildDeepTree(const std::string& root, int depth, std::set<std::string>* paths = nullptr);

} // namespace orvel::test
