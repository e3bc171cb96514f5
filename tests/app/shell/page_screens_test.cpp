// Pictures of every page for a person to look at, in the smallest and a large
// window, in a light and a dark palette:
// <build>/screens/pages/<width>x<height>-<palette>-<screen>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include "app/app_fixture.h"
#include "app/page_seed.h"
#include "app/shell/page_view.h"

using namespace orvel;
using namespace orvel::app;
using orvel::test::AppFixture;

// The only checks are that the main window exists and that each picture could be saved; the pixels
// are not compared, so a changed look does not fail here.
TEST(PageScreens, EveryPageInTwoSizesAndTwoPalettes) {
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens/pages";
    // QPixmap::save() makes no folders, so the path has to exist before the first picture.
    QDir().mkpath(folder);
    AppFixture f;
    orvel::test::seedPages();
    f.app->showMainWindow();
    auto* window = qobject_cast<QMainWindow*>(f.root()->window());
    ASSERT_TRUE(window);
    for (const char* palette : {"ivory", "midnight"}) {
        f.app->context().setThemeFixed(palette);
        for (QSize size : {QSize(960, 640), QSize(1600, 1000)}) {
            // The menu bar's hinted height is added so that the area under the menu keeps the
            // nominal 960x640 or 1600x1000. The grab takes in the whole window, menu included, so
            // a picture can be taller than the height in its name.
            window->resize(size.width(), size.height() + window->menuBar()->sizeHint().height());
            for (Screen screen : navigableScreens()) {
                f.nav().setScreen(screen);
                QWidget* page = f.root()->contentPanel()->page();
                // A screen whose page is a PlaceholderPage gets no picture.
                if (qobject_cast<PlaceholderPage*>(page)) continue;
                orvel::test::settlePage(page);
                const QString name = QStringLiteral("%1/%2x%3-%4-%5.png")
                                         .arg(folder)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(QString::fromUtf8(palette))
                                         .arg(QString::fromUtf8(platform::rawValue(screen).data(),
                                                                qsizetype(platform::rawValue(screen).size())));
                // EXPECT rather than ASSERT: one picture that can't be written leaves the rest of
                // the run going.
                EXPECT_TRUE(window->grab().save(name)) << name.toStdString();
            }
            // The focus ring after a press of Tab on Free up space.
            f.nav().setScreen(Screen::reclaim);
            orvel::test::settlePage(f.root()->contentPanel()->page());
            window->activateWindow();
            (void)QTest::qWaitForWindowActive(window); // a picture without the ring is still a picture
            // The key goes to the focused widget, or to the window itself when nothing has the
            // focus.
            for (int press = 0; press < 1; ++press)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
            QTest::qWait(50);
            const QString focus = QStringLiteral("%1/%2x%3-%4-focus.png")
                                      .arg(folder)
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(QString::fromUtf8(palette));
            EXPECT_TRUE(window->grab().save(focus)) << focus.toStdString();
        }
    }
}
