// The deep detectors' measurement and a whole registry scan:
//   deep_scan_bench measure PATH   prints the bytes DeepRun::measure counts (throttle off)
//   deep_scan_bench scan HOME      runs every registered detector, two at a time, over HOME
//                                  and prints the seconds, each candidate and the notes;
//                                  exits 1 when a detector stopped early
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "reclaim/deep/deep_run.h"
#include "reclaim/developer/developer_detectors.h"

using namespace orvel::reclaim;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: deep_scan_bench measure|scan PATH\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    ReclaimContext context;
    context.home = argv[2];
    context.now = std::chrono::system_clock::now();
    if (mode == "measure") {
        DeepDetectorConfig config;
        config.throttle = false;
        config.budget = 3600;
        DeepRun run(context, config);
        auto measured = run.measure(argv[2]);
        std::printf("%lld\n", static_cast<long long>(measured.bytes));
        return measured.complete() ? 0 : 1;
    }
    if (mode != "scan") return 2;
    auto start = std::chrono::steady_clock::now();
    auto report = ReclaimEngine::scan(ReclaimDetectors::all(), context, 2, {});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.2f s, %zu detectors, %zu candidates\n", seconds, report.detectorsRun.size(),
                report.candidates.size());
    for (const auto& c : report.candidates)
        std::printf("%s  %lld  %s\n", c.id.c_str(), static_cast<long long>(c.bytes),
                    c.paths.empty() ? "" : c.paths.front().c_str());
    bool early = false;
    for (const auto& note : report.notes) {
        std::printf("note: %s\n", note.c_str());
        if (note.starts_with("Stopped early")) early = true;
    }
    return early ? 1 : 0;
}
