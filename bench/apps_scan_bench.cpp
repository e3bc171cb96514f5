// Scans the applications below one root as the Apps page does:
//   apps_scan_bench ROOT
// Prints the number of apps and the sum of their sizes, so the script can
// check the bytes against find.
#include <cstdio>
#include <string>

#include "apps/app_scanner.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: apps_scan_bench ROOT\n");
        return 2;
    }
    const orvel::apps::AppScanner scanner("/nonexistent-home", std::vector<std::string>{argv[1]});
    long long bytes = 0;
    const auto apps = scanner.scan();
    for (const auto& app : apps) bytes += app.sizeBytes;
    std::printf("%zu %lld\n", apps.size(), bytes);
    return 0;
}
