#pragma once
// The app-wide objects the views share: theme, navigation, the review store,
// the shell's user defaults, workspace, file panels, login item, the reclaim
// scheduler and the activity and transfer journals. Views reach every service
// through it, so tests hand them stand-ins.
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "design/palette.h"

namespace orvel::platform {
class UserDefaults;
}
namespace orvel::activity {
class ActivityStore;
}
namespace orvel::core {
class TransferJournal;
}
namespace orvel::design {
class ThemeStore;
}

namespace orvel::app {

class Navigation;
class ReviewStore;
struct FilePanels;
class Workspace;
class LaunchAtLoginService;
class ReclaimScheduler;
class StorageMonitorService;
class FacesService;
class AppIconCache;

class AppContext : public QObject {
    Q_OBJECT
public:
    // The stores the pages read and write beside the review store.
    struct Stores {
        ReclaimScheduler& reclaim;
        activity::ActivityStore& activity;
        core::TransferJournal& transfers;
    };

    AppContext(platform::UserDefaults& defaults, design::ThemeStore& theme, Navigation& nav, ReviewStore& review,
               Workspace& workspace, FilePanels& panels, LaunchAtLoginService& loginItem, Stores stores,
               QObject* parent = nullptr);
    ~AppContext() override;

    platform::UserDefaults& defaults() const { return defaults_; }
    design::ThemeStore& theme() const { return theme_; }
    Navigation& nav() const { return nav_; }
    ReviewStore& review() const { return review_; }
    Workspace& workspace() const { return workspace_; }
    FilePanels& panels() const { return panels_; }
    LaunchAtLoginService& loginItem() const { return loginItem_; }
    ReclaimScheduler& reclaimScheduler() const { return stores_.reclaim; }
    activity::ActivityStore& activityStore() const { return stores_.activity; }
    core::TransferJournal& transferJournal() const { return stores_.transfers; }
    // The storage monitor, for the overview's trend card; null where the app runs without one.
    StorageMonitorService* storageMonitor() const { return storageMonitor_; }
    void setStorageMonitor(StorageMonitorService* monitor) { storageMonitor_ = monitor; }
    // The faces indexing service: the one set, else one over this system's
    // engine, made on first use and kept while the context lives.
    FacesService& facesService();
    void setFacesService(FacesService* service) { facesService_ = service; }
    // The apps' own icons: the one set, else one over the user's home, made on
    // first use and kept while the context lives.
    AppIconCache& appIcons();
    void setAppIcons(AppIconCache* icons) { appIcons_ = icons; }

    // The theme's palette and preference, from the theme store. Widgets read the
    // palette in force with design::paletteOf(widget) instead.
    const design::Palette& palette() const;
    // Empty while the theme follows the system.
    std::optional<std::string> fixedThemeId() const;
    void setThemeSystem();
    void setThemeFixed(const std::string& paletteId);

    // "orvel-layout", "sidebar" when missing.
    QString layoutPreference() const;
    void setLayoutPreference(const QString& raw);
    // "orvel-last-screen", "overview" when missing.
    QString lastScreen() const;
    void setLastScreen(const QString& raw);
    // "orvel-low-space-alerts", true when missing or not a Boolean.
    bool lowSpaceAlerts() const;
    void setLowSpaceAlerts(bool on);

signals:
    void themePreferenceChanged();
    void layoutPreferenceChanged();
    void lowSpaceAlertsChanged();

private:
    platform::UserDefaults& defaults_;
    int observer_ = 0;
    design::ThemeStore& theme_;
    Navigation& nav_;
    ReviewStore& review_;
    Workspace& workspace_;
    FilePanels& panels_;
    LaunchAtLoginService& loginItem_;
    Stores stores_;
    StorageMonitorService* storageMonitor_ = nullptr;
    FacesService* facesService_ = nullptr;
    std::unique_ptr<FacesService> ownFacesService_;
    AppIconCache* appIcons_ = nullptr;
};

} // namespace orvel::app
