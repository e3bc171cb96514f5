#pragma once
// Orvel's desktop entry and icon, as installed into share/applications and
// share/icons/hicolor, and built into the program so the window, the tray and
// the autostart entry use the same ones.
#include <QIcon>
#include <string>

namespace orvel::app::DesktopEntry {

// The installed entry's text (data/orvel.desktop).
std::string text();
// The same entry starting `execLine` (already quoted for the Exec key), with
// `extraLines` ("Key=value\n" each) appended.
std::string withExec(const std::string& execLine, const std::string& extraLines = {});
// The theme's "orvel" icon when one is installed, else the built-in one.
QIcon icon();

} // namespace orvel::app::DesktopEntry
