#pragma once
// Setting a fixture's modification time.
#include <chrono>
#include <string>

namespace orvel::test {

// Sets the modification time (and the access time) of the item itself; a
// symbolic link is not followed. Fails the test when the time cannot be set.
void setModified(const std::string& path, std::chrono::system_clock::time_point time);

} // namespace orvel::test
