#include "design/lazy_column.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "support_qt/qt_wait.h"

namespace orvel::design {
namespace {

// A scroll area of 400 × 300 whose body holds a header and then the lazy widget.
struct Page {
    QScrollArea scroll;
    QWidget* body = new QWidget;
    QVBoxLayout* column = new QVBoxLayout(body);

    Page() {
        scroll.setWidgetResizable(true);
        scroll.setWidget(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QWidget;
        header->setFixedHeight(100);
        column->addWidget(header);
        scroll.resize(400, 300);
    }
    void show(QWidget* lazy) {
        column->addWidget(lazy);
        column->addStretch(1);
        scroll.show();
        settle();
    }
    void scrollTo(int y) {
        scroll.verticalScrollBar()->setValue(y);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

QWidget* block(QWidget* parent, int height) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(height);
    return w;
}

std::vector<LazyColumn::Row> rows(int count, int estimate, int real, int* built) {
    std::vector<LazyColumn::Row> out;
    for (int i = 0; i < count; ++i)
        out.push_back({QString::number(i), [estimate](int) { return estimate; },
                       [real, built](QWidget* parent) {
                           ++*built;
                           return block(parent, real);
                       }});
    return out;
}

TEST(LazyColumn, BuildsOnlyTheRowsNearTheViewportAndPlacesThemByGeometry) {
    Page page;
    auto* lazy = new LazyColumn(&page.scroll);
    lazy->setSpacing(10);
    int built = 0;
    lazy->setRows(rows(1000, 50, 50, &built));
    page.show(lazy);

    EXPECT_EQ(lazy->height(), 1000 * 50 + 999 * 10);
    EXPECT_GT(lazy->builtRowCount(), 0);
    EXPECT_LE(lazy->builtRowCount(), 20); // the screen and one more below
    ASSERT_NE(lazy->rowWidget("0"), nullptr);
    EXPECT_EQ(lazy->rowWidget("0")->geometry(), QRect(0, 0, lazy->width(), 50));
    EXPECT_TRUE(lazy->rowWidget("0")->isVisible());

    // Far down: rows there are built at their place, the top ones are gone.
    page.scrollTo(30'000);
    EXPECT_EQ(lazy->rowWidget("0"), nullptr);
    ASSERT_NE(lazy->rowWidget("500"), nullptr);
    EXPECT_EQ(lazy->rowWidget("500")->y(), 500 * 60);
    EXPECT_LE(lazy->builtRowCount(), 60);
    EXPECT_LT(built, 150);

    // Back at the top the first row is built again.
    page.scrollTo(0);
    EXPECT_NE(lazy->rowWidget("0"), nullptr);
}

TEST(LazyColumn, ABuiltRowTakesItsMeasuredHeightAndTheRowsBelowMove) {
    Page page;
    auto* lazy = new LazyColumn(&page.scroll);
    lazy->setSpacing(0);
    int built = 0;
    lazy->setRows(rows(100, 20, 80, &built)); // estimated 20, really 80
    page.show(lazy);
    ASSERT_NE(lazy->rowWidget("1"), nullptr);
    EXPECT_EQ(lazy->rowWidget("1")->geometry().top(), 80);
    EXPECT_EQ(lazy->rowRect("1").height(), 80);
    EXPECT_EQ(lazy->rowRect("99").height(), 20); // never built: still its estimate

    // A row whose content grows pushes the others down.
    lazy->rowWidget("0")->setFixedHeight(200);
    Page::settle();
    EXPECT_EQ(lazy->rowWidget("1")->y(), 200);

    // setRows keeps the widget of a row whose id stays.
    QPointer<QWidget> kept = lazy->rowWidget("1");
    lazy->setRows(rows(3, 20, 80, &built));
    Page::settle();
    EXPECT_EQ(lazy->rowWidget("1"), kept.data());
    EXPECT_EQ(lazy->height(), 200 + 80 + 80);
}

TEST(LazyGrid, AdaptiveColumnsAndOnlyTheTilesNearTheViewport) {
    Page page;
    auto* grid = new LazyGrid(&page.scroll, {168, 240, 100, 12});
    int built = 0;
    grid->setTiles(300, [&built](int, QWidget* parent) {
        ++built;
        return new QWidget(parent);
    });
    page.show(grid);

    const int width = grid->width();
    const int columns = grid->columnsFor(width);
    EXPECT_EQ(columns, (width + 12) / 180);
    EXPECT_LE(grid->tileWidthFor(width), 240);
    EXPECT_EQ(grid->height(), 150 * 100 + 149 * 12); // 300 tiles in two columns at this width
    EXPECT_EQ(grid->tileRect(3, width), QRect(grid->tileWidthFor(width) + 12, 112, grid->tileWidthFor(width), 100));
    EXPECT_GT(grid->builtTileCount(), 0);
    EXPECT_LE(grid->builtTileCount(), 12);
    ASSERT_NE(grid->tile(0), nullptr);
    EXPECT_EQ(grid->tile(0)->geometry(), grid->tileRect(0, width));

    page.scrollTo(10'000);
    EXPECT_EQ(grid->tile(0), nullptr);
    EXPECT_NE(grid->tile(2 * ((10'000 - 100) / 112)), nullptr);
    EXPECT_LT(built, 60);

    // Wide: tiles stop growing at their largest width.
    EXPECT_EQ(grid->tileWidthFor(250), 240);
    EXPECT_EQ(grid->columnsFor(100), 1);
}

TEST(LazyGrid, InsideALazyColumnRowOnlyTheTilesInViewAreBuilt) {
    Page page;
    auto* lazy = new LazyColumn(&page.scroll);
    std::vector<LazyGrid*> grids(3, nullptr);
    std::vector<LazyColumn::Row> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back({QString::number(i), [](int) { return 1000; },
                        [&page, &grids, i](QWidget* parent) {
                            auto* grid = new LazyGrid(&page.scroll, {168, 240, 100, 12}, parent);
                            grid->setTiles(40, [](int, QWidget* p) { return new QWidget(p); });
                            grids[size_t(i)] = grid;
                            return grid;
                        }});
    lazy->setRows(std::move(rows));
    page.show(lazy);
    ASSERT_NE(grids[0], nullptr);
    EXPECT_GT(grids[0]->builtTileCount(), 0);
    EXPECT_LT(grids[0]->builtTileCount(), 40);

    // Scrolled to the second grid's middle: its tiles there are built.
    const int second = lazy->rowRect("1").top() + 100 + 500;
    page.scrollTo(second);
    ASSERT_NE(grids[1], nullptr);
    EXPECT_NE(grids[1]->tile(2 * (500 / 112)), nullptr);
    EXPECT_EQ(grids[1]->tile(0), nullptr) << "more than a screen above the viewport";
}

// A page whose data arrives gives the grid its tiles, then shows the content:
// the layout that puts the grid far below the viewport has not run yet. The
// grid must wait for it, not build tiles for where it stood before.
TEST(LazyGrid, ContentShownWithItsTilesBuildsNothingFarBelowTheView) {
    Page page;
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(block(content, 3000));
    auto* grid = new LazyGrid(&page.scroll, {168, 240, 100, 12}, content);
    stack->addWidget(grid);
    content->hide();
    page.show(content);

    int built = 0;
    grid->setTiles(100, [&built](int, QWidget* parent) {
        ++built;
        return new QWidget(parent);
    });
    content->show();
    Page::settle();
    EXPECT_GT(grid->y(), 2000);
    EXPECT_EQ(built, 0);
}

} // namespace
} // namespace orvel::design
