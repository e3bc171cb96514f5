/*
 * Turns a size tree into chart geometry by sharing out a parent's angle or rectangle among its
 * children in proportion to their bytes. sunburst() starts walk() with the full circle, and walk()
 * narrows the span at every directory it enters. treemap() starts lay() with the whole rectangle;
 * lay() has squarify() tile it, then repeats inside each directory tile that is large enough.
 * Children without bytes take no part in either chart. The results hold pointers into the tree, so
 * the tree must outlive them.
 */
#include "storage/disk_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvel::storage::DiskLayout {

namespace {

void walk(const DiskNode& node, int ring, double start, double span, int branch, bool hasBranch, int maxRings,
          double minAngle, std::vector<SunburstArc>& out) {
    // The test on bytes also keeps `total` above zero for the division below.
    if (ring > maxRings || node.bytes <= 0 || node.children.empty()) return;
    double cursor = start;
    const auto total = static_cast<double>(node.bytes);
    for (size_t i = 0; i < node.children.size(); ++i) {
        const DiskNode& child = node.children[i];
        if (child.bytes <= 0) continue;
        // With a root of 100 bytes, a child of 25 sweeps a quarter turn, pi/2; its own child of 10
        // bytes then sweeps 10 * (pi/2) / 25 = pi/5.
        const double sweep = static_cast<double>(child.bytes) * span / total;
        if (sweep >= minAngle) {
            // A top-level child founds a branch numbered by its place in `children`, zero-byte
            // siblings counted; everything beneath it inherits that number.
            const int childBranch = hasBranch ? branch : static_cast<int>(i);
            out.push_back(SunburstArc{&child, ring, cursor, cursor + sweep, childBranch});
            if (child.isDirectory()) walk(child, ring + 1, cursor, sweep, childBranch, true, maxRings, minAngle, out);
        }
        // Advances past a child too narrow to draw as well, so its angle stays a gap and the later
        // siblings keep their true positions.
        cursor += sweep;
    }
}

// What stays the same through the whole recursion of lay(); `out` refers to the vector treemap()
// returns.
struct TreemapContext {
    int maxLevels;
    double padding;
    double minSide;
    std::vector<TreemapTile>& out;
};

void lay(const DiskNode& node, const LayoutRect& rect, int level, int branch, bool hasBranch,
         const TreemapContext& ctx) {
    // `kept` and `weights` grow together, so an index that squarify() returns for a weight also
    // finds its node.
    std::vector<const DiskNode*> kept;
    std::vector<double> weights;
    for (const auto& child : node.children) {
        if (child.bytes <= 0) continue;
        kept.push_back(&child);
        weights.push_back(static_cast<double>(child.bytes));
    }
    for (const auto& [index, placed] : squarify(weights, rect)) {
        // A tile too thin on either side is dropped with all its contents, and its space stays
        // empty.
        if (placed.width < ctx.minSide || placed.height < ctx.minSide) continue;
        const DiskNode& child = *kept[index];
        const int tileBranch = hasBranch ? branch : static_cast<int>(index);
        ctx.out.push_back(TreemapTile{&child, placed, level, tileBranch});
        // `maxLevels` is tested only before going deeper. A 100 by 50 tile with padding 4 leaves
        // 92 by 42 for its contents.
        if (child.isDirectory() && level < ctx.maxLevels) {
            LayoutRect inner{placed.x + ctx.padding, placed.y + ctx.padding, placed.width - 2 * ctx.padding,
                             placed.height - 2 * ctx.padding};
            if (inner.width > 8 && inner.height > 8) lay(child, inner, level + 1, tileBranch, true, ctx);
        }
    }
}

struct Pair {
    size_t index;
    double area;
};

// The worst aspect ratio among the tiles of pairs [from, to) when they share one row along `side`;
// 1 is a square. The thinnest and the thickest tile decide it, so only the extreme areas matter.
// Areas 12 and 8 along a side of 4 give max(16*12/400, 400/(16*8)) = 3.125.
double worst(const std::vector<Pair>& pairs, size_t from, size_t to, double side) {
    double sum = 0;
    double largest = 0;
    double smallest = std::numeric_limits<double>::infinity();
    for (size_t i = from; i < to; ++i) {
        sum += pairs[i].area;
        largest = std::max(largest, pairs[i].area);
        smallest = std::min(smallest, pairs[i].area);
    }
    if (sum <= 0 || side <= 0) return std::numeric_limits<double>::infinity();
    return std::max(side * side * largest / (sum * sum), sum * sum / (side * side * smallest));
}

// Keeps a placed rectangle finite and inside the rectangle being tiled.
LayoutRect clampInto(LayoutRect r, const LayoutRect& bounds) {
    auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    double x0 = std::clamp(finite(r.x), bounds.x, bounds.x + bounds.width);
    double y0 = std::clamp(finite(r.y), bounds.y, bounds.y + bounds.height);
    // The lower bound is x0, not the left edge, so the width can never come out negative.
    double x1 = std::clamp(finite(r.x) + std::max(finite(r.width), 0.0), x0, bounds.x + bounds.width);
    double y1 = std::clamp(finite(r.y) + std::max(finite(r.height), 0.0), y0, bounds.y + bounds.height);
    return LayoutRect{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

std::vector<SunburstArc> sunburst(const DiskNode& root, int maxRings, double minAngle) {
    std::vector<SunburstArc> arcs;
    if (root.bytes < 1 || maxRings < 1) return arcs;
    walk(root, 1, 0.0, 2 * std::numbers::pi, 0, false, maxRings, minAngle, arcs);
    return arcs;
}

std::vector<TreemapTile> treemap(const DiskNode& root, const LayoutRect& rect, int maxLevels, double padding,
                                 double minSide) {
    std::vector<TreemapTile> tiles;
    lay(root, rect, 1, 0, false, TreemapContext{maxLevels, padding, minSide, tiles});
    return tiles;
}

std::vector<std::pair<size_t, LayoutRect>> squarify(const std::vector<double>& weights, const LayoutRect& rect) {
    std::vector<std::pair<size_t, LayoutRect>> placed;
    std::vector<Pair> pairs;
    double sum = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // `i` is the caller's index and must travel with the weight through the sort below.
        if (weights[i] > 0 && std::isfinite(weights[i])) {
            pairs.push_back(Pair{i, weights[i]});
            sum += weights[i];
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.area > b.area; });
    // The negated comparisons also turn away NaN sides; finite weights can still add up to
    // infinity, which gives no tiles.
    if (!(sum > 0) || !std::isfinite(sum) || !(rect.width > 0) || !(rect.height > 0)) return placed;
    // After scaling, the areas add up to the rectangle's own: weights 3, 2 and 1 in a 6 by 4
    // rectangle become 12, 8 and 4.
    const double scale = rect.width * rect.height / sum;
    for (auto& pair : pairs) pair.area *= scale;

    LayoutRect free = rect;
    size_t next = 0;
    while (next < pairs.size()) {
        const double w = free.width;
        const double h = free.height;
        // A row takes at least one item, so the loop always moves on. It grows until one more item
        // would worsen its worst ratio: 12 alone along the side of 4 scores 1.33, with 8 added
        // 3.125, so 12 stays alone in a column 3 wide. Ties extend the row, and so do two
        // infinities, so a free area with no side left takes all the remaining items at once.
        size_t end = next + 1;
        if (end < pairs.size()) {
            const double side = std::min(w, h);
            while (end < pairs.size() && !(worst(pairs, next, end, side) < worst(pairs, next, end + 1, side))) ++end;
        }
        double rowSum = 0;
        for (size_t i = next; i < end; ++i) rowSum += pairs[i].area;
        const bool final = end == pairs.size();
        if (h <= w) {
            // The last row takes all the remaining width, and its last tile the remaining height,
            // so rounding leaves no gap at the far edges.
            double thickness = final ? w : (h > 0 ? rowSum / h : 0);
            double y = free.y;
            for (size_t i = next; i < end; ++i) {
                double height = thickness > 0 ? pairs[i].area / thickness : 0;
                if (final && i + 1 == end) height = free.y + h - y;
                placed.emplace_back(pairs[i].index, clampInto(LayoutRect{free.x, y, thickness, height}, rect));
                y += height;
            }
            // The next row sees only what this one left over; rounding must not make that
            // negative.
            free = LayoutRect{free.x + thickness, free.y, std::max(w - thickness, 0.0), h};
        } else {
            double thickness = final ? h : (w > 0 ? rowSum / w : 0);
            double x = free.x;
            for (size_t i = next; i < end; ++i) {
                double width = thickness > 0 ? pairs[i].area / thickness : 0;
                if (final && i + 1 == end) width = free.x + w - x;
                placed.emplace_back(pairs[i].index, clampInto(LayoutRect{x, free.y, width, thickness}, rect));
                x += width;
            }
            free = LayoutRect{free.x, free.y + thickness, w, std::max(h - thickness, 0.0)};
        }
        next = end;
    }
    // Back from size order to the order of the caller's weights.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return placed;
}

} // namespace orvel::storage::DiskLayout
