#include "app/shell/screen.h"

#include <array>

namespace orvel::app {
namespace {

struct ScreenInfo {
    Screen screen;
    std::string_view raw;
    const char* subtitle;
    const char* symbol;
};

// In declaration order.
constexpr std::array<ScreenInfo, 14> kScreens{{
    {Screen::overview, "overview", "Your storage at a glance.", "square.grid.2x2"},
    {Screen::review, "review", "Decide what gets copied, and where it goes.", "checklist"},
    {Screen::library, "library", "Photos and videos by year and month.", "photo.on.rectangle"},
    {Screen::devices, "devices", "iPhone and iPad backups and photo import.", "iphone"},
    {Screen::activity, "activity", "Every copy and backup, with receipts.", "clock.arrow.circlepath"},
    {Screen::storage, "storage", "Disks, free space and what is waiting.", "internaldrive"},
    {Screen::cleanup, "cleanup", "Reclaim space from caches and Trash.", "sparkles"},
    {Screen::apps, "apps", "Remove apps you no longer use, with leftovers.", "app.badge"},
    {Screen::settings, "settings", "Inboxes, vault, appearance.", "gearshape"},
    {Screen::search, "search", "Find anything in your vault: names, PDF text, scanned text.", "magnifyingglass"},
    {Screen::duplicates, "duplicates", "Identical and near-identical photos. Extras go to the Trash.",
     "square.on.square"},
    {Screen::rules, "rules", "Optional filing rules. Nothing runs until you copy.", "slider.horizontal.3"},
    {Screen::vault, "vault", "Check your vault for damage, and find big files.", "checkmark.shield"},
    {Screen::reclaim, "reclaim", "Find what is using your space. You approve every removal.", "arrow.up.trash"},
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

QString symbol(Screen screen) {
    return QString::fromUtf8(info(screen).symbol);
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
