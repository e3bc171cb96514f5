// The system detectors and the space explorer on a real folder:
//   system_detectors_bench largefiles HOME   candidates of the large-files walk (throttle off)
//   system_detectors_bench explore HOME      the explorer's scan with HOME as the home (three walkers, throttle off)
//   system_detectors_bench scan HOME         every system detector, as a scan runs them
//   system_detectors_bench registry HOME     every detector of the registry, as a scan runs them
// explore also prints the used space, what the areas account for and the rest.
// Prints one line per finding, then a total, so the scripts can check them
// against find and du.
#include <cstdio>
#include <string_view>

#include "reclaim/developer/developer_detectors.h"
#include "reclaim/system/large_files_detector.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/explorer/space_explorer.h"
#include "reclaim/system/system_detectors.h"

using namespace orvel::reclaim;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: system_detectors_bench largefiles|explore|scan|registry HOME\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    ReclaimContext context;
    context.home = argv[2];
    context.now = std::chrono::system_clock::now();
    long long total = 0;
    if (mode == "largefiles") {
        SystemDetectorConfig config;
        config.throttle = false;
        config.budget = 3600;
        for (const auto& c : LargeFilesDetector(config).run(context, {}).candidates) {
            std::printf("%lld %s\n", static_cast<long long>(c.bytes), c.paths.front().c_str());
            total += c.bytes;
        }
    } else if (mode == "explore") {
        ExplorerConfig config;
        config.home = argv[2];
        config.applications = config.library = config.privateVar = config.opt = config.usrLocal = "/nonexistent";
        config.systemRoot.reset();
        config.throttle = false;
        auto result = SpaceExplorer(config).scan({});
        for (const auto& b : result.buckets) {
            std::printf("%lld %s\n", static_cast<long long>(b.bytes), b.name.c_str());
            total += b.bytes;
        }
        for (const auto& note : result.notes) std::printf("note: %s\n", note.c_str());
        if (auto r = result.reconciliation())
            std::printf("used %lld accounted %lld not-accounted %lld (%.2f%%)\n", static_cast<long long>(r->used),
                        static_cast<long long>(r->attributed), static_cast<long long>(r->remainder),
                        r->remainderPercent());
    } else if (mode == "scan" || mode == "registry") {
        auto report = ReclaimEngine::scan(mode == "scan" ? SystemDetectors::all() : ReclaimDetectors::all(), context,
                                          2, {});
        for (const auto& c : report.candidates) {
            std::printf("%lld %s [%s] %s\n", static_cast<long long>(c.bytes), c.id.c_str(),
                        std::string(orvel::platform::rawValue(c.action)).c_str(), c.title.c_str());
            total += c.bytes;
        }
        for (const auto& note : report.notes) std::printf("note: %s\n", note.c_str());
    } else {
        return 2;
    }
    std::printf("total %lld\n", total);
    return 0;
}
