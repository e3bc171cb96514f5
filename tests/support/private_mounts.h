#pragma once
// Runs part of a test where it may mount: a forked child with a mount
// namespace of its own (as root, or as root of a user namespace of its own),
// so every mount it makes ends with it and the machine never sees one.
#include <functional>
#include <optional>
#include <string>

namespace orvel::test {

// Nothing when mounting is not allowed here; else whether the body returned
// without throwing and without a failed assertion (reported as usual).
std::optional<bool> runWithPrivateMounts(const std::function<void()>& body);

// Inside the body: shows `source` at the existing folder `target`. Throws on failure.
void bindMount(const std::string& source, const std::string& target);

} // namespace orvel::test
