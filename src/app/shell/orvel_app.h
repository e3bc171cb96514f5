#pragma once
// The application: owns the app-wide objects, the main window, the Settings window
// and the tray item, and runs the start-up task each time the main window is shown.
#include <memory>

#include <QObject>
#include <QPointer>

#include "app/services/file_panels.h"
#include "app/services/inbox_watching.h"
#include "app/services/launch_at_login.h"
#include "app/services/reclaim_scheduler.h"
#include "app/services/review_store.h"
#include "app/services/storage_monitoring.h"
#include "app/shell/main_window.h"
#include "app/shell/settings_window.h"
#include "app/shell/workspace.h"
#include "design/system_appearance.h"
#include "design/theme_store.h"

namespace orvel::app {

class AppContext;
class Navigation;
class OrvelMenuBar;
class SettingsModel;

class OrvelApp : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::unique_ptr<ReviewStore> review;
        std::unique_ptr<InboxWatching> watcher;
        std::unique_ptr<StorageMonitoring> storageMonitor;
        std::unique_ptr<Workspace> workspace;
        FilePanels panels;
        std::unique_ptr<LaunchAtLoginService> loginItem;
        std::unique_ptr<ReclaimScheduler> reclaim;
        // The journals live as long as the program; tests pass their own.
        activity::ActivityStore* activity = nullptr;
        core::TransferJournal* transfers = nullptr;
    };
    // The real services of this build.
    static Services defaultServices();

    // appearance: the desktop's light or dark preference (the desktop's own when null).
    explicit OrvelApp(Services services, std::unique_ptr<design::SystemAppearance> appearance = nullptr,
                      QObject* parent = nullptr);
    ~OrvelApp() override;

    // Shows the main window, making it anew (and running the start-up task) when closed.
    void showMainWindow();
    // Opens the Settings window, or brings it forward, on the tab given (else as it was).
    void openSettings(std::optional<SettingsTab> tab = std::nullopt);
    void bringAppForward();
    void quit();

    AppContext& context() const { return *context_; }
    Navigation& navigation() const { return *navigation_; }
    MainWindow* mainWindow() const { return mainWindow_; }
    SettingsWindowView* settingsWindow() const { return settingsWindow_; }
    OrvelMenuBar* menuBar() const { return menuBar_.get(); }

private:
    void runStartupTask();

    Services services_;
    std::unique_ptr<design::ThemeStore> theme_;
    std::unique_ptr<design::SystemAppearance> appearance_;
    std::unique_ptr<Navigation> navigation_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<OrvelMenuBar> menuBar_;
    std::unique_ptr<SettingsModel> settingsModel_;
    QPointer<MainWindow> mainWindow_;
    QPointer<SettingsWindowView> settingsWindow_;
};

} // namespace orvel::app
