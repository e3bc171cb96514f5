#include "app/shell/main_window.h"

#include <QAction>
#include <QMenuBar>

#include "app/shell/app_context.h"
#include "app/shell/navigation.h"
#include "app/shell/root_view.h"

namespace orvel::app {

MainWindow::MainWindow(AppContext& context, Actions actions, QWidget* parent)
    : QMainWindow(parent), context_(context), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvel"));
    root_ = new RootView(context_, actions_.openSettings, this);
    root_->setMinimumSize(960, 640);
    setCentralWidget(root_);
    buildMenus();
    resize(1280, 820 + menuBar()->sizeHint().height());
}

void MainWindow::buildMenus() {
    QMenu* app = menuBar()->addMenu(QStringLiteral("Orvel"));
    app->addAction(QStringLiteral("About Orvel"), this, [this] { actions_.showAbout(); });
    app->addSeparator();
    app->addAction(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                   [this] { actions_.openSettings(); });
    app->addSeparator();
    app->addAction(QStringLiteral("Quit Orvel"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { actions_.quit(); });

    Navigation& nav = context_.nav();
    QMenu* go = menuBar()->addMenu(QStringLiteral("Go"));
    go->setObjectName(QStringLiteral("goMenu"));
    QAction* back = go->addAction(QStringLiteral("Back"), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), &nav,
                                  [&nav] { nav.goBack(); });
    QAction* forward = go->addAction(QStringLiteral("Forward"), QKeySequence(Qt::CTRL | Qt::Key_BracketRight), &nav,
                                     [&nav] { nav.goForward(); });
    const auto refresh = [&nav, back, forward] {
        back->setEnabled(!nav.back().empty());
        forward->setEnabled(!nav.forward().empty());
    };
    refresh();
    connect(&nav, &Navigation::backChanged, this, refresh);
    connect(&nav, &Navigation::forwardChanged, this, refresh);
    go->addSeparator();
    const auto& screens = navigableScreens();
    for (size_t n = 0; n < screens.size(); ++n) {
        const Screen screen = screens[n];
        QAction* item = go->addAction(displayTitle(screen), &nav, [&nav, screen] { nav.setScreen(screen); });
        if (n < 9) item->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(n))));
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Orvel Help"), this, [this] { actions_.showAbout(); });

    // The commands work from every Orvel window (Settings, sheets), not only this one.
    for (QMenu* menu : {app, go, help})
        for (QAction* action : menu->actions())
            if (!action->shortcut().isEmpty()) action->setShortcutContext(Qt::ApplicationShortcut);
}

} // namespace orvel::app
