/*
 * Builds the app-wide objects from a set of services, links them with callbacks and opens the two
 * top-level windows on demand. Both windows delete themselves when closed, and their QPointers
 * then turn null, which is how the next request knows to build a new one. The tray item's
 * callbacks lead back here to show the review, bring the window forward or quit. Services, theme
 * and navigation must outlive the context and the windows that refer to them, so the order of
 * creation and destruction matters.
 */
#include "app/shell/orvel_app.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>

#include "app/services/background.h"
#include "app/services/inbox_watcher.h"
#include "app/services/launch_at_login.h"
#include "app/services/review_store.h"
#include "app/services/settings_model.h"
#include "app/services/storage_monitor_service.h"
#include "app/services/storage_monitoring.h"
#include "app/services/xdg_autostart.h"
#include "activity/activity_store.h"
#include "app/shell/about_panel.h"
#include "app/shell/app_context.h"
#include "app/shell/main_window.h"
#include "app/shell/navigation.h"
#include "app/shell/orvel_menu_bar.h"
#include "app/shell/root_view.h"
#include "app/shell/settings_window.h"
#include "app/shell/workspace.h"
#include "core/organizer_settings.h"
#include "core/transfer_journal.h"
#include "design/orvel_font.h"
#include "design/system_appearance.h"
#include "design/theme_store.h"
#include "iosbackup/app_database.h"
#include "platform/user_defaults.h"

namespace orvel::app {

OrvelApp::Services OrvelApp::defaultServices() {
    Services services;
    services.activity = &activity::ActivityStore::shared();
    services.transfers = &core::TransferJournal::shared();
    // The review backend dereferences both journals, so they must be set first.
    services.review = std::make_unique<ReviewStore>(ReviewBackend::live(*services.transfers, *services.activity));
    services.reclaim = ReclaimScheduler::makeDefault();
    services.watcher = std::make_unique<InboxWatcher>(2.0, 0.5);
    services.storageMonitor = std::make_unique<StorageMonitorService>(StorageMonitorService::systemParts());
    services.workspace = std::make_unique<DesktopWorkspace>();
    services.panels = FilePanels::dialogs();
    services.loginItem = std::make_unique<XdgAutostartService>();
    return services;
}

OrvelApp::OrvelApp(Services services, std::unique_ptr<design::SystemAppearance> appearance, QObject* parent)
    : QObject(parent), services_(std::move(services)), appearance_(std::move(appearance)) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Windows are never restored from an earlier run.
    defaults.registerDefaults({{"ApplePersistenceIgnoreState", true}});
    // Qt's own controls (tab bars, menus, fields) draw in the interface font too.
    QApplication::setFont(design::OrvelFont::ui(13));
    theme_ = std::make_unique<design::ThemeStore>(defaults);
    if (!appearance_) appearance_ = std::make_unique<design::DesktopAppearance>();
    design::followSystemAppearance(*theme_, *appearance_);
    navigation_ = std::make_unique<Navigation>();
    // The context is handed references, so everything it is given has to exist by now. Members are
    // destroyed in reverse order of declaration, which takes the context down before the services,
    // theme and navigation.
    context_ = std::make_unique<AppContext>(
        defaults, *theme_, *navigation_, *services_.review, *services_.workspace, services_.panels, *services_.loginItem,
        AppContext::Stores{*services_.reclaim, *services_.activity, *services_.transfers});
    // Null when the monitor is absent or is another implementation of StorageMonitoring, as a test
    // may pass.
    context_->setStorageMonitor(dynamic_cast<StorageMonitorService*>(services_.storageMonitor.get()));
    menuBar_ = std::make_unique<OrvelMenuBar>(
        *services_.watcher,
        [this] {
            navigation_->setScreen(Screen::review);
            services_.review->rescan();
        },
        [this] { bringAppForward(); }, [this] { quit(); });
    // With a tray Orvel keeps running when the window closes; without one it quits.
    QApplication::setQuitOnLastWindowClosed(!menuBar_->isShown());
    // A tray found while the menu bar was being constructed has already sent its signal, before
    // this connection existed. That is why the state is also read once directly, above; this
    // covers a tray that turns up later.
    connect(menuBar_.get(), &OrvelMenuBar::shownChanged, this,
            [](bool shown) { QApplication::setQuitOnLastWindowClosed(!shown); });
}

// The windows have no parent and refer to the context, the theme and the settings model, so they
// must go before the members do. Deleting a window that is already closed is harmless, as its
// pointer is null.
OrvelApp::~OrvelApp() {
    delete settingsWindow_.data();
    delete mainWindow_.data();
}

void OrvelApp::showMainWindow() {
    if (!mainWindow_) {
        // The callbacks capture this and read mainWindow_ when they run, since it is not yet
        // assigned here.
        MainWindow::Actions actions{[this](std::optional<SettingsTab> tab) { openSettings(tab); },
                                    [this] { AboutPanel::show(mainWindow_); }, [this] { quit(); }};
        mainWindow_ = new MainWindow(*context_, std::move(actions));
        mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
        // Bound before show(), so the window first appears in the right theme.
        design::bindTheme(mainWindow_, *theme_);
        mainWindow_->show();
        runStartupTask();
        mainWindow_->rootView()->restoreLastScreen();
        return;
    }
    // Also brings back a minimised window, which raise() alone would not.
    mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

// Loads the organizer settings afresh each time, so a window reopened from the tray starts the
// watcher with what is saved now. The watcher is required, while the storage monitor may be null.
void OrvelApp::runStartupTask() {
    const auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    services_.watcher->start(settings);
    if (services_.storageMonitor) services_.storageMonitor->start();
    // Decrypted database copies a crashed export left in the temporary folder.
    runInBackground(this, [] { iosbackup::AppDatabase::removeStaleTemporaryFolders(); }, [] {});
}

void OrvelApp::openSettings(std::optional<SettingsTab> tab) {
    if (!settingsWindow_) {
        // Replaces the model of the previous Settings window, which is gone by the time this runs.
        settingsModel_ = std::make_unique<SettingsModel>([this] { services_.review->rescan(); }, *services_.loginItem);
        settingsWindow_ = new SettingsWindowView(*context_, *settingsModel_);
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        settingsWindow_->setWindowFlag(Qt::Window);
        design::bindTheme(settingsWindow_, *theme_);
        // Centred on the main window (else on its screen), never where the window manager likes,
        // and high enough that the tallest tab still ends on the screen: a window manager (or a
        // Wayland compositor) may refuse to move the window when a tab makes it grow.
        const QRect over =
            mainWindow_ ? mainWindow_->frameGeometry() : QApplication::primaryScreen()->availableGeometry();
        QRect frame(QPoint(0, 0), settingsWindow_->size());
        frame.moveCenter(over.center());
        int tallest = frame.height();
        for (SettingsTab each : platform::all<SettingsTab>()) tallest = std::max(tallest, windowHeight(each));
        // No screen is found when the centre lies off every screen; the window then stays simply
        // centred.
        if (const QScreen* screen = QApplication::screenAt(over.center())) {
            const QRect room = screen->availableGeometry();
            frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
            // With room from 0 to 1080 and a tallest tab of 700, a top of 550 moves up to 380, so
            // that tab ends at 1080. If the tallest tab were 1200 the limit would be -120; max()
            // lifts it to 0, because clamp needs its upper bound no lower than its lower one.
            frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - tallest)));
        }
        settingsWindow_->move(frame.topLeft());
    }
    // Without a tab, an open window stays on the one it shows.
    if (tab) settingsWindow_->setTab(*tab);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void OrvelApp::bringAppForward() {
    showMainWindow();
}

void OrvelApp::quit() {
    QApplication::quit();
}

} // namespace orvel::app
