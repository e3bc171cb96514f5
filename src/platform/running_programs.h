#pragma once
// Which programs run now, read from /proc: the process name (comm) and the
// last component of the executable's path (exe) of every process.
#include <string>
#include <vector>

namespace orvel::platform {

// Whether a process runs whose comm or executable name is one of the names.
// procRoot lets tests lay out a fake /proc.
bool isProgramRunning(const std::vector<std::string>& executableNames, const std::string& procRoot = "/proc");

// Whether a process runs from the app at `resolvedApp` (links resolved): its
// executable, links resolved, is that file (an AppImage) or has it as its
// nearest ".app" folder. Entries that cannot be read are skipped.
bool isAppRunning(const std::string& resolvedApp, const std::string& procRoot = "/proc");

} // namespace orvel::platform
