#pragma once
// Geometry for the two disk-map charts: rings of arcs (sunburst) and nested
// rectangles (squarified treemap). No drawing, no colours.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "storage/disk_node.h"

namespace orvel::storage {

struct LayoutRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const LayoutRect&) const = default;
};

// `node` points into the tree given to the layout and lives as long as it.
struct SunburstArc {
    const DiskNode* node = nullptr;
    int ring = 0;
    double startAngle = 0;
    double endAngle = 0;
    int branch = 0;

    double sweep() const { return endAngle - startAngle; }
    double midAngle() const { return (startAngle + endAngle) * 0.5; }
    DiskNode::Text id() const { return node->id(); }
    bool operator==(const SunburstArc&) const = default;
};

struct TreemapTile {
    const DiskNode* node = nullptr;
    LayoutRect rect;
    int level = 0;
    int branch = 0;

    DiskNode::Text id() const { return node->id(); }
    bool operator==(const TreemapTile&) const = default;
};

namespace DiskLayout {

// Arcs depth-first (an arc, then the arcs beneath it); the root gets none.
std::vector<SunburstArc> sunburst(const DiskNode& root, int maxRings, double minAngle);

// Tiles depth-first (a tile, then the tiles inside it); the root gets none.
std::vector<TreemapTile> treemap(const DiskNode& root, const LayoutRect& rect, int maxLevels, double padding,
                                 double minSide);

// One rectangle per positive weight, sorted by the weight's index, tiling the
// rectangle with areas proportional to the weights. Every rectangle is finite
// and inside the given one, however extreme the weights.
std::vector<std::pair<std::size_t, LayoutRect>> squarify(const std::vector<double>& weights, const LayoutRect& rect);

} // namespace DiskLayout

} // namespace orvel::storage
