#pragma once
// Where the disk chart draws and what lies under a point, without widgets:
// the sunburst's rings around a hole and the treemap's tiles in an area.
#include <optional>
#include <vector>

#include "storage/disk_layout.h"

namespace orvel::app {

struct SunburstGeometry {
    double centreX = 0;
    double centreY = 0;
    double outerRadius = 0; // R
    double holeRadius = 0;
    double ringWidth = 0;

    // The rings of an area of width × height. An area too small to draw in
    // (R of 4 or less) has no rings: nothing is drawn and nothing is hit.
    static SunburstGeometry forArea(double width, double height);
    bool drawable() const { return outerRadius > 4; }
    double innerRadius(int ring) const { return holeRadius + (ring - 1) * ringWidth; }
    // One point short of the next ring, for the gap between rings.
    double outerRadiusOf(int ring) const { return innerRadius(ring) + ringWidth - 1; }
    double centreLabelWidth() const { return holeRadius * 1.7; }
    bool inHole(double x, double y) const;
    // The first arc in layout order on the point's ring whose span holds the point's angle.
    const storage::SunburstArc* hit(double x, double y, const std::vector<storage::SunburstArc>& arcs) const;
};

// Fill opacity of a ring: 1.0, 0.86, 0.72, 0.58, then never below 0.5.
double ringOpacity(int ring);

struct TreemapGeometry {
    storage::LayoutRect area; // the drawing area inset by 1
    static TreemapGeometry forArea(double width, double height);
    std::vector<storage::TreemapTile> tiles(const storage::DiskNode& node) const;
    // The last tile in layout order whose rectangle holds the point (the deepest wins).
    static const storage::TreemapTile* hit(double x, double y, const std::vector<storage::TreemapTile>& tiles);
    // Whether a tile's name is written inside it.
    static bool showsLabel(const storage::TreemapTile& tile);
};

} // namespace orvel::app
