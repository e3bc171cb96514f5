#pragma once

#include <QObject>
#include <string>

#include "design/palette.h"

class QWidget;

namespace orvel::platform {
class UserDefaults;
}

namespace orvel::design {

// Follow the system appearance, or always use one palette.
struct ThemePreference {
    enum class Kind { system, fixed };
    Kind kind = Kind::system;
    std::string paletteId; // only for fixed

    static ThemePreference system() { return {}; }
    static ThemePreference fixed(std::string id) { return {Kind::fixed, std::move(id)}; }
    // "system", or the palette id.
    std::string storedValue() const { return kind == Kind::system ? "system" : paletteId; }

    bool operator==(const ThemePreference&) const = default;
};

// The app-wide choice of theme, kept in the user default "orvel-theme".
// Main thread only.
class ThemeStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultsKey = "orvel-theme";

    explicit ThemeStore(platform::UserDefaults& defaults, QObject* parent = nullptr);

    const ThemePreference& preference() const { return preference_; }
    // Writes the entry on every call; notifies only on a change.
    void setPreference(const ThemePreference& preference);

    bool systemIsDark() const { return systemIsDark_; }
    void setSystemIsDark(bool dark);

    // The palette in force.
    const Palette& palette() const;

    platform::UserDefaults& defaults() const { return defaults_; }

signals:
    void preferenceChanged();
    void systemIsDarkChanged();
    // The palette in force became a different one.
    void paletteChanged();

private:
    void updatePalette();

    platform::UserDefaults& defaults_;
    ThemePreference preference_;
    bool systemIsDark_ = false;
    const Palette* current_;
};

// Keeps the palette in force under root equal to the store's, now and on every change.
void bindTheme(QWidget* root, ThemeStore& store);

} // namespace orvel::design
