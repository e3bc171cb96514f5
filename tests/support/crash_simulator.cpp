/*
 * Models what a disk keeps after a power cut with two maps for one folder: names to inodes as of
 * the last folder sync, and inodes to bytes as of the last file sync. Each overridden call first
 * passes step(), which may throw, then does the real work, and the sync calls copy the current
 * state into the maps. A rename or link changes the real folder but not the maps, so it is lost
 * unless a folder or volume sync follows. crash() writes the maps back over the folder.
 */
#include "support/crash_simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.h"

namespace orvel::test {

namespace {

std::string readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset, so when fd itself is read its file position does not move.
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return bytes;
}

ino_t inodeOf(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_ino;
}

} // namespace

CrashSimulator::CrashSimulator(std::string folder, int crashAtStep)
    : folder_(std::move(folder)), crashAt_(crashAtStep) {
    // What the folder holds at construction counts as synced, so files made beforehand survive a
    // crash.
    durableNames_ = listing();
    for (const auto& [name, inode] : durableNames_) durableData_[inode] = readFile(folder_ + "/" + name);
}

std::map<std::string, ino_t> CrashSimulator::listing() const {
    std::map<std::string, ino_t> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names[entry.path().filename().string()] = info.st_ino;
    }
    return names;
}

void CrashSimulator::step() {
    // With crashAt_ 2, two calls pass and the third throws before doing its work.
    if (crashed_ || steps_ == crashAt_) {
        crashed_ = true;
        throw SimulatedCrash();
    }
    ++steps_;
}

int CrashSimulator::syncFile(int fd) {
    step();
    int err = Durability::syncFile(fd);
    if (err == 0) {
        // /proc gives a descriptor that can read even when fd is write-only.
        int readable = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        // Keyed by inode, not name, so a file synced under a temporary name keeps its bytes when a
        // later rename is synced.
        durableData_[inodeOf(fd)] = readAll(readable >= 0 ? readable : fd);
        if (readable >= 0) ::close(readable);
    }
    return err;
}

int CrashSimulator::rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                           unsigned flags) {
    step();
    return Durability::rename(fromFolder, from, toFolder, to, flags);
}

int CrashSimulator::link(int fd, int toFolder, const std::string& to) {
    step();
    return Durability::link(fd, toFolder, to);
}

int CrashSimulator::syncFolder(int folderFd) {
    step();
    int err = Durability::syncFolder(folderFd);
    struct stat watched {};
    // Syncing another folder still counts as a step but leaves the watched names alone.
    if (err == 0 && ::stat(folder_.c_str(), &watched) == 0 && watched.st_ino == inodeOf(folderFd))
        durableNames_ = listing();
    return err;
}

int CrashSimulator::syncVolume(int fd) {
    step();
    int err = Durability::syncVolume(fd);
    if (err == 0) {
        durableNames_ = listing();
        for (const auto& [name, inode] : durableNames_) durableData_[inode] = readFile(folder_ + "/" + name);
    }
    return err;
}

void CrashSimulator::crash() {
    for (const auto& [name, inode] : listing()) ::unlink((folder_ + "/" + name).c_str());
    for (const auto& [name, inode] : durableNames_) {
        auto data = durableData_.find(inode);
        writeFile(folder_ + "/" + name, data == durableData_.end() ? std::string() : data->second);
    }
}

int crashAtEveryStep(const std::string& folder, const std::function<void()>& setUp,
                     const std::function<void()>& operation, const std::function<void(int step)>& check) {
    for (int step = 0;; ++step) {
        setUp();
        CrashSimulator simulator(folder, step);
        {
            orvel::platform::ScopedDurability scope(simulator);
            try {
                operation();
            } catch (const SimulatedCrash&) {}
        }
        // Asking the simulator, not the catch, also covers an operation that swallows the
        // exception. An operation of 3 steps crashes at 0, 1 and 2, completes at 3, and 3 is
        // returned.
        if (!simulator.crashed()) return step;
        simulator.crash();
        check(step);
    }
}

} // namespace orvel::test
