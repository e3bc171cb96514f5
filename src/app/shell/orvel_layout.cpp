/*
 * Ties each layout to its stored text and reads such a text back, falling back to the sidebar.
 */
#include "app/shell/orvel_layout.h"

#include <array>

namespace orvel::app {

std::span<const platform::EnumName<OrvelLayout>> enumNames(OrvelLayout) {
    // Changing a text here would send preferences saved under the old one back to the sidebar.
    static constexpr std::array<platform::EnumName<OrvelLayout>, 3> names{{
        {OrvelLayout::sidebar, "sidebar"},
        {OrvelLayout::topBar, "topBar"},
        {OrvelLayout::rail, "rail"},
    }};
    return names;
}

OrvelLayout layoutForPreference(std::string_view stored) {
    return platform::fromRaw<OrvelLayout>(stored).value_or(OrvelLayout::sidebar);
}

} // namespace orvel::app
