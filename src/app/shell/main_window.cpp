/*
 * Builds the main window around the root view and turns menu items, shortcuts and the mouse's side
 * buttons into calls on Navigation or on the actions passed in. Navigation holds the current
 * screen and the history; the menu listens to its signals to keep Back and Forward enabled or
 * greyed. The Go menu and screenShortcut() both follow the order of navigableScreens(), so
 * reordering that list moves items and digits together.
 */
#include "app/shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMouseEvent>

#include <algorithm>

#include "app/shell/app_context.h"
#include "app/shell/navigation.h"
#include "app/shell/root_view.h"

namespace orvel::app {

QKeySequence screenShortcut(Screen screen) {
    const auto& screens = navigableScreens();
    const auto n = std::find(screens.begin(), screens.end(), screen) - screens.begin();
    // The digit keys have consecutive codes: n = 0 gives Ctrl+1 and n = 8 gives Ctrl+9. A screen
    // inserted among the first nine shifts the digits of those after it.
    if (n < 9) return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(n)));
    // The Tools after the ninth: Ctrl+Shift and the screen's initial.
    switch (screen) {
    case Screen::search: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    case Screen::duplicates: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    case Screen::rules: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    case Screen::vault: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
    // An empty sequence leaves the menu item without a shortcut.
    default: return {};
    }
}

MainWindow::MainWindow(AppContext& context, Actions actions, QWidget* parent)
    : QMainWindow(parent), context_(context), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvel"));
    root_ = new RootView(context_, actions_.openSettings, this);
    setCentralWidget(root_);
    buildMenus();
    // 960 by 640 with the menu bar, which on Linux lies inside the window.
    setMinimumSize(960, 640);
    // The mouse's back and forward buttons, anywhere over this window.
    qApp->installEventFilter(this);
    // The menu bar's height is asked for after buildMenus(), when it has its menus, and added so
    // that 820 remains for the content.
    resize(1280, 820 + menuBar()->sizeHint().height());
}

// The three actions are called without a check, and an empty std::function throws when called, so
// the creator of the window must set them all.
void MainWindow::buildMenus() {
    QMenu* app = menuBar()->addMenu(QStringLiteral("Orvel"));
    app->addAction(QStringLiteral("About Orvel"), this, [this] { actions_.showAbout(); });
    app->addSeparator();
    app->addAction(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                   [this] { actions_.openSettings(std::nullopt); });
    app->addSeparator();
    app->addAction(QStringLiteral("Quit Orvel"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { actions_.quit(); });

    Navigation& nav = context_.nav();
    QMenu* go = menuBar()->addMenu(QStringLiteral("Go"));
    go->setObjectName(QStringLiteral("goMenu"));
    // With nav as the context object, Qt drops the connection if the navigation is destroyed
    // before the menu.
    QAction* back = go->addAction(QStringLiteral("Back"), &nav, [&nav] { nav.goBack(); });
    QAction* forward = go->addAction(QStringLiteral("Forward"), &nav, [&nav] { nav.goForward(); });
    // Alt+Left and Alt+Right as Linux desktops go back and forward, and the keyboards' own keys.
    back->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), QKeySequence(Qt::ALT | Qt::Key_Left),
                        QKeySequence(Qt::Key_Back)});
    forward->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_BracketRight), QKeySequence(Qt::ALT | Qt::Key_Right),
                           QKeySequence(Qt::Key_Forward)});
    // The lambda outlives this method inside the connections below, so it copies the two action
    // pointers; the nav reference refers to the context's object, not to a local.
    const auto refresh = [&nav, back, forward] {
        back->setEnabled(!nav.back().empty());
        forward->setEnabled(!nav.forward().empty());
    };
    // Run once by hand, because the signals report later changes and not the state the window
    // opens with.
    refresh();
    connect(&nav, &Navigation::backChanged, this, refresh);
    connect(&nav, &Navigation::forwardChanged, this, refresh);
    go->addSeparator();
    const auto& screens = navigableScreens();
    for (size_t n = 0; n < screens.size(); ++n) {
        const Screen screen = screens[n];
        QAction* item = go->addAction(displayTitle(screen), &nav, [&nav, screen] { nav.setScreen(screen); });
        item->setShortcut(screenShortcut(screen));
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Orvel Help"), this, [this] { actions_.showAbout(); });

    // The commands work from every Orvel window (Settings, sheets), not only this one.
    for (QMenu* menu : {app, go, help})
        for (QAction* action : menu->actions())
            if (!action->shortcut().isEmpty()) action->setShortcutContext(Qt::ApplicationShortcut);
}

// Installed on the application, this sees the events of its other windows and of objects that are
// not widgets too, so it filters by type first and passes on whatever it does not handle.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto button = static_cast<QMouseEvent*>(event)->button();
        // Qt delivers a press to the native window object before the widget; the cast gives null
        // for that one, so a click is not counted twice. The window() test keeps clicks in
        // Settings or other top-level windows from moving this one.
        if (widget && widget->window() == this && (button == Qt::BackButton || button == Qt::ForwardButton)) {
            if (button == Qt::BackButton)
                context_.nav().goBack();
            else
                context_.nav().goForward();
            // Stops the press here, so neither the widget under the mouse nor its parents act on
            // it.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace orvel::app
