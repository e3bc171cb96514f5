#include "app/shell/orvel_layout.h"

namespace orvel::app {

std::string_view rawValue(OrvelLayout layout) {
    switch (layout) {
    case OrvelLayout::sidebar: return "sidebar";
    case OrvelLayout::topBar: return "topBar";
    case OrvelLayout::rail: return "rail";
    }
    return "sidebar";
}

std::optional<OrvelLayout> layoutFromRaw(std::string_view raw) {
    for (OrvelLayout layout : allLayouts()) {
        if (rawValue(layout) == raw) return layout;
    }
    return std::nullopt;
}

const std::vector<OrvelLayout>& allLayouts() {
    static const std::vector<OrvelLayout> layouts{OrvelLayout::sidebar, OrvelLayout::topBar, OrvelLayout::rail};
    return layouts;
}

OrvelLayout layoutForPreference(std::string_view stored) {
    return layoutFromRaw(stored).value_or(OrvelLayout::sidebar);
}

} // namespace orvel::app
