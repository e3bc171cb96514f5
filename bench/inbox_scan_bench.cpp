// Scans one inbox folder the way the review page does and prints how fast:
//   inbox_scan_bench [--scan-only] INBOX [VAULT] [PROTECTED] [ROUNDS]
// Also times the folder measurement afterwards and how soon a scan stops
// once cancelled; --scan-only runs one scan and nothing else (for hyperfine).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>

#include "core/review_scanner.h"
#include "platform/app_paths.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int main(int argc, char** argv) {
    const bool scanOnly = argc > 1 && std::string_view(argv[1]) == "--scan-only";
    if (scanOnly) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: inbox_scan_bench [--scan-only] INBOX [VAULT] [PROTECTED] [ROUNDS]\n");
        return 2;
    }
    core::ReviewScanner scanner;
    scanner.settings = core::OrganizerSettings::defaults(platform::AppPaths::homeFolder(), "bench");
    scanner.settings.sources = {{argv[1], true}};
    if (argc > 2 && *argv[2]) scanner.settings.vaultPath = argv[2];
    if (argc > 3 && *argv[3]) scanner.settings.protectedPaths.push_back(argv[3]);
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    if (scanOnly) return scanner.scan(false).items.empty() ? 1 : 0;

    core::ReviewScanReport report;
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        report = scanner.scan(false);
        best = std::min(best, secondsSince(start));
    }
    std::printf("scan: %zu items in %.3f s (best of %d) = %.0f items/s\n", report.items.size(), best, rounds,
                static_cast<double>(report.items.size()) / best);
    std::printf("report: %s\n", report.message.c_str());

    auto start = Clock::now();
    std::atomic<int> folders = 0; // sizes arrive from the measuring threads
    core::ReviewScanner::measureFolders(report.items, [&](const std::string&, int64_t) { ++folders; });
    std::printf("measure: %d folders in %.3f s (4 at a time)\n", folders.load(), secondsSince(start));

    const auto stop = orvel::platform::CancelFlag::make();
    auto running = std::async(std::launch::async, [&] { return scanner.scan(false, stop); });
    std::this_thread::sleep_for(std::chrono::duration<double>(best / 2));
    start = Clock::now();
    stop.cancel();
    const auto cancelled = running.get();
    std::printf("cancel: returned %.2f ms after the request with %zu items\n", secondsSince(start) * 1000,
                cancelled.items.size());
    return 0;
}
