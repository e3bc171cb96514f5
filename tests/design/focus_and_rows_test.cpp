#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "design/focus_ring.h"
#include "design/framed_box.h"
#include "design/menu_button.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_toggle.h"
#include "design/theme_environment.h"

namespace orvel::design {
namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// An unticked check box shows its edge at 3:1 or more against what lies behind
// it, in every palette: on the page, on a card and on a card's second surface.
TEST(CheckBoxes, AnUntickedBoxShowsItsEdgeInEveryPalette) {
    for (const Palette* p : Palette::all()) {
        for (const ColorRole behind : {ColorRole::bg, ColorRole::surface, ColorRole::surface2}) {
            QWidget window;
            setEnvironmentPalette(&window, *p);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            auto* box = new FramedBox(0, behind);
            auto* inside = new QVBoxLayout(box);
            inside->setContentsMargins(20, 20, 20, 20);
            auto* check = new QCheckBox;
            inside->addWidget(check);
            column->addWidget(box);
            window.resize(120, 80);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(10);
            const QImage image = window.grab().toImage();
            QStyleOptionButton option;
            option.initFrom(check);
            const QRect indicator =
                check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).translated(check->mapTo(&window, QPoint(0, 0)));
            const QColor around = image.pixelColor(indicator.left() - 4, indicator.center().y());
            const QColor top = image.pixelColor(indicator.center().x(), indicator.top());
            const QColor side = image.pixelColor(indicator.left(), indicator.center().y());
            const QString where = QString::fromStdString(p->id) + QStringLiteral(" on ") +
                                  QString::fromUtf8(Palette::roleName(behind).data(), qsizetype(Palette::roleName(behind).size()));
            EXPECT_GE(std::min(contrast(top, around), contrast(side, around)), 3.0)
                << where.toStdString() << ": edge " << top.name().toStdString() << " on " << around.name().toStdString();
        }
    }
}

// Every palette's text reads on both row colours of a list and on a chosen row.
TEST(RowColours, TextReadsOnEveryRowInEveryPalette) {
    for (const Palette* p : Palette::all()) {
        const RowColours rows = rowColours(*p);
        const std::pair<const char*, QColor> backgrounds[] = {
            {"base", rows.base}, {"alternate", rows.alternate}, {"selected", rows.selected}};
        for (const auto& [name, background] : backgrounds) {
            EXPECT_GE(contrast(over(p->text, background), background), 4.5) << p->id << " text on " << name;
            EXPECT_GE(contrast(over(p->text2, background), background), 4.5) << p->id << " text2 on " << name;
        }
        EXPECT_NE(rows.base, rows.alternate) << p->id << ": alternate rows must show";
    }
}

// A table built before it joins a dark window, with a style sheet of its own,
// as the pages build theirs: its alternate rows are the dark theme's, not Qt's
// default light grey.
TEST(RowColours, ATableTakesTheThemesRowsWhenItJoinsAWindow) {
    const Palette& dark = Palette::midnight();
    QWidget window;
    setEnvironmentPalette(&window, dark);
    auto* column = new QVBoxLayout(&window);
    QStandardItemModel model(6, 1);
    auto* table = new QTableView;
    table->setModel(&model);
    table->setAlternatingRowColors(true);
    table->setStyleSheet(flatTableStyleSheet(paletteOf(table), 6));
    themeItemView(table);
    column->addWidget(table);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    const QImage image = table->viewport()->grab().toImage();
    const QRect second = table->visualRect(model.index(1, 0));
    const QColor shown = image.pixelColor(second.center());
    const QColor expected = rowColours(dark).alternate;
    EXPECT_LE(std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                  std::abs(shown.blue() - expected.blue()),
              6)
        << shown.name().toStdString() << " instead of " << expected.name().toStdString();

    // A new palette in force follows.
    setEnvironmentPalette(&window, Palette::paper());
    QTest::qWait(20);
    EXPECT_EQ(table->palette().color(QPalette::AlternateBase), rowColours(Palette::paper()).alternate);
}

// A table's header titles read in every palette: over the rows' base colour
// they reach 4.5:1, and a table built before it joins a window, as the pages
// build theirs, draws them in the palette in force there and after a change.
TEST(RowColours, HeaderTitlesReadInEveryPaletteAndFollowIt) {
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The pixel of the header's titles closest to `ink`.
    const auto closest = [&](QWidget& window, QTableView* table, const QColor& ink) {
        const QImage image = window.grab().toImage();
        QHeaderView* header = table->horizontalHeader();
        const QRect area(header->mapTo(&window, QPoint(0, 0)), header->size());
        int best = 1 << 20;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::min(best, distance(image.pixelColor(x, y), ink));
        return best;
    };
    for (const Palette* p : Palette::all()) {
        const QColor base = rowColours(*p).base;
        EXPECT_GE(contrast(over(p->text2, base), base), 4.5) << p->id << " header titles";

        const Palette& other = p->isDark ? Palette::ivory() : Palette::navy();
        QWidget window;
        window.setAutoFillBackground(true);
        setEnvironmentPalette(&window, *p);
        auto* column = new QVBoxLayout(&window);
        QStandardItemModel model(2, 1);
        model.setHorizontalHeaderLabels({QStringLiteral("Leftovers Leftovers")});
        auto* table = new QTableView;
        table->setModel(&model);
        table->setFont(OrvelFont::ui(14, QFont::DemiBold));
        styleFlatTable(table, 6);
        themeItemView(table);
        column->addWidget(table);
        window.resize(320, 160);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(10);
        const QColor shown = over(p->text2, toQColor(p->bg));
        EXPECT_LE(closest(window, table, shown), 12) << p->id << ": titles in the palette of the window joined";
        setEnvironmentPalette(&window, other);
        QTest::qWait(10);
        const QColor after = over(other.text2, toQColor(other.bg));
        EXPECT_LE(closest(window, table, after), 12) << p->id << " to " << other.id << ": titles follow a change";
    }
}

// Windows among a root's children (the menu bar's menus, dialogs) take the
// palette in force too, though Qt passes a palette on only within a window.
TEST(ThemeEnvironment, MenusAndDialogsFollowThePaletteInForce) {
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Go"));
    auto* dialog = new QDialog(&window);
    for (const Palette* p : {&Palette::navy(), &Palette::ivory(), &Palette::lagoon()}) {
        setEnvironmentPalette(&window, *p);
        EXPECT_EQ(menu->palette().color(QPalette::Window), toQColor(p->bg)) << p->id;
        EXPECT_EQ(menu->palette().color(QPalette::WindowText), toQColor(p->text)) << p->id;
        EXPECT_EQ(dialog->palette().color(QPalette::Window), toQColor(p->bg)) << p->id;
        EXPECT_EQ(window.menuBar()->palette().color(QPalette::Window), toQColor(p->bg)) << p->id;
    }
}

// A page is built on each visit, after the palette was set; its menus (one
// under a button with a style sheet of its own) and dialogs show in that
// palette, light or dark, and not in the application's.
TEST(ThemeEnvironment, WindowsMadeAfterThePaletteShowInIt) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Palette* p : {&Palette::navy(), &Palette::ivory()}) {
        setEnvironmentPalette(&window, *p);
        auto* page = new QWidget;
        auto* button = new QToolButton(page);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 0 8px; }"));
        auto* menu = new QMenu(button);
        for (const char* item : {"Any result", "Completed", "Failed"}) menu->addAction(QString::fromUtf8(item));
        auto* dialog = new QDialog(page);
        page->setParent(&window); // as a page joins the window after it is built
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_EQ(menu->palette().color(QPalette::Window), toQColor(p->bg)) << p->id;
        EXPECT_EQ(dialog->palette().color(QPalette::Window), toQColor(p->bg)) << p->id;
        // What shows: a dark menu for the dark palette, a light one for the light.
        const QImage shown = menu->grab().toImage();
        double lightness = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) lightness += shown.pixelColor(x, y).lightnessF();
        lightness /= double(shown.width()) * shown.height();
        EXPECT_EQ(lightness < 0.5, p->isDark) << p->id << " menu lightness " << lightness;
        menu->hide();
        dialog->hide();
        delete page;
    }
}

// How many pixels of `image` lie close to `colour`.
int pixelsNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                24)
                ++n;
        }
    return n;
}

// Tab into each focusable component: a ring in the accent surrounds it, drawn
// outside its box (so an accent-filled button shows it too); a click hides it.
TEST(FocusRing, EveryFocusableComponentShowsItFromTheKeyboardOnly) {
    for (const Palette* palette : {&Palette::ivory(), &Palette::navy()}) {
        std::vector<std::pair<const char*, QWidget*>> controls;
        QWidget window;
        setEnvironmentPalette(&window, *palette);
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(16);
        auto* start = new QLineEdit(&window);
        column->addWidget(start);
        controls.push_back({"primary", new OrvelButton("Scan", OrvelButton::Style::primary, &window)});
        controls.push_back({"outline", new OrvelButton("Cancel", OrvelButton::Style::outline, &window)});
        controls.push_back({"destructive", new OrvelButton("Empty", OrvelButton::Style::destructive, &window)});
        controls.push_back({"toggle", new OrvelToggle("Alerts", &window)});
        controls.push_back({"segmented", new OrvelSegmented({{0, "Off"}, {1, "Daily"}}, 0, &window)});
        auto* menu = new MenuButton("Sort", &window);
        menu->setMenu(new QMenu(menu));
        controls.push_back({"menu", menu});
        for (auto& [name, control] : controls) column->addWidget(control, 0, Qt::AlignLeft);
        window.resize(400, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        start->setFocus();
        const QColor accent = toQColor(palette->accent);
        for (auto& [name, control] : controls) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), control) << name;
            QTest::qWait(10);
            QWidget* ring = focusRingOf(control);
            ASSERT_TRUE(ring && ring->isVisible()) << name << " " << palette->id;
            const QRect around(control->mapTo(&window, QPoint(0, 0)), control->size());
            EXPECT_TRUE(ring->geometry().contains(around) || control == controls[3].second) << name;
            // The ring's own pixels: what the window shows there beyond the control.
            const QImage image = window.grab(ring->geometry()).toImage();
            const QImage bare = [&] {
                ring->hide();
                QImage i = window.grab(ring->geometry()).toImage();
                ring->show();
                return i;
            }();
            EXPECT_GT(pixelsNear(image, accent) - pixelsNear(bare, accent), 40) << name << " " << palette->id;
        }
        // A click hides the ring.
        QTest::mouseClick(controls[1].second, Qt::LeftButton);
        QTest::qWait(10);
        for (auto& [name, control] : controls) EXPECT_FALSE(focusRingOf(control)) << name;
    }
}

} // namespace
} // namespace orvel::design
