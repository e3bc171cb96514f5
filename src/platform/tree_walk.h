#pragma once
// The one descriptor-based walk of a folder tree. It never follows a symbolic
// link, reports every entry with its lstat figures, lets the caller skip a
// folder's contents or stop the walk, and reports what it could not read.
// Each measurement keeps its own rules (what counts, how often it asks to
// stop) in its visitor.
#include <sys/stat.h>

#include <functional>
#include <string>

namespace orvel::platform {

enum class WalkStep { proceed, skipChildren, stop };

struct TreeVisitor {
    // Every entry below the root, parents before their contents, in the order
    // the folder gives them. The answer for a non-folder only matters when it
    // is stop.
    std::function<WalkStep(const std::string& path, const struct stat& info)> entry;
    // An entry that could not be examined, or a folder below the root that
    // could not be opened or read through; the walk goes on. May be empty.
    std::function<void(const std::string& path, int error)> failed;
};

struct WalkOutcome {
    bool stopped = false; // a visitor answered stop
    int rootError = 0;    // errno when the root folder could not be opened (nothing visited)
};

// Walks the contents of the folder at `root` (a link to a folder is entered:
// callers decide about the root themselves). Paths are `root` + "/" + names.
WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor);

} // namespace orvel::platform
