#pragma once
// The screens of the main window, their texts and their order in the navigation.
#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "design/symbols.h"

namespace orvel::app {

enum class Screen {
    overview,
    review,
    library,
    devices,
    activity,
    storage,
    cleanup,
    apps,
    settings,
    search,
    duplicates,
    rules,
    vault,
    reclaim,
};

std::string_view rawValue(Screen screen);
// Exact, case-sensitive match of a raw value; anything else is no screen.
std::optional<Screen> screenFromRaw(std::string_view raw);
const std::vector<Screen>& allScreens();

QString subtitle(Screen screen);
design::Symbol symbol(Screen screen);
// "Free up space" for reclaim, else the raw value with its first letter upper-cased.
QString displayTitle(Screen screen);

struct ScreenSection {
    std::optional<QString> title;
    std::vector<Screen> screens;
};

// The navigation's grouping; settings belongs to none.
const std::vector<ScreenSection>& screenSections();
// The sections flattened: the thirteen screens of the sidebar, top bar and "Go" menu.
const std::vector<Screen>& navigableScreens();

} // namespace orvel::app
