/*
 * Answers from a /proc-style tree which programs are running and which processes hold given paths.
 * Three independent scans walk the numbered process folders, read links and names relative to one
 * open root descriptor, and stop as soon as the answer is settled. Processes can end or deny
 * access during a scan, so an unreadable entry counts as no evidence, and a negative answer means
 * only that nothing was found among what could be read. A root that cannot be opened gives the
 * same negative answer.
 */
#include "platform/running_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/paths.h"

namespace orvel::platform {

namespace {

// Reported for a holder with neither a readable exe link nor a name.
constexpr const char* kUnnamedProgram = "a program";

// Processes are the folders named by digits alone, which leaves out entries such as self and sys;
// descriptors under fd are recognised the same way.
bool isProcessFolder(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The kernel keeps at most 15 bytes of the name in comm.
bool commMatches(const std::string& comm, const std::string& name) {
    // Only a name that fills all 15 bytes is taken as cut off: "gnome-terminal-" matches
    // "gnome-terminal-server", while "gnome" does not.
    return comm == name || (comm.size() == 15 && name.size() > 15 && name.compare(0, 15, comm) == 0);
}

// The process's executable path as its exe link names it; none when unreadable.
std::optional<std::string> executableOf(int procFd, const std::string& process) {
    char target[4096];
    // readlinkat adds no terminator, so the string is built from the returned length.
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
        // On Linux comm is readable for other users' processes too, whose exe link usually is not.
        ReadResult comm = readOutsideFileAt(root.get(), entry->name + "/comm", 4096, LinkPolicy::refuse);
        if (comm.ok()) {
            std::string name = comm.bytes;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
            for (const auto& wanted : executableNames)
                if (commMatches(name, wanted)) return true;
        }
        // A process can rename itself in comm, so the executable's file name is tried as well,
        // compared whole.
        const auto exe = executableOf(root.get(), entry->name);
        if (!exe) continue;
        const std::string base = lastComponent(*exe);
        if (std::find(executableNames.begin(), executableNames.end(), base) != executableNames.end()) return true;
    }
    return false;
}

// True when a process runs `resolvedApp` itself or an executable inside that bundle. Paths are
// compared as text, so the argument must already have its symbolic links resolved, as is done here
// for the executable.
bool isAppRunning(const std::string& resolvedApp, const std::string& procRoot) {
    if (resolvedApp.empty() || resolvedApp == "/") return false;
    UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;
    DirReader processes(root.get(), ".", DirReader::Links::follow);
    while (auto entry = processes.next()) {
        if (!isProcessFolder(entry->name)) continue;
        const auto exe = executableOf(root.get(), entry->name);
        if (!exe) continue;
        // An executable that cannot be resolved, for instance because it was deleted, is compared
        // by the path its link gave.
        const std::string real = realPath(*exe).value_or(*exe);
        if (real == resolvedApp) return true;
        // For /Apps/A.app/Contents/B.app/run the climb stops at B.app: B counts as running, A does
        // not.
        for (std::string folder = parentPath(real); folder != "/" && folder != "."; folder = parentPath(folder)) {
            if (!folder.ends_with(".app")) continue;
            if (folder == resolvedApp) return true;
            break; // only the nearest bundle counts
        }
    }
    return false;
}

// For each path, the name of one of this user's other processes that has it, or something below
// it, as executable, working directory or open file. Results keep the order of the input; relative
// paths and "/" stay empty.
std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& resolvedPaths,
                                                      const std::string& procRoot) {
    std::vector<std::optional<std::string>> users(resolvedPaths.size());
    std::unordered_map<std::string, std::vector<size_t>> wanted;
    for (size_t i = 0; i < resolvedPaths.size(); ++i)
        if (resolvedPaths[i].starts_with('/') && resolvedPaths[i] != "/") wanted[resolvedPaths[i]].push_back(i);
    if (wanted.empty()) return users;
    UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return users;
    const std::string self = std::to_string(::getpid());
    const uid_t me = ::geteuid();
    // Counts positions, not distinct paths: a path asked for twice is one key in `wanted` but
    // lowers this by two when it is found.
    size_t left = resolvedPaths.size() - std::count_if(resolvedPaths.begin(), resolvedPaths.end(),
                                                       [](const auto& p) { return !p.starts_with('/') || p == "/"; });
    DirReader processes(root.get(), ".", DirReader::Links::follow);
    while (left > 0) {
        auto entry = processes.next();
        if (!entry) break;
        if (!isProcessFolder(entry->name) || entry->name == self) continue;
        struct stat owner {};
        // Other users' processes are left out; a failed stat is treated alike, as the process may
        // have ended since it was listed.
        if (::fstatat(root.get(), entry->name.c_str(), &owner, 0) != 0 || owner.st_uid != me) continue;
        // Looked up only once the process holds a wanted path, then kept for its further hits.
        std::optional<std::string> program;
        const auto name = [&] {
            if (program) return *program;
            if (const auto exe = executableOf(root.get(), entry->name)) {
                program = lastComponent(*exe);
            } else {
                ReadResult comm = readOutsideFileAt(root.get(), entry->name + "/comm", 4096, LinkPolicy::refuse);
                std::string text = comm.ok() ? comm.bytes : std::string();
                while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
                // Any process may set an empty name: it still needs words.
                program = text.empty() ? std::string(kUnnamedProgram) : text;
            }
            return *program;
        };
        // Marks every wanted path the target lies in (or is).
        const auto held = [&](std::string target) {
            if (!target.starts_with('/')) return; // "socket:[…]", "pipe:[…]", "anon_inode:…"
            if (target.ends_with(" (deleted)")) target.resize(target.size() - 10);
            // For /data/a/b.txt this tries the file, then /data/a, /data and /, so an open file
            // also marks the folders above it.
            for (std::string at = target;; at = parentPath(at)) {
                if (const auto found = wanted.find(at); found != wanted.end()) {
                    for (const size_t i : found->second)
                        if (!users[i]) {
                            users[i] = name();
                            --left;
                        }
                    // The first holder found stands. Removing the path spares later lookups and
                    // lets the climb end once nothing is wanted.
                    wanted.erase(found);
                }
                if (at == "/" || at == "." || wanted.empty()) break;
            }
        };
        char target[4096];
        for (const char* link : {"/exe", "/cwd"}) {
            const ssize_t length = ::readlinkat(root.get(), (entry->name + link).c_str(), target, sizeof target - 1);
            if (length > 0) held(std::string(target, size_t(length)));
        }
        DirReader fds(root.get(), entry->name + "/fd", DirReader::Links::follow);
        while (auto fd = fds.next()) {
            if (!isProcessFolder(fd->name)) continue;
            const ssize_t length = ::readlinkat(fds.fd(), fd->name.c_str(), target, sizeof target - 1);
            if (length > 0) held(std::string(target, size_t(length)));
        }
    }
    return users;
}

} // namespace orvel::platform
