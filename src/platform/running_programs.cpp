#include "platform/running_programs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/paths.h"

namespace orvel::platform {

namespace {

bool isProcessFolder(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The kernel keeps at most 15 bytes of the name in comm.
bool commMatches(const std::string& comm, const std::string& name) {
    return comm == name || (comm.size() == 15 && name.size() > 15 && name.compare(0, 15, comm) == 0);
}

// The process's executable path as its exe link names it; none when unreadable.
std::optional<std::string> executableOf(int procFd, const std::string& process) {
    char target[4096];
    ssize_t length = ::readlinkat(procFd, (process + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    std::string exe(target, static_cast<size_t>(length));
    // A replaced executable reads "path (deleted)".
    if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
    return exe;
}

} // namespace

bool isProgramRunning(const std::vector<std::string>& executableNames, const std::string& procRoot) {
    if (executableNames.empty()) return false;
    UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;
    DirReader processes(root.get(), ".", DirReader::Links::follow);
    while (auto entry = processes.next()) {
        if (!isProcessFolder(entry->name)) continue;
        ReadResult comm = readOutsideFileAt(root.get(), entry->name + "/comm", 4096, LinkPolicy::refuse);
        if (comm.ok()) {
            std::string name = comm.bytes;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
            for (const auto& wanted : executableNames)
                if (commMatches(name, wanted)) return true;
        }
        const auto exe = executableOf(root.get(), entry->name);
        if (!exe) continue;
        const std::string base = lastComponent(*exe);
        if (std::find(executableNames.begin(), executableNames.end(), base) != executableNames.end()) return true;
    }
    return false;
}

bool isAppRunning(const std::string& resolvedApp, const std::string& procRoot) {
    if (resolvedApp.empty() || resolvedApp == "/") return false;
    UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;
    DirReader processes(root.get(), ".", DirReader::Links::follow);
    while (auto entry = processes.next()) {
        if (!isProcessFolder(entry->name)) continue;
        const auto exe = executableOf(root.get(), entry->name);
        if (!exe) continue;
        const std::string real = realPath(*exe).value_or(*exe);
        if (real == resolvedApp) return true;
        for (std::string folder = parentPath(real); folder != "/" && folder != "."; folder = parentPath(folder)) {
            if (!folder.ends_with(".app")) continue;
            if (folder == resolvedApp) return true;
            break; // only the nearest bundle counts
        }
    }
    return false;
}

} // namespace orvel::platform
