#pragma once
// The standard roots of a temporary home for cleanup tests: ~/.cache as the
// user caches, whatever XDG_CACHE_HOME says, and the home's freedesktop Trash.
#include <string>
#include <vector>

#include "cleanup/cleanup_roots.h"
#include "platform/trash.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

namespace orvel::test {

inline std::vector<cleanup::CleanupRoot> homeRoots(const std::string& home) {
    return cleanup::CleanupRoot::standard(home, home + "/.cache", platform::Trash().homeFilesFolder());
}

inline cleanup::CleanupAllowlist homeAllowlist(const std::string& home) {
    return cleanup::CleanupAllowlist(home, homeRoots(home));
}

} // namespace orvel::test
