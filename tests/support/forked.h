#pragma once
// Runs part of a test in a forked child: `enter` prepares the child (drops
// privileges, enters namespaces …), the body runs there, and assertion
// messages from the child are printed as usual.
#include <functional>

namespace orvel::test {

inline constexpr int kChildRefused = 77;

// The child's exit code: 0 when the body returned without throwing and without
// a failed assertion, 1 for a failed assertion, 2 when it threw, kChildRefused
// when `enter` answered false; -1 when no child could be made or waited for.
int runForked(const std::function<bool()>& enter, const std::function<void()>& body, const char* name);

} // namespace orvel::test
