// A walk down a very deep folder chain, for its memory and descriptors:
//   tree_walk_depth_bench make N ROOT   makes ROOT/d/d/... N levels deep, a file "f" in each
//   tree_walk_depth_bench walk ROOT     walks it as every measurement does (platform::walkTree)
// and prints the entries seen, the failures and the most descriptors the
// process held during the walk. The script (tree_walk_depth.sh) times it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/tree_walk.h"

namespace {

int openDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(folder);
        --count; // the listing's own
    }
    return count;
}

int make(long levels, const char* root) {
    if (::mkdir(root, 0755) != 0) return 1;
    int folder = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long level = 0; level < levels && folder >= 0; ++level) {
        ::close(::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (::mkdirat(folder, "d", 0755) != 0) return 1;
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder >= 0) ::close(folder);
    return folder >= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return make(std::atol(argv[2]), argv[3]);
    if (mode == "walk" && argc == 3) {
        long entries = 0, failures = 0;
        int mostOpen = 0;
        orvel::platform::walkTree(argv[2], {.entry =
                                                [&](const orvel::platform::WalkEntry&) {
                                                    // Counting costs a listing: once per thousand entries.
                                                    if (++entries % 1000 == 0)
                                                        mostOpen = std::max(mostOpen, openDescriptors());
                                                    return orvel::platform::WalkStep::proceed;
                                                },
                                            .failed = [&](const std::string&, int) { ++failures; }});
        std::printf("%ld entries, %ld failures, at most %d descriptors open\n", entries, failures, mostOpen);
        return failures == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: tree_walk_depth_bench make N ROOT | walk ROOT\n");
    return 2;
}
