// Walks a home folder the way the Node.js detector does (depth 8, no pause,
// node_modules claimed) and prints the folders listed and the seconds taken.
//   dev_walker_bench HOME
#include <chrono>
#include <cstdio>

#include "reclaim/developer/dev_walker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dev_walker_bench HOME\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    orvel::reclaim::DevWalker walker{argv[1], 8, Clock::now() + std::chrono::hours(1), {}, 64, 0};
    int64_t projects = 0;
    auto outcome = walker.walk([&](const std::string&, const std::set<std::string>& names, int) {
        if (names.count("node_modules")) ++projects;
        return std::set<std::string>{"node_modules"};
    });
    std::printf("%lld folders listed, %lld with node_modules, %.3f s\n", static_cast<long long>(outcome.dirsListed),
                static_cast<long long>(projects), std::chrono::duration<double>(Clock::now() - start).count());
    return outcome.timedOut || outcome.cancelled ? 1 : 0;
}
