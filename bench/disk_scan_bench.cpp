// Scans a folder with the disk-map scanner at the disk map's options and the
// given concurrency, then prints the total bytes, the node count and the time.
// With --layout it also times the sunburst and treemap layouts and hit tests
// of a full 40-wide, 4-level tree; with --find, finding a node of a scan's
// tree by its id.
//   disk_scan_bench ROOT CONCURRENCY
//   disk_scan_bench --layout
//   disk_scan_bench --find ROOT
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "storage/disk_layout.h"
#include "storage/disk_scanner.h"

using namespace orvel::storage;
using Clock = std::chrono::steady_clock;

namespace {

int64_t countNodes(const DiskNode& node) {
    int64_t n = 1;
    for (const auto& child : node.children) n += countNodes(child);
    return n;
}

// 40 children per folder, four levels; sizes vary with the position so the
// charts get arcs and tiles of every width.
DiskNode wideTree(int depth, const std::string& path, int64_t weight) {
    if (depth == 0) return DiskNode("f", path, 4096 * weight, DiskNode::Kind::file);
    DiskNode::Children children;
    int64_t bytes = 0;
    for (int i = 0; i < 40; ++i) {
        children.push_back(wideTree(depth - 1, path + "/" + std::to_string(i), i + 1));
        bytes += children.back().bytes;
    }
    return DiskNode("d", path, bytes, DiskNode::Kind::directory, std::move(children));
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--layout") {
        const DiskNode root = wideTree(4, "/r", 1);
        auto start = Clock::now();
        auto arcs = DiskLayout::sunburst(root, 4, 0.012);
        const double sunburst = millisSince(start);
        start = Clock::now();
        auto tiles = DiskLayout::treemap(root, {1, 1, 418, 418}, 2, 4, 2);
        const double treemap = millisSince(start);
        start = Clock::now();
        int hits = 0;
        for (int i = 0; i < 1000; ++i) {
            const double angle = i * 0.00628;
            for (const auto& arc : arcs)
                if (arc.ring == 3 && arc.startAngle <= angle && angle < arc.endAngle) {
                    ++hits;
                    break;
                }
        }
        const double hit = millisSince(start) / 1000;
        std::printf("nodes %lld, arcs %zu (%.3f ms), tiles %zu (%.3f ms), hit test %.4f ms (%d hits)\n",
                    static_cast<long long>(countNodes(root)), arcs.size(), sunburst, tiles.size(), treemap, hit, hits);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--find") {
        // What the map does on hover and focus: a node found by its id in a
        // scan's tree, here the last one, so that every id is compared.
        const auto result = DiskScanner(DiskScanOptions(8, 40, 0.004, 4)).scan(argv[2]);
        const DiskNode* last = &result.root;
        while (!last->children.empty()) last = &last->children.back();
        const std::string lastID = last->id().str();
        const auto start = Clock::now();
        bool reached = true;
        for (int i = 0; i < 10; ++i) reached = reached && result.root.find(lastID) && result.root.chain(lastID);
        std::printf("nodes %lld, find and chain by id %.2f ms%s\n", static_cast<long long>(countNodes(result.root)),
                    millisSince(start) / 10, reached ? "" : " (not found)");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROOT CONCURRENCY | --layout | --find ROOT\n", argv[0]);
        return 2;
    }
    DiskScanner scanner(DiskScanOptions(8, 40, 0.004, std::atoi(argv[2])));
    const auto start = Clock::now();
    const auto result = scanner.scan(argv[1]);
    std::printf("total %lld bytes, %lld nodes, %lld unreadable, %lld protected, %.1f ms\n",
                static_cast<long long>(result.totalBytes), static_cast<long long>(countNodes(result.root)),
                static_cast<long long>(result.unreadableCount), static_cast<long long>(result.protectedSkipped),
                millisSince(start));
    return 0;
}
