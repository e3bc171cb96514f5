/*
 * Ties the shared objects together and turns changes in the theme store and the user defaults into
 * signals for the views. Setters write to the stores and emit nothing themselves; the signals come
 * back through the connection and the observer set up in the constructor, so a change from
 * elsewhere takes the same path. The referenced objects are not owned and must outlive the
 * context.
 */
#include "app/shell/app_context.h"

#include <QPointer>

#include "app/pages/apps/app_icon_cache.h"
#include "app/services/faces_service.h"
#include "app/shell/navigation.h"
#include "app/shell/orvel_layout.h"
#include "design/theme_store.h"
#include "platform/app_paths.h"
#include "platform/user_defaults.h"

namespace orvel::app {

AppContext::AppContext(platform::UserDefaults& defaults, design::ThemeStore& theme, Navigation& nav,
                       ReviewStore& review, Workspace& workspace, FilePanels& panels, LaunchAtLoginService& loginItem,
                       Stores stores, QObject* parent)
    : QObject(parent), defaults_(defaults), theme_(theme), nav_(nav), review_(review), workspace_(workspace),
      panels_(panels), loginItem_(loginItem), stores_(stores) {
    connect(&theme_, &design::ThemeStore::preferenceChanged, this, &AppContext::themePreferenceChanged);
    // A change made anywhere (the Settings window, another store) reaches the views at once.
    QPointer<AppContext> self(this);
    // The inner call runs on the context's own thread: directly when the change is made there,
    // queued when it comes from another. Keys other than these two, such as the last screen
    // written below, raise no signal.
    observer_ = defaults_.addObserver([self](const std::string& key) {
        QMetaObject::invokeMethod(self, [self, key] {
            if (!self) return;
            if (key == kLayoutDefaultsKey) emit self->layoutPreferenceChanged();
            if (key == kLowSpaceAlertsKey) emit self->lowSpaceAlertsChanged();
        });
    });
    // Kept here rather than in the root view, so a screen chosen while the main
    // window is closed (the tray's "Open Review") is the one it reopens on.
    connect(&nav_, &Navigation::screenChanged, this, [this](Screen screen) {
        const auto raw = platform::rawValue(screen);
        setLastScreen(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    });
}

const design::Palette& AppContext::palette() const {
    return theme_.palette();
}

std::optional<std::string> AppContext::fixedThemeId() const {
    const design::ThemePreference& preference = theme_.preference();
    if (preference.kind == design::ThemePreference::Kind::system) return std::nullopt;
    return preference.paletteId;
}

void AppContext::setThemeSystem() {
    theme_.setPreference(design::ThemePreference::system());
}

void AppContext::setThemeFixed(const std::string& paletteId) {
    theme_.setPreference(design::ThemePreference::fixed(paletteId));
}

// The observer is removed while defaults_ is still valid, which is why the defaults must outlive
// this object.
AppContext::~AppContext() {
    defaults_.removeObserver(observer_);
}

// A service handed in before the first call wins, and the standard one is then never built.
// Otherwise the owning pointer keeps the built service alive, while facesService_ is the one that
// callers are answered from.
FacesService& AppContext::facesService() {
    if (facesService_) return *facesService_;
    ownFacesService_ = std::make_unique<FacesService>(FacesService::standardParts());
    facesService_ = ownFacesService_.get();
    return *facesService_;
}

AppIconCache& AppContext::appIcons() {
    if (!appIcons_) appIcons_ = AppIconCache::forHome(platform::AppPaths::homeFolder(), this);
    return *appIcons_;
}

// The stored text is returned unchecked, so a caller must cope with a value it does not know.
QString AppContext::layoutPreference() const {
    return QString::fromStdString(defaults_.stringValue(kLayoutDefaultsKey).value_or("sidebar"));
}

// The observer reports the change, so emitting layoutPreferenceChanged() here as well would signal
// twice.
void AppContext::setLayoutPreference(const QString& raw) {
    defaults_.set(kLayoutDefaultsKey, raw.toStdString());
}

QString AppContext::lastScreen() const {
    return QString::fromStdString(defaults_.stringValue(kLastScreenDefaultsKey).value_or("overview"));
}

void AppContext::setLastScreen(const QString& raw) {
    defaults_.set(kLastScreenDefaultsKey, raw.toStdString());
}

bool AppContext::lowSpaceAlerts() const {
    // Only a stored false turns the alerts off.
    return defaults_.boolValue(kLowSpaceAlertsKey).value_or(true);
}

void AppContext::setLowSpaceAlerts(bool on) {
    defaults_.set(kLowSpaceAlertsKey, on);
}

} // namespace orvel::app
