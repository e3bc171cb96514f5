/*
 * Checks how the stored preference and the system's light or dark state together choose the
 * palette, and how that choice reaches widgets. Preferences go through a defaults file that
 * belongs to the test, and several stores may be opened on it in turn to see what was really
 * saved. Signals are counted separately from writes, because the two follow different rules.
 */
#include "design/theme_store.h"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QSignalSpy>
#include <QWidget>

#include "design/system_appearance.h"
#include "design/theme_environment.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"

namespace orvel::design {
namespace {

class ThemeStoreTest : public ::testing::Test {
protected:
    test::TempHome home;
    // Must stay declared after home, since its path is taken from home while the members are
    // initialised in order.
    platform::UserDefaults defaults{home.configHome() + "/Orvel/defaults.json"};
};

TEST_F(ThemeStoreTest, ReadsThePreferenceFromTheDefaults) {
    struct Case {
        // No value stands for a missing entry.
        std::optional<std::string> stored;
        ThemePreference expected;
    };
    // An id that names no palette, or names one in the wrong case, reads as following the system
    // and raises no error.
    const Case cases[] = {
        {std::nullopt, ThemePreference::system()}, {"system", ThemePreference::system()},
        {"oled", ThemePreference::fixed("oled")},  {"retired-theme", ThemePreference::system()},
        {"Navy", ThemePreference::system()},
    };
    for (const auto& c : cases) {
        if (c.stored)
            defaults.set(ThemeStore::kDefaultsKey, *c.stored);
        else
            defaults.remove(ThemeStore::kDefaultsKey);
        ThemeStore store(defaults);
        EXPECT_EQ(store.preference(), c.expected) << c.stored.value_or("(none)");
        // Creation never rewrites the entry.
        EXPECT_EQ(defaults.stringValue(ThemeStore::kDefaultsKey).value, c.stored);
    }
}

TEST_F(ThemeStoreTest, PaletteInForceFollowsPreferenceAndAppearance) {
    ThemeStore store(defaults);
    // Nothing has set the appearance yet, so a new store counts the system as light.
    EXPECT_EQ(&store.palette(), &Palette::ivory());
    store.setSystemIsDark(true);
    EXPECT_EQ(&store.palette(), &Palette::navy());

    store.setPreference(ThemePreference::fixed("oled"));
    EXPECT_EQ(&store.palette(), &Palette::oled());
    // A fixed palette has to hold through changes of appearance in both directions.
    store.setSystemIsDark(false);
    EXPECT_EQ(&store.palette(), &Palette::oled());

    // A fixed id no palette has draws ivory whatever the appearance, is stored
    // as given, and reads back as following the system.
    store.setSystemIsDark(true);
    store.setPreference(ThemePreference::fixed("gone"));
    EXPECT_EQ(&store.palette(), &Palette::ivory());
    EXPECT_EQ(defaults.stringValue(ThemeStore::kDefaultsKey).value, "gone");
    // The running store keeps the unknown id and draws ivory, but a new store on the same entry
    // drops it and follows the system.
    EXPECT_EQ(ThemeStore(defaults).preference(), ThemePreference::system());
}

TEST_F(ThemeStoreTest, WritesEveryAssignmentButNotifiesOnlyChanges) {
    ThemeStore store(defaults);
    QSignalSpy preference(&store, &ThemeStore::preferenceChanged);
    QSignalSpy dark(&store, &ThemeStore::systemIsDarkChanged);
    QSignalSpy palette(&store, &ThemeStore::paletteChanged);

    store.setPreference(ThemePreference::fixed("paper"));
    EXPECT_EQ(defaults.stringValue(ThemeStore::kDefaultsKey).value, "paper");
    EXPECT_EQ(preference.count(), 1);
    EXPECT_EQ(palette.count(), 1);

    // Same value again: written, no notification.
    defaults.remove(ThemeStore::kDefaultsKey);
    store.setPreference(ThemePreference::fixed("paper"));
    EXPECT_EQ(defaults.stringValue(ThemeStore::kDefaultsKey).value, "paper");
    EXPECT_EQ(preference.count(), 1);

    store.setPreference(ThemePreference::system());
    EXPECT_EQ(defaults.stringValue(ThemeStore::kDefaultsKey).value, "system");
    EXPECT_EQ(preference.count(), 2);

    store.setSystemIsDark(false);
    EXPECT_EQ(dark.count(), 0);
    store.setSystemIsDark(true);
    EXPECT_EQ(dark.count(), 1);
    // The first assignment switches to paper, system() brings ivory back while the system is
    // light, and the dark setting gives navy. The repeated paper and the repeated light setting
    // add nothing.
    EXPECT_EQ(palette.count(), 3); // paper → ivory → navy
}

// Stands in for the desktop so a test can switch the appearance by hand. It declares no signal of
// its own and emits the inherited one.
class FakeAppearance : public SystemAppearance {
public:
    bool isDark() const override { return dark; }
    void flip(bool d) {
        // Set before the signal goes out, so a receiver that calls isDark() gets the new value.
        dark = d;
        emit darkChanged(d);
    }
    // Starts dark with no signal sent, so the first navy check passes only if following the
    // appearance also reads its current state.
    bool dark = true;
};

TEST_F(ThemeStoreTest, BoundRootsRepaintWithTheSystemAppearance) {
    ThemeStore store(defaults);
    FakeAppearance appearance;
    followSystemAppearance(store, appearance);
    QWidget root;
    // The child is never bound itself; it must find its palette through the root above it.
    QWidget* child = new QWidget(&root);
    QWidget outside;
    bindTheme(&root, store);
    EXPECT_EQ(paletteOf(child).id, "navy");
    appearance.flip(false);
    EXPECT_EQ(paletteOf(child).id, "ivory");
    store.setPreference(ThemePreference::fixed("ember"));
    EXPECT_EQ(paletteOf(child).id, "ember");
    EXPECT_EQ(child->palette().color(QPalette::Window), toQColor(Palette::ember().bg));
    // A widget outside any themed root reads ivory.
    EXPECT_EQ(&paletteOf(&outside), &Palette::ivory());
}

// Needs no store, as the conversion is a static function. The value may arrive wrapped in more
// than one D-Bus variant and is unwrapped first. Of the numbers tested only 1 means dark, while a
// value of the wrong type gives no answer instead of light.
TEST(DesktopAppearance, ReadsThePortalColorScheme) {
    const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(nested), true);
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant(2u)), false);
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant(0u)), false);
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant(QStringLiteral("dark"))), std::nullopt);
}

} // namespace
} // namespace orvel::design
