/*
 * Shows the main window through AppFixture and checks how layout, navigation history, menus,
 * themes and keyboard focus act together. A test writes a default, chooses a screen or sends an
 * input event, lets Qt deliver what is pending, then reads the outcome from the navigation state,
 * the root view or the stored defaults. Fixtures are not shared between tests, so history and
 * windows start afresh. Two orders matter: a window must be active before shortcuts are tried, and
 * after a close the deferred deletes must be delivered before a new window is expected.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>

#include "app/app_fixture.h"
#include "app/pages/duplicates/duplicates_page.h"
#include "app/pages/storage/storage_page.h"
#include "app/shell/menu_bar_model.h"
#include "app/shell/orvel_menu_bar.h"
#include "app/shell/page_view.h"
#include "app/shell/settings_window.h"
#include "app/shell/sidebar_view.h"
#include "app/shell/top_bar_view.h"
#include "design/focus_ring.h"
#include "design/theme_environment.h"
#include "support_qt/qt_wait.h"

using namespace orvel::app;
using orvel::test::AppFixture;

namespace {

// Gives "" both for an absent key and for a stored empty text, so it suits only checks that expect
// some text.
QString storedString(AppFixture& f, const char* key) {
    return QString::fromStdString(f.defaults().stringValue(key).value_or(""));
}

} // namespace

TEST(RootView, LayoutFollowsTheStoredTextAtOnceAndKeepsTheScreen) {
    // One stored text and all that must follow from it: the layout, the navigation's width, and
    // the corners and content width of the panel.
    struct Case {
        const char* stored;
        OrvelLayout layout;
        int navigationWidth; // 0: the top bar
        ContentPanel::Corners corners;
        int maxWidth;
    };
    // The rows run in this order in one window. "Rail" with a capital matches no layout and gives
    // the sidebar's 210 and 1200; coming after "topBar", it also shows that an unknown text falls
    // back to the sidebar instead of keeping the layout before it.
    const std::vector<Case> cases{
        {"sidebar", OrvelLayout::sidebar, 210, ContentPanel::Corners::leading, 1200},
        {"rail", OrvelLayout::rail, 64, ContentPanel::Corners::leading, 1320},
        {"topBar", OrvelLayout::topBar, 0, ContentPanel::Corners::top, 1480},
        {"Rail", OrvelLayout::sidebar, 210, ContentPanel::Corners::leading, 1200},
    };
    AppFixture f;
    f.app->showMainWindow();
    // Vault is not the screen a fresh start shows, so a layout change that reset the navigation to
    // overview would be noticed below.
    f.nav().setScreen(Screen::vault);
    for (const auto& c : cases) {
        // Written the way the Settings window writes it: straight into the defaults.
        f.defaults().set(kLayoutDefaultsKey, c.stored);
        // The layout is read only after pending events have run, and the navigation view is asked
        // for again in each round because its type changes with the layout.
        AppFixture::settle();
        RootView* root = f.root();
        EXPECT_EQ(root->layout(), c.layout) << c.stored;
        if (c.navigationWidth == 0) {
            EXPECT_NE(qobject_cast<TopBarView*>(root->navigationView()), nullptr) << c.stored;
        } else {
            EXPECT_EQ(root->navigationView()->width(), c.navigationWidth) << c.stored;
        }
        EXPECT_EQ(root->contentPanel()->corners(), c.corners) << c.stored;
        EXPECT_EQ(root->contentPanel()->maxContentWidth(), c.maxWidth) << c.stored;
        // The page starts 24 below the panel's edge under the top bar, 30 otherwise.
        const auto* frameLayout = root->contentPanel()->scrollArea()->widget()->layout();
        EXPECT_EQ(frameLayout->contentsMargins().top(), c.corners == ContentPanel::Corners::top ? 24 : 30);
        // Both are checked: the navigation state could keep the screen while the rebuilt panel
        // showed another page.
        EXPECT_EQ(f.nav().screen(), Screen::vault);
        EXPECT_EQ(root->contentPanel()->page()->objectName(), "vault");
    }
}

TEST(RootView, LastScreenIsRestoredUnlessItIsSettingsOrUnknown) {
    // The first four fall back to overview: no key, the settings screen (which is a window, not a
    // page), a text in the wrong case, and a number where text is expected. Only the exact text
    // "reclaim" is restored.
    const std::vector<std::pair<nlohmann::json, Screen>> cases{
        {nlohmann::json::object(), Screen::overview},
        {{{kLastScreenDefaultsKey, "settings"}}, Screen::overview},
        {{{kLastScreenDefaultsKey, "Reclaim"}}, Screen::overview},
        {{{kLastScreenDefaultsKey, 7}}, Screen::overview},
        {{{kLastScreenDefaultsKey, "reclaim"}}, Screen::reclaim},
    };
    for (const auto& [stored, expected] : cases) {
        // The stored value has to be there before the window is shown, so each case gets a fixture
        // of its own, seeded with it.
        AppFixture f(stored);
        f.app->showMainWindow();
        EXPECT_EQ(f.nav().screen(), expected) << stored.dump();
        // Restoring a screen is no step in the history: with "reclaim" restored, Back must not
        // lead to overview.
        EXPECT_TRUE(f.nav().back().empty());
        EXPECT_EQ(f.root()->contentPanel()->page()->objectName().toStdString(), orvel::platform::rawValue(expected));
    }
}

TEST(RootView, ScreenChangesAreStoredAndSettingsRequestsOpenTheWindowOnly) {
    AppFixture f;
    f.app->showMainWindow();
    f.nav().setScreen(Screen::review);
    // Read without settling first: the screen is stored within setScreen() itself.
    EXPECT_EQ(storedString(f, kLastScreenDefaultsKey), "review");
    // Kept to compare by address later: a settings request must leave this very page in place, not
    // build an equal one.
    QWidget* page = f.root()->contentPanel()->page();

    QAbstractButton* gear = nullptr;
    // Found by its accessible name, so the test does not depend on where the navigation puts the
    // button.
    for (auto* button : f.root()->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == "Settings") gear = button;
    }
    ASSERT_NE(gear, nullptr);
    gear->click();
    ASSERT_NE(f.app->settingsWindow(), nullptr);
    EXPECT_TRUE(f.app->settingsWindow()->isVisible());
    // Hidden by hand so that the second click has to show it again. The screen is review
    // throughout, so a request that only reacted to a change of state would do nothing the second
    // time.
    f.app->settingsWindow()->hide();
    gear->click();
    EXPECT_TRUE(f.app->settingsWindow()->isVisible());
    // Requests are counted, not flagged: two clicks give 2, even though both ask for the same
    // thing.
    EXPECT_EQ(f.nav().settingsRequests(), 2);
    EXPECT_EQ(f.nav().screen(), Screen::review);
    EXPECT_EQ(f.root()->contentPanel()->page(), page);
    EXPECT_EQ(storedString(f, kLastScreenDefaultsKey), "review");
}

TEST(RootView, StartupTaskRunsEachTimeTheMainWindowIsMadeAnew) {
    AppFixture f;
    f.app->showMainWindow();
    f.app->showMainWindow(); // already shown: brought forward only
    EXPECT_EQ(f.recorder.watcherStarts, 1);
    f.app->mainWindow()->close();
    QApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() called outside a running event loop leaves deferred deletes waiting, so they
    // are sent by hand. Without this the closed window would still exist at the next line.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // ASSERT, because with the old window still there the next showMainWindow() would only bring
    // it forward and the counts below would mean nothing.
    ASSERT_EQ(f.app->mainWindow(), nullptr);
    f.app->showMainWindow();
    // Three calls of showMainWindow() but two windows made, so 2 starts: one for the first window,
    // none for the repeated call, one for the window after the close.
    EXPECT_EQ(f.recorder.watcherStarts, 2);
    EXPECT_EQ(f.recorder.monitorStarts, 2);
}

TEST(RootView, OpenReviewFromTheTrayReopensTheWindowOnReview) {
    AppFixture f;
    f.app->showMainWindow();
    // A count other than 0, so that the reset checked at the end is a real change.
    f.watcher->count = 4;
    f.app->mainWindow()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Called with no main window open: it has to make the window, choose review, rescan once and
    // clear the count.
    f.app->menuBar()->model().openReview();
    ASSERT_NE(f.app->mainWindow(), nullptr);
    EXPECT_EQ(f.nav().screen(), Screen::review);
    EXPECT_EQ(f.root()->contentPanel()->page()->objectName(), "review");
    EXPECT_EQ(f.recorder.rescans, 1);
    EXPECT_EQ(f.watcher->count, 0);
}

TEST(GoMenu, BackForwardFollowHistoryAndEveryScreenCarriesAKey) {
    AppFixture f;
    f.app->showMainWindow();
    QMenu* go = f.app->mainWindow()->findChild<QMenu*>("goMenu");
    ASSERT_NE(go, nullptr);
    const auto actions = go->actions();
    // Back and Forward, one separator, then the 13 screens. The indexes below rest on this order,
    // so a wrong count stops the test here.
    ASSERT_EQ(actions.size(), 2 + 1 + 13);
    QAction* back = actions[0];
    QAction* forward = actions[1];
    EXPECT_EQ(back->text(), "Back");
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    // The order counts: shortcut() returns the first of the list, which is also the one a menu
    // shows beside the entry.
    EXPECT_EQ(back->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), QKeySequence(Qt::ALT | Qt::Key_Left),
                                   QKeySequence(Qt::Key_Back)}));
    EXPECT_EQ(forward->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_BracketRight), QKeySequence(Qt::ALT | Qt::Key_Right),
                                   QKeySequence(Qt::Key_Forward)}));
    // Ctrl and a digit for the first nine, Ctrl+Shift and the initial for the Tools after them.
    const QKeySequence tools[] = {
        QKeySequence(QStringLiteral("Ctrl+Shift+S")), QKeySequence(QStringLiteral("Ctrl+Shift+D")),
        QKeySequence(QStringLiteral("Ctrl+Shift+R")), QKeySequence(QStringLiteral("Ctrl+Shift+V"))};
    // Screen n sits at action n + 3. For example, n = 0 is Ctrl+1, n = 8 is Ctrl+9, n = 9 takes
    // tools[0], Ctrl+Shift+S, and n = 12 takes tools[3], Ctrl+Shift+V. A fourteenth screen would
    // need a further entry in tools.
    for (size_t n = 0; n < navigableScreens().size(); ++n) {
        QAction* item = actions[static_cast<int>(n) + 3];
        EXPECT_EQ(item->text(), displayTitle(navigableScreens()[n]));
        const QKeySequence expected =
            n < 9 ? QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(n))) : tools[n - 9];
        EXPECT_EQ(item->shortcut(), expected) << n;
    }
    actions[3 + 5]->trigger(); // Free up space
    EXPECT_EQ(f.nav().screen(), Screen::reclaim);
    EXPECT_TRUE(back->isEnabled());
    back->trigger();
    EXPECT_EQ(f.nav().screen(), Screen::overview);
    EXPECT_TRUE(forward->isEnabled());
    // The history held one step, overview, and going back used it up; reclaim now waits on the
    // forward side.
    EXPECT_FALSE(back->isEnabled());
}

// Keys and the mouse's side buttons move through the history wherever the focus is.
TEST(GoMenu, AltArrowsAndMouseSideButtonsGoBackAndForward) {
    AppFixture f;
    f.app->showMainWindow();
    QWidget* window = f.root()->window();
    window->activateWindow();
    // Qt runs a window's shortcuts only while that window is active, so the key presses below
    // would do nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Two steps, so that Back has somewhere to go more than once: overview, storage, then activity
    // as the current screen.
    f.nav().setScreen(Screen::storage);
    f.nav().setScreen(Screen::activity);
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(f.nav().screen(), Screen::storage);
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(f.nav().screen(), Screen::activity);
    // A third step, from activity to vault. The side buttons below then go back to activity, back
    // to storage and forward to activity.
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.nav().screen(), Screen::vault);

    // A side button pressed over a control deep in the page, then over the sidebar.
    const auto press = [](QWidget* target, Qt::MouseButton button) {
        // Sent straight to the target, as if the pointer were over it. The global position is
        // worked out from the same local point so that both agree for whatever handles the event
        // on the way.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    QWidget* page = f.root()->contentPanel()->page();
    const auto buttons = page->findChildren<QAbstractButton*>();
    // A page without buttons still gets the press, on the page itself.
    QWidget* deep = buttons.isEmpty() ? page : buttons.front();
    press(deep, Qt::BackButton);
    EXPECT_EQ(f.nav().screen(), Screen::activity);
    press(f.root()->navigationView(), Qt::BackButton);
    EXPECT_EQ(f.nav().screen(), Screen::storage);
    press(f.root()->contentPanel()->page(), Qt::ForwardButton);
    EXPECT_EQ(f.nav().screen(), Screen::activity);
    // Other windows keep their side buttons.
    f.app->openSettings();
    // Back would lead to storage from here, so a press that leaked through from the settings
    // window would show as a changed screen.
    press(f.app->settingsWindow(), Qt::BackButton);
    EXPECT_EQ(f.nav().screen(), Screen::activity);
}

// The Duplicates page's folders and results are there again after a visit to
// another page, and start afresh with a new window.
TEST(RootView, TheDuplicatesModelLivesAsLongAsTheWindow) {
    AppFixture f;
    const std::string vault = f.home.path("Vault");
    // Two files of the same bytes in two folders make up the one exact group expected from the
    // scan.
    orvel::test::writeFile(vault + "/a/IMG_4005.JPG", "the same bytes");
    orvel::test::writeFile(vault + "/b/IMG_4005.JPG", "the same bytes");
    // Saved before the window is shown, because the page takes its first folder, the vault, from
    // the stored settings.
    auto settings = orvel::core::OrganizerSettings::load(orvel::core::OrganizerSettings::defaultFileURL());
    settings.vaultPath = vault;
    settings.save(orvel::core::OrganizerSettings::defaultFileURL());
    f.app->showMainWindow();
    // Asks the panel again on each call, since going to another screen puts another page in its
    // place and a kept page pointer would go stale.
    const auto page = [&] { return qobject_cast<duplicates::DuplicatesPage*>(f.root()->contentPanel()->page()); };
    f.nav().setScreen(Screen::duplicates);
    ASSERT_TRUE(page());
    // The model is held by address across page changes; finding the same address behind the next
    // page proves that it was kept, not filled again.
    duplicates::DuplicatesModel* model = &page()->model();
    // The folders arrive some time after the page is shown, and a scan before that would have
    // nothing to look through.
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->folders().empty(); }));
    // Set before the scan so that the page made later can be seen to take its sensitivity from the
    // model.
    model->setThreshold(12);
    model->scan();
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return model->report().has_value(); }));
    ASSERT_EQ(model->report()->exactGroups.size(), 1u);

    f.nav().setScreen(Screen::overview);
    f.nav().setScreen(Screen::duplicates);
    ASSERT_TRUE(page());
    EXPECT_EQ(&page()->model(), model);
    EXPECT_EQ(page()->model().folders(), std::vector<std::string>{vault});
    EXPECT_EQ(page()->sensitivity()->value(), 12);
    EXPECT_EQ(page()->scanButton()->text(), "Scan again");
    // The cards may come later than the page itself, so the group's card is waited for by the id
    // in the report.
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return page()->card(model->report()->exactGroups[0].id); }))
        << "the group's card is shown again";
    // The same return trip through the history: Back leads to overview, Forward to duplicates
    // again.
    f.nav().goBack();
    f.nav().goForward();
    EXPECT_EQ(&page()->model(), model);

    // A new window starts with a model of its own.
    f.app->mainWindow()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.app->showMainWindow();
    // Duplicates was the current screen at the close, and choosing the current screen again
    // changes nothing. Going by way of overview makes the next line a real change of page.
    f.nav().setScreen(Screen::overview);
    f.nav().setScreen(Screen::duplicates);
    ASSERT_TRUE(page());
    // Judged by the missing report and not by the address, since a new model may be given the
    // memory the old one had.
    EXPECT_FALSE(page()->model().report().has_value());
    // Waits for background work to end before the fixture and its files go away.
    ASSERT_TRUE(orvel::test::qt::drainWorkers());
}

TEST(RootView, SettingsRequestsOpenTheTabTheyName) {
    AppFixture f;
    f.app->showMainWindow();
    f.nav().showSettings(SettingsTab::vault);
    SettingsWindowView* settings = f.app->settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->tab(), SettingsTab::vault);
    settings->setTab(SettingsTab::appearance);
    f.nav().setScreen(Screen::settings); // the gear leaves the tab as it is
    EXPECT_EQ(settings->tab(), SettingsTab::appearance);
    f.nav().showSettings(SettingsTab::vault); // an open window turns to the tab
    EXPECT_EQ(f.app->settingsWindow(), settings);
    EXPECT_EQ(settings->tab(), SettingsTab::vault);
    // Two calls of showSettings() and one setScreen(Screen::settings) make 3; the last of these
    // counts as a request although it goes through setScreen().
    EXPECT_EQ(f.nav().settingsRequests(), 3);
    EXPECT_EQ(f.nav().screen(), Screen::overview);
    // None of the three requests is a step in the history.
    EXPECT_TRUE(f.nav().back().empty());
}

TEST(Sidebar, HeadingsInTheSidebarDividersInTheRail) {
    AppFixture f;
    f.app->showMainWindow();
    for (const char* layout : {"sidebar", "rail"}) {
        f.defaults().set(kLayoutDefaultsKey, layout);
        AppFixture::settle();
        auto* view = qobject_cast<SidebarView*>(f.root()->navigationView());
        ASSERT_NE(view, nullptr);
        const bool rail = std::string(layout) == "rail";
        QStringList headings;
        for (auto* label : view->findChildren<QLabel*>("sectionHeading")) headings << label->text();
        // The rail has no room for words, so its three dividers stand where the sidebar has its
        // three headings, and the version is left out.
        EXPECT_EQ(headings, rail ? QStringList{} : QStringList({"ORGANISE", "SPACE", "TOOLS"}));
        EXPECT_EQ(view->findChildren<QWidget*>("divider").size(), rail ? 3 : 0);
        EXPECT_EQ(view->findChildren<QLabel*>("version").size(), rail ? 0 : 1);
        const auto rows = view->findChildren<NavRow*>();
        ASSERT_EQ(rows.size(), 13);
        // The order is the same in both layouts, with reclaim sixth, and the tooltip is there even
        // where the title is already shown.
        EXPECT_EQ(rows[5]->screen(), Screen::reclaim);
        EXPECT_EQ(rows[5]->toolTip(), "Free up space");
    }
}

// The panel rounds its corners antialiased (a mask's edge is jagged), the rail's
// two footer buttons sit centred on the rail, and the active pill's shadow is
// drawn behind its row, where the row's own rectangle cannot clip it.
TEST(Sidebar, PanelCornersFooterAndPillShadowAreDrawnWhole) {
    // The rail is stored before the app starts, so the window is built with it from the outset.
    AppFixture f(nlohmann::json{{kLayoutDefaultsKey, "rail"}});
    f.app->showMainWindow();
    f.app->mainWindow()->resize(1000, 700);
    AppFixture::settle();
    RootView* root = f.root();
    EXPECT_TRUE(root->contentPanel()->mask().isEmpty());
    const QImage image = root->grab().toImage();
    const QPoint panel = root->contentPanel()->geometry().topLeft();
    // Along the top-leading arc some pixels are neither the sidebar nor the panel colour.
    const auto& palette = orvel::design::paletteOf(root);
    // QColor::rgb() always gives an alpha of 255, so these values can be compared directly with
    // the opaque pixels of the grab.
    const QRgb sidebar = orvel::design::toQColor(palette.sidebar).rgb();
    const QRgb bg = orvel::design::toQColor(palette.bg).rgb();
    int blended = 0;
    // Walks the diagonal across the corner, from 17 below the panel's top left at i = 0 to 17
    // right of it at i = 17. One pixel that is neither colour is enough to show smoothing.
    for (int i = 0; i < 18; ++i) {
        const QRgb pixel = image.pixel(panel + QPoint(i, 18 - i - 1));
        if (pixel != sidebar && pixel != bg) ++blended;
    }
    EXPECT_GT(blended, 0) << "the corner is stepped, not smoothed";

    auto* rail = root->navigationView();
    QList<QWidget*> footer;
    for (auto* button : rail->findChildren<QAbstractButton*>())
        if (button->accessibleName() == "Settings" || button->accessibleName() == "Theme") footer << button;
    ASSERT_EQ(footer.size(), 2);
    const int left = footer[0]->mapTo(rail, QPoint(0, 0)).x();
    const int right = footer[1]->mapTo(rail, QPoint(footer[1]->width(), 0)).x();
    // Centred means that the gap on the left equals the gap on the right. On a rail 64 wide, for
    // example, edges at 8 and 56 add up to 64. This relies on the left button being found first.
    EXPECT_EQ(left + right, rail->width()) << left << " " << right;

    f.nav().setScreen(Screen::rules);
    AppFixture::settle();
    NavRow* active = nullptr;
    for (auto* row : rail->findChildren<NavRow*>())
        if (row->active()) active = row;
    ASSERT_NE(active, nullptr);
    // Just below the pill, outside the row: the shadow tints the sidebar colour.
    const QImage railImage = rail->grab().toImage();
    // The row's last line is height - 1, so height + 2 lies outside its rectangle. A shadow
    // painted by the row itself would be clipped there and leave the plain sidebar colour.
    const QPoint below = active->mapTo(rail, QPoint(active->width() / 2, active->height() + 2));
    EXPECT_NE(railImage.pixel(below), sidebar);
}

TEST(TopBar, LabelsWhenTheyFitIconsOtherwise) {
    AppFixture f(nlohmann::json{{kLayoutDefaultsKey, "topBar"}});
    f.app->showMainWindow();
    auto* bar = qobject_cast<TopBarView*>(f.root()->navigationView());
    ASSERT_NE(bar, nullptr);
    f.app->mainWindow()->resize(2400, 900);
    // The bar decides between labels and icons when the new size reaches it, so the events of the
    // resize are handled first.
    QApplication::processEvents();
    EXPECT_TRUE(bar->showsLabels());
    f.app->mainWindow()->resize(1000, 700);
    QApplication::processEvents();
    EXPECT_FALSE(bar->showsLabels());
    // With the labels gone, the tooltip is what still names a segment.
    for (auto* segment : bar->findChildren<TopBarSegment*>()) EXPECT_FALSE(segment->toolTip().isEmpty());
}

TEST(ThemeMenu, EntriesAndChoices) {
    AppFixture f;
    f.app->showMainWindow();
    auto* menuButton = f.root()->findChild<ThemeMenu*>();
    ASSERT_NE(menuButton, nullptr);
    // What a menu shows: "&&" is an ampersand, a single "&" marks the mnemonic.
    const auto shown = [](QString text) {
        // The pairs are parked under a character no title uses, so that removing the single "&"
        // can't touch them. "Ivory && Indigo" keeps one ampersand, while "&Light" would become
        // "Light".
        text.replace("&&", QString(QChar(1)));
        text.remove('&');
        return text.replace(QChar(1), '&');
    };
    QStringList entries;
    for (QAction* action : menuButton->menu()->actions()) {
        // A separator with text is a section heading, such as Premium, and is listed by its text;
        // only one without text becomes a dash.
        entries << (action->isSeparator() && action->text().isEmpty() ? QString("—") : shown(action->text()));
    }
    EXPECT_EQ(entries,
              QStringList({"Match system", "—", "Premium", "Ivory & Indigo", "Sand & Copper", "Blush Rose",
                           "Paper & Vermilion", "Graphite Cobalt", "Midnight Champagne", "Deep Plum", "Lagoon Slate",
                           "OLED Violet", "Classic", "Light", "Porcelain", "Dark", "Graphite", "Midnight", "Ember"}));
    const auto trigger = [&](const QString& text) {
        // Compares the raw text, so an entry with an ampersand would have to be asked for with
        // "&&".
        for (QAction* action : menuButton->menu()->actions()) {
            if (action->text() == text && !action->isSeparator()) action->trigger();
        }
    };
    trigger("Midnight Champagne");
    // The title shown and the stored id differ: Midnight Champagne is "navy", so the id is what
    // has to be checked.
    EXPECT_EQ(f.app->context().fixedThemeId(), "navy");
    EXPECT_EQ(f.app->context().palette().id, "navy");
    EXPECT_EQ(storedString(f, "orvel-theme"), "navy");
    trigger("Match system");
    // Match system removes the fixed id instead of storing one; the palette then follows the
    // system, which gives ivory in this fixture.
    EXPECT_FALSE(f.app->context().fixedThemeId().has_value());
    EXPECT_EQ(f.app->context().palette().id, "ivory");
}

TEST(Sidebar, RowsTrackHoverAndClicksChooseTheirScreen) {
    AppFixture f;
    f.app->showMainWindow();
    const auto rows = f.root()->navigationView()->findChildren<NavRow*>();
    NavRow* review = rows[1];
    // Enter and leave are made by hand, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(review, &enter);
    EXPECT_TRUE(review->hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(review, &leave);
    EXPECT_FALSE(review->hovered());
    review->click();
    EXPECT_EQ(f.nav().screen(), Screen::review);
    review->click(); // the current row again: nothing recorded
    EXPECT_EQ(f.nav().back(), std::vector<Screen>{Screen::overview});
}

// The app's commands answer in every Orvel window, not only the main one.
TEST(GoMenu, CommandsWorkWithTheSettingsWindowInFront) {
    AppFixture f;
    f.app->showMainWindow();
    f.nav().setScreen(Screen::overview);
    f.app->openSettings();
    QWidget* settings = f.app->settingsWindow();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // Ctrl and digit d choose the screen at d - 1, hence index 1 for the 2.
    QTest::keyClick(settings, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(f.nav().screen(), navigableScreens()[1]);
    QTest::keyClick(settings, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(f.nav().screen(), Screen::overview);
}

// A click in the sidebar puts the focus on the page's first control, and the
// page's keys work even while the focus stays in the sidebar.
TEST(RootView, NavigationFocusesThePageAndItsKeysWorkFromTheSidebar) {
    AppFixture f;
    f.app->showMainWindow();
    QWidget* window = f.root()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    NavRow* storageRow = nullptr;
    for (auto* row : f.root()->navigationView()->findChildren<NavRow*>()) {
        // Noted before the filter below so that the row is at hand for the second half of the
        // test.
        if (row->screen() == Screen::storage) storageRow = row;
        if (row->screen() != Screen::review && row->screen() != Screen::storage && row->screen() != Screen::activity)
            continue;
        QTest::mouseClick(row, Qt::LeftButton);
        QWidget* page = f.root()->contentPanel()->page();
        // The focus may reach the page only after the click has been handled, so it is waited for.
        // Any control inside the page will do.
        ASSERT_TRUE(orvel::test::qt::waitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && page->isAncestorOf(focus);
        })) << orvel::platform::rawValue(row->screen());
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus->isVisible() && focus->height() > 0) << focus->metaObject()->className();
    }
    ASSERT_TRUE(storageRow);
    // Works only because the storage row is the last of the three to be clicked, which leaves its
    // page on show.
    auto* storage = qobject_cast<StoragePage*>(f.root()->contentPanel()->page());
    ASSERT_TRUE(storage);
    // The click moved the focus into the page; it is put back on the row so that Ctrl+R starts
    // from the sidebar.
    storageRow->setFocus();
    // The spy must be listening before the key is pressed, or a refresh that ends at once would be
    // missed.
    QSignalSpy refreshed(storage, &StoragePage::refreshed);
    QTest::keyClick(storageRow, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return refreshed.count() > 0; })) << "Ctrl+R with the sidebar focused";
}

// Tab through the window on each page, as a keyboard user does: the focus never
// stops where nothing shows it, and every control of ours shows the ring.
TEST(RootView, EveryControlReachedWithTabShowsTheFocusRing) {
    AppFixture f;
    f.app->showMainWindow();
    QWidget* window = f.root()->window();
    window->resize(1280, 900);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (Screen screen : {Screen::overview, Screen::reclaim, Screen::activity, Screen::storage}) {
        f.nav().setScreen(screen);
        // Gives the focus time to move to the new page, so that the first Tab starts from there.
        QTest::qWait(50);
        QSet<QWidget*> seen;
        // Ends when the focus is lost or comes round to a widget already seen; 40 is only a bound
        // for a page with more stops than that.
        for (int press = 0; press < 40; ++press) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            if (!focus || seen.contains(focus)) break;
            seen.insert(focus);
            // Lists and tables are scroll areas too, but they show a current item, so they may
            // take the focus.
            EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(focus) && !qobject_cast<QAbstractItemView*>(focus))
                << orvel::platform::rawValue(screen) << ": Tab stopped on a bare scroll area";
            // Text fields show their caret; Qt's own buttons and boxes draw their focus in the accent.
            if (qobject_cast<QLineEdit*>(focus) || QString(focus->metaObject()->className()).startsWith('Q')) continue;
            // The ring may appear a little after the focus has moved, so it is polled for up to
            // two seconds.
            EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return orvel::design::focusRingOf(focus) != nullptr; },
                                                   std::chrono::seconds(2)))
                << orvel::platform::rawValue(screen) << ": " << focus->metaObject()->className() << " '"
                << focus->accessibleName().toStdString() << "'";
        }
        // Keeps the loop from passing without having tested anything: at least four different
        // widgets must have been reached.
        EXPECT_GT(seen.size(), 3) << orvel::platform::rawValue(screen);
    }
}
