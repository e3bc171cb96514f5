/*
 * Works out where rings and tiles go in a drawing area, and which of them lies under a point.
 * Geometries hold only sizes, so they are made afresh for the area at hand, while callers pass in
 * the laid-out arcs or tiles. Ranges include their start and not their end, so a shared edge
 * counts for one neighbour.
 */
#include "app/pages/storage/disk_chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel::app {

SunburstGeometry SunburstGeometry::forArea(double width, double height) {
    SunburstGeometry g;
    g.centreX = width * 0.5;
    g.centreY = height * 0.5;
    const double r = std::min(width, height) * 0.5 - 2;
    // Leaves every radius at 0, so drawable() is false and hit() never divides by a zero
    // ringWidth.
    if (!std::isfinite(r) || r <= 4) return g;
    g.outerRadius = r;
    g.holeRadius = 0.24 * r;
    // A 420 by 420 area gives R 208, a hole of 49.92 and rings 39.52 wide, four of them reaching
    // R.
    g.ringWidth = (r - g.holeRadius) * 0.25;
    return g;
}

bool SunburstGeometry::inHole(double x, double y) const {
    if (!drawable()) return false;
    return std::hypot(x - centreX, y - centreY) < holeRadius;
}

const storage::SunburstArc* SunburstGeometry::hit(double x, double y,
                                                  const std::vector<storage::SunburstArc>& arcs) const {
    if (!drawable()) return nullptr;
    const double dx = x - centreX;
    const double dy = y - centreY;
    const double r = std::hypot(dx, dy);
    if (!std::isfinite(r) || r < holeRadius) return nullptr;
    const double ringPosition = (r - holeRadius) / ringWidth;
    // Far beyond any ring: never converted to an integer that cannot hold it.
    if (ringPosition >= 1000) return nullptr;
    const int ring = static_cast<int>(ringPosition) + 1;
    // Angle 0 points up and grows clockwise, as y grows downwards: a point straight to the right
    // gives a quarter turn.
    double angle = std::atan2(dx, -dy);
    if (angle < 0) angle += 2 * std::numbers::pi;
    for (const auto& arc : arcs)
        if (arc.ring == ring && arc.startAngle <= angle && angle < arc.endAngle) return &arc;
    return nullptr;
}

double ringOpacity(int ring) {
    return std::max(1 - 0.14 * (ring - 1), 0.5);
}

TreemapGeometry TreemapGeometry::forArea(double width, double height) {
    auto inner = [](double side) { return std::isfinite(side) && side > 2 ? side - 2 : 0.0; };
    return TreemapGeometry{storage::LayoutRect{1, 1, inner(width), inner(height)}};
}

std::vector<storage::TreemapTile> TreemapGeometry::tiles(const storage::DiskNode& node) const {
    if (!(area.width > 4) || !(area.height > 4)) return {};
    return storage::DiskLayout::treemap(node, area, 2, 4, 2);
}

const storage::TreemapTile* TreemapGeometry::hit(double x, double y, const std::vector<storage::TreemapTile>& tiles) {
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        const auto& r = it->rect;
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return &*it;
    }
    return nullptr;
}

bool TreemapGeometry::showsLabel(const storage::TreemapTile& tile) {
    if (tile.rect.width <= 70 || tile.rect.height <= 28) return false;
    const bool folderWithChildren = tile.node->isDirectory() && !tile.node->children.empty();
    // At 80 by 35 a file is labelled, a level 1 folder with children is not.
    if (tile.level == 1 && folderWithChildren) return tile.rect.height > 40;
    return true;
}

} // namespace orvel::app
