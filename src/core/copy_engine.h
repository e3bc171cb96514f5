#pragma once
// The copy engine. Its safe-destination rule is shared with the planner, the
// review store and the rules' destination templates.
#include <string_view>

namespace orvel::core {

struct CopyEngine {
    // A non-empty relative folder path: no leading "/" or "~", no NUL, and no
    // empty, "." or ".." piece between the "/" separators.
    static bool isSafeRelative(std::string_view destination);
};

} // namespace orvel::core
