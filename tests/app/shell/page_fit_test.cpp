// Every page laid out in the smallest main window, with enough on it to fill
// its rows: nothing may stick out of the content panel or be cut by a box
// around it (the panel does not scroll sideways).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include "app/app_fixture.h"
#include "app/page_seed.h"
#include "app/review_fixture.h"
#include "app/shell/page_view.h"
#include "app/shell/sidebar_view.h"
#include "design/shadow_behind.h"
#include "design/text_label.h"

using namespace orvel;
using namespace orvel::app;
using orvel::test::AppFixture;

namespace {

// The part of `w` that its boxes up to `stop` leave visible. What lies in a
// scrolled area is cut only sideways from there on, and only when the area
// cannot scroll that way.
QRect shownPart(QWidget* w, QWidget* stop) {
    constexpr int kFar = 1 << 20;
    QRect part(QPoint(0, 0), w->size());
    QPoint offset(0, 0);
    bool scrolled = false;
    for (QWidget* child = w; child != stop; child = child->parentWidget()) {
        QWidget* parent = child->parentWidget();
        if (!parent) break;
        offset += child->pos();
        auto* scroller = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        if (scroller && scroller->viewport() == parent) {
            if (scroller->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return part;
            scrolled = true;
        }
        part &= scrolled ? QRect(-offset.x(), -kFar, parent->width(), 2 * kFar) : QRect(-offset, parent->size());
    }
    return part;
}

QString describe(QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<design::TextLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    return QString::fromUtf8(w->metaObject()->className()) + " '" + w->objectName() + "' " + text + " in " +
           w->parentWidget()->metaObject()->className();
}

} // namespace

// The window, its menu bar included, goes down to 960 by 640.
QMainWindow* smallestWindow(AppFixture& f) {
    f.app->showMainWindow();
    auto* window = qobject_cast<QMainWindow*>(f.root()->window());
    window->resize(1, 1);
    QTest::qWait(20);
    return window;
}

TEST(PageFit, EveryPageFitsTheSmallestWindow) {
    // Inbox items with long names, so the Review page shows its table and figures.
    orvel::test::review::Fixture inbox;
    std::vector<core::ReviewItem> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(orvel::test::review::file("/home/u/Downloads/Quarterly statement for the household account " +
                                                      std::to_string(i) + ".pdf",
                                                  1'200'000 + i * 40'000));
    items.push_back(orvel::test::review::folder("/home/u/Desktop/Holiday photos from the coast"));
    inbox.reports = {orvel::test::review::reportOf(items)};
    AppFixture f(nlohmann::json::object(), inbox.backend());
    orvel::test::seedPages();
    QMainWindow* window = smallestWindow(f);
    ASSERT_EQ(window->size(), QSize(960, 640));
    ASSERT_EQ(f.root()->size(), QSize(960, 640 - window->menuBar()->height()));
    QWidget* viewport = f.root()->contentPanel()->scrollArea()->viewport();
    for (Screen screen : navigableScreens()) {
        f.nav().setScreen(screen);
        QWidget* page = f.root()->contentPanel()->page();
        orvel::test::settlePage(page);
        const std::string name(platform::rawValue(screen));
        EXPECT_LE(f.root()->contentPanel()->scrollArea()->widget()->width(), viewport->width())
            << name << ": the page is wider than the panel";
        // Each cut is told once, at the outermost widget it starts from.
        QSet<QWidget*> cut;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->width() <= 0 || dynamic_cast<design::ShadowBehind*>(w)) continue;
            const QRect shown = shownPart(w, viewport);
            if (shown.size() == w->size()) continue;
            cut.insert(w);
            if (cut.contains(w->parentWidget())) continue;
            ADD_FAILURE() << name << ": " << describe(w).toStdString() << " shows " << shown.width() << "×"
                          << shown.height() << " of " << w->width() << "×" << w->height();
        }
    }
}

// Every row of the sidebar and of the rail can be reached in the smallest
// window: the rows scroll (the wheel, or the current screen's row brought into
// view) and the footer stays whole below them.
TEST(PageFit, EverySidebarRowIsReachableInTheSmallestWindow) {
    for (const char* layout : {"sidebar", "rail"}) {
        AppFixture f(nlohmann::json{{"orvel-layout", layout}});
        smallestWindow(f);
        auto* sidebar = qobject_cast<SidebarView*>(f.root()->navigationView());
        ASSERT_TRUE(sidebar) << layout;
        QScrollArea* rows = sidebar->rowsArea();
        QWidget* viewport = rows->viewport();
        const QRect shown(QPoint(0, 0), viewport->size());
        for (QWidget* part : sidebar->findChildren<QWidget*>()) {
            if (!part->isVisible() || rows->isAncestorOf(part) || part == rows) continue;
            EXPECT_TRUE(
                QRect(QPoint(0, 0), sidebar->size()).contains(QRect(part->mapTo(sidebar, QPoint(0, 0)), part->size())))
                << layout << ": " << describe(part).toStdString() << " is cut";
        }
        const auto rowShown = [&](NavRow* row) {
            return shown.contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()));
        };
        const auto navRows = rows->widget()->findChildren<NavRow*>();
        ASSERT_EQ(navRows.size(), 13);
        NavRow* last = navRows.back();
        // Rows cut at an edge fade there, the sign that the list goes on.
        auto* topShade = rows->findChild<QWidget*>(QStringLiteral("scrollEdgeTop"));
        auto* bottomShade = rows->findChild<QWidget*>(QStringLiteral("scrollEdgeBottom"));
        ASSERT_TRUE(topShade && bottomShade) << layout;
        rows->verticalScrollBar()->setValue(0);
        EXPECT_TRUE(bottomShade->isVisible() && !topShade->isVisible()) << layout << ": at the top";
        // The wheel scrolls the rows as far as the last one.
        for (int turn = 0; turn < 20 && !rowShown(last); ++turn) {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        EXPECT_TRUE(rowShown(last)) << layout << ": the wheel does not reach the last row";
        rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
        EXPECT_TRUE(topShade->isVisible() && !bottomShade->isVisible()) << layout << ": at the end";
        EXPECT_EQ(bottomShade->geometry().bottom(), viewport->geometry().bottom()) << layout;
        // Going to a screen brings its row into view.
        for (auto it = navRows.rbegin(); it != navRows.rend(); ++it) { // each a change of screen
            NavRow* row = *it;
            f.nav().setScreen(row->screen());
            QApplication::processEvents();
            EXPECT_TRUE(rowShown(row)) << layout << ": " << platform::rawValue(row->screen());
        }
    }
}
