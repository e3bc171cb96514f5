/*
 * Checks the geometry that turns a folder tree into sunburst arcs and treemap tiles, and the
 * squarify step that divides a rectangle by weight. Small trees with round byte counts make the
 * expected angles and sides easy to work out by hand. The remaining cases cover empty input, items
 * too small to draw and weights at the limits of a double.
 */
#include "storage/disk_layout.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace orvel::storage {
namespace {

using Kind = DiskNode::Kind;
constexpr double twoPi = 2 * std::numbers::pi;

// The path is placed directly under /r however deep the node is nested, so a file a1 inside folder
// a has the id "/r/a1". Names must therefore be unique within one tree.
DiskNode file(const std::string& name, int64_t bytes) {
    return DiskNode(name, "/r/" + name, bytes, Kind::file);
}
DiskNode folder(const std::string& name, DiskNode::Children children) {
    int64_t bytes = 0;
    // Summed before `children` is moved into the node, which leaves the parameter without its
    // contents.
    for (const auto& c : children) bytes += c.bytes;
    return DiskNode(name, "/r/" + name, bytes, Kind::directory, std::move(children));
}

TEST(SunburstTest, EmptyInputsGiveNoArcs) {
    EXPECT_TRUE(DiskLayout::sunburst(DiskNode("r", "/r", 0, Kind::directory, {file("a", 0)}), 4, 0.012).empty());
    EXPECT_TRUE(DiskLayout::sunburst(folder("r", {file("a", 10)}), 0, 0.012).empty());
    // The folder claims 10 bytes but has no children to draw, so its own size alone produces no
    // arc.
    EXPECT_TRUE(DiskLayout::sunburst(DiskNode("r", "/r", 10, Kind::directory), 4, 0.012).empty());
    EXPECT_TRUE(DiskLayout::treemap(DiskNode("r", "/r", 10, Kind::directory), {0, 0, 100, 100}, 2, 4, 2).empty());
}

TEST(SunburstTest, OnlyChildFillsTheCircleAndTheTreemap) {
    auto root = folder("r", {file("a", 10)});
    auto arcs = DiskLayout::sunburst(root, 4, 0.012);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].ring, 1);
    EXPECT_DOUBLE_EQ(arcs[0].startAngle, 0);
    EXPECT_DOUBLE_EQ(arcs[0].endAngle, twoPi);
    EXPECT_EQ(arcs[0].branch, 0);
    auto tiles = DiskLayout::treemap(root, {0, 0, 300, 200}, 2, 4, 2);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].rect, (LayoutRect{0, 0, 300, 200}));
}

TEST(SunburstTest, ThinArcsLeaveAGapAndZeroChildrenKeepTheirBranchPosition) {
    // b is 1/1000 of the circle (0.0063 rad), below the 0.012 minimum; its folder's children are skipped too.
    auto root = folder("r", {file("zero", 0), folder("a", {file("a1", 600), file("a2", 399)}),
                             folder("b", {file("b1", 1)}), file("c", 1000)});
    auto arcs = DiskLayout::sunburst(root, 4, 0.012);
    ASSERT_EQ(arcs.size(), 4u); // a, a1, a2, c: depth first
    EXPECT_EQ(arcs[0].id(), "/r/a");
    EXPECT_EQ(arcs[1].id(), "/r/a1");
    EXPECT_EQ(arcs[1].ring, 2);
    // An arc carries the position of its top-level ancestor among all the root's children, the
    // zero-byte one included: a is 1 and passes it to a1, c is 3.
    EXPECT_EQ(arcs[1].branch, 1);
    EXPECT_EQ(arcs[3].id(), "/r/c");
    EXPECT_EQ(arcs[3].branch, 3);
    // a takes 999 and b 1 of the 2000 bytes, so c starts at half the circle even though b drew
    // nothing.
    EXPECT_DOUBLE_EQ(arcs[3].startAngle, twoPi * 1000 / 2000); // after a and the gap left by b
    // The treemap counts only positive children: a is 0, b is 1, c is 2.
    auto tiles = DiskLayout::treemap(root, {0, 0, 400, 400}, 1, 4, 2);
    for (const auto& tile : tiles)
        if (tile.id() == "/r/c") {
            EXPECT_EQ(tile.branch, 2);
        }
}

TEST(SquarifyTest, PlacesByWeightAndReturnsInIndexOrder) {
    // The heavier item is placed first: weight 3 of 4 takes x 0 to 3 and weight 1 the rest, yet
    // the result lists index 0 first.
    auto placed = DiskLayout::squarify({1, 3}, {0, 0, 4, 1});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0], (std::pair<size_t, LayoutRect>{0, {3, 0, 1, 1}}));
    EXPECT_EQ(placed[1], (std::pair<size_t, LayoutRect>{1, {0, 0, 3, 1}}));

    // Equal weights keep their input order from left to right.
    auto equal = DiskLayout::squarify({2, 2, 2}, {0, 0, 6, 1});
    ASSERT_EQ(equal.size(), 3u);
    EXPECT_LT(equal[0].second.x, equal[1].second.x);
    EXPECT_LT(equal[1].second.x, equal[2].second.x);

    // Weights of zero or less get no rectangle, and neither does anything in an area without
    // width.
    EXPECT_TRUE(DiskLayout::squarify({0, -1}, {0, 0, 4, 4}).empty());
    EXPECT_TRUE(DiskLayout::squarify({1}, {0, 0, 0, 4}).empty());
}

TEST(SquarifyTest, ExtremeWeightsGiveFiniteRectanglesInsideTheArea) {
    const LayoutRect area{10, 20, 420, 300};
    const double max = std::numeric_limits<double>::max();
    // The two maximal doubles overflow to infinity when added, infinity and NaN come in directly,
    // and 5000 equal weights let rounding errors build up.
    const std::vector<std::vector<double>> cases = {
        {9.2e18, 1, 1, 1},
        {1e-300, 1e300, 5},
        {max, max, 1},
        {std::numeric_limits<double>::infinity(), 1, std::nan("")},
        std::vector<double>(5000, 1.0),
    };
    for (const auto& weights : cases) {
        for (const auto& [index, r] : DiskLayout::squarify(weights, area)) {
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height))
                << "weight " << weights[index];
            EXPECT_GE(r.width, 0);
            EXPECT_GE(r.height, 0);
            EXPECT_GE(r.x, area.x);
            EXPECT_GE(r.y, area.y);
            // The far edges get a small tolerance because position plus size is rounded; the near
            // edges must hold exactly.
            EXPECT_LE(r.x + r.width, area.x + area.width + 1e-9);
            EXPECT_LE(r.y + r.height, area.y + area.height + 1e-9);
        }
    }
}

TEST(TreemapTest, PaddingDecidesWhetherAFolderIsSubdivided) {
    // Two equal folders side by side in 40 × 20: each tile is 20 × 20, inset 12 × 12.
    auto big = folder("r", {folder("a", {file("a1", 5), file("a2", 5)}), folder("b", {file("b1", 10)})});
    auto tiles = DiskLayout::treemap(big, {0, 0, 40, 20}, 2, 4, 2);
    // Both folders are subdivided: a, a1, a2, b and b1. Contents follow their folder directly, so
    // index 1 is a1 and has a's branch.
    EXPECT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[1].level, 2);
    EXPECT_EQ(tiles[1].branch, 0);
    // In 32 × 16 each tile is 16 × 16 and its inset 8 × 8 is not subdivided.
    EXPECT_EQ(DiskLayout::treemap(big, {0, 0, 32, 16}, 2, 4, 2).size(), 2u);
    // A tile narrower than the smallest side is left out with its contents.
    auto thin = folder("r", {folder("wide", {file("w", 999)}), folder("thin", {file("t", 1)})});
    // The thin folder gets 1/1000 of a 100 wide square, a strip 0.1 wide and below the smallest
    // side of 2.
    for (const auto& tile : DiskLayout::treemap(thin, {0, 0, 100, 100}, 2, 4, 2)) EXPECT_NE(tile.id(), "/r/t");
}

} // namespace
} // namespace orvel::storage
