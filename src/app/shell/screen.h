#pragma once
// The screens of the main window, their texts and their order in the navigation,
// and the Settings window's tabs.
#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "design/symbols.h"
#include "platform/enum_text.h"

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

// The tabs of the Settings window, where the settings screen leads.
enum class SettingsTab { general, inboxes, vault, appearance, notifications };

// The screens in declaration order with their stored names.
std::span<const platform::EnumName<Screen>> enumNames(Screen);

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
