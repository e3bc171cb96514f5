/*
 * Keeps the choice between following the system appearance and one fixed palette, and works out
 * the palette in force from it. Both setters store their value, emit their own signal and then
 * call updatePalette(), which compares palette addresses and emits paletteChanged() only when they
 * differ. bindTheme() listens to that signal to theme a widget tree again.
 */
#include "design/theme_store.h"

#include <QWidget>

#include "design/theme_environment.h"
#include "platform/user_defaults.h"

namespace orvel::design {

ThemeStore::ThemeStore(platform::UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    const std::string stored = defaults_.stringValue(kDefaultsKey).value_or("system");
    // An id no palette has any more (or "system") reads as following the system.
    if (Palette::named(stored)) preference_ = ThemePreference::fixed(stored);
    // Comes after the stored preference is read, because palette() depends on it.
    current_ = &palette();
}

void ThemeStore::setPreference(const ThemePreference& preference) {
    defaults_.set(kDefaultsKey, preference.storedValue());
    if (preference == preference_) return;
    preference_ = preference;
    emit preferenceChanged();
    updatePalette();
}

void ThemeStore::setSystemIsDark(bool dark) {
    if (dark == systemIsDark_) return;
    systemIsDark_ = dark;
    emit systemIsDarkChanged();
    updatePalette();
}

const Palette& ThemeStore::palette() const {
    if (preference_.kind == ThemePreference::Kind::fixed) {
        const Palette* named = Palette::named(preference_.paletteId);
        return named ? *named : Palette::systemLight();
    }
    return systemIsDark_ ? Palette::systemDark() : Palette::systemLight();
}

void ThemeStore::updatePalette() {
    const Palette* now = &palette();
    // With a fixed palette a switch of the system to dark leaves palette() unchanged and ends
    // here.
    if (now == current_) return;
    current_ = now;
    emit paletteChanged();
}

void bindTheme(QWidget* root, ThemeStore& store) {
    setEnvironmentPalette(root, store.palette());
    // With root as the context object, the connection goes when root is destroyed.
    QObject::connect(&store, &ThemeStore::paletteChanged, root,
                     [root, &store] { setEnvironmentPalette(root, store.palette()); });
}

} // namespace orvel::design
