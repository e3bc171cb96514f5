#pragma once
// A Mac-style home for cleanup tests: Library/Caches as the user caches, and
// the temporary home's freedesktop Trash.
#include <string>
#include <vector>

#include "cleanup/cleanup_roots.h"
#include "platform/trash.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

namespace orvel::test {

inline std::vector<cleanup::CleanupRoot> macRoots(const std::string& home) {
    return cleanup::CleanupRoot::standard(home, home + "/Library/Caches", platform::Trash().homeFilesFolder());
}

inline cleanup::CleanupAllowlist macAllowlist(const std::string& home) {
    return cleanup::CleanupAllowlist(home, macRoots(home));
}

} // namespace orvel::test
