#pragma once
// Runs part of a test as an ordinary user. Tests run as root in CI, where
// permission bits refuse nothing; the body runs in a forked child that drops to
// nobody (65534) so that a permission-denied case is real. Without root the
// child keeps the current user. Folders on the way to the body's files must let
// others pass (o+x), since a fresh temporary folder is private to its owner.
#include <functional>

namespace orvel::test {

// True when the body returned without throwing and without a failed assertion
// in the child. Assertion messages from the child are printed as usual.
bool runAsUnprivileged(const std::function<void()>& body);

} // namespace orvel::test
