#pragma once
// The main window's layout preference, kept in the user default "orvel-layout".
#include <optional>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::app {

enum class OrvelLayout { sidebar, topBar, rail };

std::span<const platform::EnumName<OrvelLayout>> enumNames(OrvelLayout);
// What the root view shows for a stored text: anything unknown is the sidebar.
OrvelLayout layoutForPreference(std::string_view stored);

inline constexpr const char* kLayoutDefaultsKey = "orvel-layout";
inline constexpr const char* kLastScreenDefaultsKey = "orvel-last-screen";
inline constexpr const char* kLowSpaceAlertsKey = "orvel-low-space-alerts";

} // namespace orvel::app
