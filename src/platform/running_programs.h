#pragma once
// Which programs run now, read from /proc: the process name (comm) and the
// last component of the executable's path (exe) of every process, and which
// files the user's processes hold open (fd), work in (cwd) or run from (exe).
#include <optional>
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

// For each of `resolvedPaths` (absolute, links resolved), the program of a
// running process of this user that holds a file open at or below it, works
// in it or runs from it: the name of its executable (its comm when the
// executable cannot be read, "a program" when that is unreadable or empty
// too); none when no process does. Orvel's own process does not count, nor
// do other users' processes, whose entries it cannot read.
std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& resolvedPaths,
                                                      const std::string& procRoot = "/proc");

} // namespace orvel::platform
