// Measures one tree the ways the reclaim scan does:
//   reclaim_measure_bench MODE PATH
// MODE is allocated, sys, sys-throttled or dev. Prints the bytes, so the
// script can check them against du.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "reclaim/developer/dev_fs.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/system/sys_fs.h"

using namespace orvel::reclaim;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reclaim_measure_bench allocated|sys|sys-throttled|dev PATH\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const std::string path = argv[2];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    ReclaimContext context{"/", {}, std::chrono::system_clock::now(), {}, {}};
    long long bytes = -1;
    if (mode == "allocated")
        bytes = ReclaimFS::allocatedSize(path).value_or(-1);
    else if (mode == "sys" || mode == "sys-throttled") {
        auto measured = SysFS::measure(path, context, deadline, mode == "sys-throttled");
        if (measured) bytes = measured->bytes;
    } else if (mode == "dev")
        bytes = DevFS::measure(path, {}, deadline).bytes;
    else
        return 2;
    std::printf("%lld\n", bytes);
    return bytes < 0 ? 1 : 0;
}
