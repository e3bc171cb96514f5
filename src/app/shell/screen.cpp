#include "app/shell/screen.h"

#include <array>

#include "design/symbols.h"

namespace orvel::app {
namespace {

struct ScreenInfo {
    Screen screen;
    std::string_view raw;
    const char* subtitle;
};

// In declaration order.
constexpr std::array<ScreenInfo, 14> kScreens{{
    {Screen::overview, "overview", "Your storage at a glance."},
    {Screen::review, "review", "Decide what gets copied, and where it goes."},
    {Screen::library, "library", "Photos and videos by year and month."},
    {Screen::devices, "devices", "iPhone and iPad backups and photo import."},
    {Screen::activity, "activity", "Every copy and backup, with receipts."},
    {Screen::storage, "storage", "Disks, free space and what is waiting."},
    {Screen::cleanup, "cleanup", "Reclaim space from caches and Trash."},
    {Screen::apps, "apps", "Remove apps you no longer use, with leftovers."},
    {Screen::settings, "settings", "Inboxes, vault, appearance."},
    {Screen::search, "search", "Find anything in your vault: names, PDF text, scanned text."},
    {Screen::duplicates, "duplicates", "Identical and near-identical photos. Extras go to the Trash."},
    {Screen::rules, "rules", "Optional filing rules. Nothing runs until you copy."},
    {Screen::vault, "vault", "Check your vault for damage, and find big files."},
    {Screen::reclaim, "reclaim", "Find what is using your space. You approve every removal."},
}};

const ScreenInfo& info(Screen screen) {
    return kScreens[static_cast<size_t>(screen)];
}

} // namespace

std::string_view rawValue(Screen screen) {
    return info(screen).raw;
}

std::optional<Screen> screenFromRaw(std::string_view raw) {
    for (const auto& entry : kScreens) {
        if (entry.raw == raw) return entry.screen;
    }
    return std::nullopt;
}

const std::vector<Screen>& allScreens() {
    static const std::vector<Screen> screens = [] {
        std::vector<Screen> all;
        for (const auto& entry : kScreens) all.push_back(entry.screen);
        return all;
    }();
    return screens;
}

QString subtitle(Screen screen) {
    return QString::fromUtf8(info(screen).subtitle);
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
    return design::symbol("square.grid.2x2");
}

QString displayTitle(Screen screen) {
    if (screen == Screen::reclaim) return QStringLiteral("Free up space");
    const auto raw = info(screen).raw;
    QString title = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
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
