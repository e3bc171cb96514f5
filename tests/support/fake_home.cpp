/*
 * Creates fixtures below one root: each builder resolves its relative path against the root, makes
 * the parent folders of whatever it creates, and throws when the item cannot be made. Builders
 * return the object itself, so calls can be chained. Order matters in a chain: hardLink and aged
 * need their item to exist already, and a folder should be filled before unreadable closes it.
 */
#include "support/fake_home.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace orvel::test {

namespace {

void parentFolders(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
}

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("fake home: " + what);
}

} // namespace

FakeHome& FakeHome::file(const std::string& relative, int64_t bytes) {
    std::string target = path(relative);
    parentFolders(target);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot create " + target);
    std::string chunk(64 * 1024, 'x');
    // Writes at most 64 KiB at a time: 100000 bytes go out as 65536 and then 34464. A short write
    // only lowers what is left by n, and a size of 0 leaves an empty file.
    for (int64_t left = bytes; left > 0;) {
        auto n = ::write(fd, chunk.data(), static_cast<size_t>(std::min<int64_t>(left, chunk.size())));
        check(n > 0, "cannot write " + target);
        left -= n;
    }
    ::close(fd);
    return *this;
}

FakeHome& FakeHome::folder(const std::string& relative) {
    std::filesystem::create_directories(path(relative));
    return *this;
}

FakeHome& FakeHome::link(const std::string& relative, const std::string& target) {
    parentFolders(path(relative));
    // The target is stored as given, not resolved against the root, so it may be missing, and a
    // relative one counts from the link's own folder.
    check(::symlink(target.c_str(), path(relative).c_str()) == 0, "cannot link " + relative);
    return *this;
}

FakeHome& FakeHome::hardLink(const std::string& relative, const std::string& existingRelative) {
    parentFolders(path(relative));
    check(::link(path(existingRelative).c_str(), path(relative).c_str()) == 0, "cannot hard-link " + relative);
    return *this;
}

FakeHome& FakeHome::sparse(const std::string& relative, int64_t bytes) {
    std::string target = path(relative);
    parentFolders(target);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The file was just emptied, so ftruncate extends it from nothing without writing data.
    check(fd >= 0 && ::ftruncate(fd, bytes) == 0, "cannot make sparse " + target);
    ::close(fd);
    return *this;
}

FakeHome& FakeHome::aged(const std::string& relative, double days) {
    // Fractions work: 0.5 days is 43200 seconds.
    auto now = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                      std::chrono::duration<double>(days * 86400));
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    check(::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "cannot age " + relative);
    return *this;
}

FakeHome& FakeHome::unreadable(const std::string& relative) {
    folder(relative);
    check(::chmod(path(relative).c_str(), 0) == 0, "cannot lock " + relative);
    return *this;
}

std::string FakeHome::sharedFolder(const TempHome& home, const std::string& name) {
    // Mode 0711 lets other users pass through to a known name without listing the folder.
    check(::chmod(home.root().c_str(), 0711) == 0 && ::chmod(home.home().c_str(), 0711) == 0, "cannot open the home");
    std::string shared = home.path(name);
    std::filesystem::create_directories(shared);
    // Set by chmod because the umask would cut bits from the mode given at creation.
    check(::chmod(shared.c_str(), 0777) == 0, "cannot share " + shared);
    return shared;
}

} // namespace orvel::test
