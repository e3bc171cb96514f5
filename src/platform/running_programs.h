#pragma once
// Which programs run now, read from /proc: the process name (comm) and the
// last component of the executable's path (exe) of every process.
#include <string>
#include <vector>

namespace orvel::platform {

// Whether a process runs whose comm or executable name is one of the names.
// procRoot lets tests lay out a fake /proc.
bool isProgramRunning(const std::vector<std::string>& executableNames, const std::string& procRoot = "/proc");

} // namespace orvel::platform
