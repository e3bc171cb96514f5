/*
 * Gives the shell what it shows for a Screen: its names, subtitle, symbol and title, and the order
 * of the screens in the navigation. The title of a screen other than reclaim starts from its raw
 * value, so renaming a raw value also renames what the user reads. screenSections is the one
 * source of the navigation order and navigableScreens is flattened from it, so moving a screen
 * there moves it in both. Both lists are built on first use and then stay unchanged.
 */
#include "app/shell/screen.h"

#include <array>

#include "design/symbols.h"

namespace orvel::app {
namespace {

// In declaration order.
constexpr std::array<platform::EnumName<Screen>, 14> kScreenNames{{
    {Screen::overview, "overview"},
    {Screen::review, "review"},
    {Screen::library, "library"},
    {Screen::devices, "devices"},
    {Screen::activity, "activity"},
    {Screen::storage, "storage"},
    {Screen::cleanup, "cleanup"},
    {Screen::apps, "apps"},
    {Screen::settings, "settings"},
    {Screen::search, "search"},
    {Screen::duplicates, "duplicates"},
    {Screen::rules, "rules"},
    {Screen::vault, "vault"},
    {Screen::reclaim, "reclaim"},
}};

} // namespace

// The argument's value is ignored; its type alone picks this overload. The span points at a table
// with static storage, so a caller may keep it.
std::span<const platform::EnumName<Screen>> enumNames(Screen) {
    return kScreenNames;
}

QString subtitle(Screen screen) {
    switch (screen) {
    case Screen::overview: return QStringLiteral("Your storage at a glance.");
    case Screen::review: return QStringLiteral("Decide what gets copied, and where it goes.");
    case Screen::library: return QStringLiteral("Photos and videos by year and month.");
    case Screen::devices: return QStringLiteral("iPhone and iPad backups and photo import.");
    case Screen::activity: return QStringLiteral("Every copy and backup, with receipts.");
    case Screen::storage: return QStringLiteral("Disks, free space and what is waiting.");
    case Screen::cleanup: return QStringLiteral("Reclaim space from caches and Trash.");
    case Screen::apps: return QStringLiteral("Remove apps you no longer use, with leftovers.");
    case Screen::settings: return QStringLiteral("Inboxes, vault, appearance.");
    case Screen::search: return QStringLiteral("Find anything in your vault: names, PDF text, scanned text.");
    case Screen::duplicates: return QStringLiteral("Identical and near-identical photos. Extras go to the Trash.");
    case Screen::rules: return QStringLiteral("Optional filing rules. Nothing runs until you copy.");
    case Screen::vault: return QStringLiteral("Check your vault for damage, and find big files.");
    case Screen::reclaim: return QStringLiteral("Find what is using your space. You approve every removal.");
    }
    // Reached only by a value outside the enumerators, which yields a null string. Having no
    // default case lets compilers warn when a new screen lacks its text.
    return {};
}

design::Symbol symbol(Screen screen) {
    switch (screen) {
    case Screen::overview: return design::symbol("square.grid.2x2");
    case Screen::review: return design::symbol("checklist");
    case Screen::library: return design::symbol("photo.on.rectangle");
    case Screen::devices: return design::symbol("iphone");
    case Screen::activity: return design::symbol("clock.arrow.circlepath");
    case Screen::storage: return design::symbol("internaldrive");
    case Screen::cleanup: return design::symbol("sparkles");
    case Screen::apps: return design::symbol("app.badge");
    case Screen::settings: return design::symbol("gearshape");
    case Screen::search: return design::symbol("magnifyingglass");
    case Screen::duplicates: return design::symbol("square.on.square");
    case Screen::rules: return design::symbol("slider.horizontal.3");
    case Screen::vault: return design::symbol("checkmark.shield");
    case Screen::reclaim: return design::symbol("arrow.up.trash");
    }
    // A value outside the enumerators falls back to the overview symbol.
    return design::symbol("square.grid.2x2");
}

QString displayTitle(Screen screen) {
    if (screen == Screen::reclaim) return QStringLiteral("Free up space");
    const auto raw = platform::rawValue(screen);
    QString title = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    // Writes the first character in place, so the raw value must not be empty; the names in the
    // table all have text. For example "cleanup" becomes "Cleanup".
    title[0] = title[0].toUpper();
    return title;
}

const std::vector<ScreenSection>& screenSections() {
    static const std::vector<ScreenSection> sections{
        {std::nullopt, {Screen::overview}},
        {QStringLiteral("Organise"), {Screen::review, Screen::library, Screen::devices, Screen::activity}},
        {QStringLiteral("Space"), {Screen::reclaim, Screen::storage, Screen::cleanup, Screen::apps}},
        {QStringLiteral("Tools"), {Screen::search, Screen::duplicates, Screen::rules, Screen::vault}},
    };
    return sections;
}

// The order follows the sections, not the enum: reclaim is declared last but comes sixth here,
// right after overview and the four screens of "Organise". The count is 1 + 4 + 4 + 4 = 13.
const std::vector<Screen>& navigableScreens() {
    static const std::vector<Screen> screens = [] {
        std::vector<Screen> flat;
        for (const auto& section : screenSections()) {
            flat.insert(flat.end(), section.screens.begin(), section.screens.end());
        }
        return flat;
    }();
    return screens;
}

} // namespace orvel::app
