// Every page laid out in the smallest main window, with enough on it to fill
// its rows: nothing may stick out of the content panel or be cut by a box
// around it (the panel does not scroll sideways).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include "app/app_fixture.h"
#include "app/page_seed.h"
#include "app/shell/page_view.h"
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

TEST(PageFit, EveryPageFitsTheSmallestWindow) {
    AppFixture f;
    orvel::test::seedPages();
    f.app->showMainWindow();
    auto* window = qobject_cast<QMainWindow*>(f.root()->window());
    ASSERT_TRUE(window);
    window->resize(960, 640 + window->menuBar()->sizeHint().height());
    QTest::qWait(20);
    ASSERT_EQ(f.root()->size(), QSize(960, 640));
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
