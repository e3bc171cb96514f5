/*
 * Gives the enumerations of App removal their text names and collects the paths one removal may
 * touch. An enumNames overload is picked by its argument's type alone, and the span it returns
 * points into a static table, so it stays valid after the call.
 */
#include "apps/installed_app.h"

#include <array>

namespace orvel::apps {

// The array's size is written by hand: a new enumerator needs both a row and a larger count.
std::span<const platform::EnumName<AppKind>> enumNames(AppKind) {
    static constexpr std::array<platform::EnumName<AppKind>, 3> names{
        {{AppKind::bundle, "bundle"}, {AppKind::appImage, "appImage"}, {AppKind::flatpak, "flatpak"}}};
    return names;
}

std::span<const platform::EnumName<LineGroup>> enumNames(LineGroup) {
    static constexpr std::array<platform::EnumName<LineGroup>, 4> names{{{LineGroup::application, "application"},
                                                                         {LineGroup::support, "support"},
                                                                         {LineGroup::shared, "shared"},
                                                                         {LineGroup::installer, "installer"}}};
    return names;
}

std::span<const platform::EnumName<AppSort>> enumNames(AppSort) {
    static constexpr std::array<platform::EnumName<AppSort>, 3> names{
        {{AppSort::size, "size"}, {AppSort::name, "name"}, {AppSort::lastOpened, "lastOpened"}}};
    return names;
}

std::span<const platform::EnumName<AppLock>> enumNames(AppLock) {
    static constexpr std::array<platform::EnumName<AppLock>, 2> names{
        {{AppLock::system, "system"}, {AppLock::running, "running"}}};
    return names;
}

// The parameter is moved from before the body runs, so the body reads the member appPath. Being a
// set, paths holds a repeated leftover once.
RemovalReceipt::RemovalReceipt(std::string app, const std::vector<AppLeftover>& leftovers) : appPath(std::move(app)) {
    paths.insert(appPath);
    for (const auto& leftover : leftovers) paths.insert(leftover.path);
}

} // namespace orvel::apps
