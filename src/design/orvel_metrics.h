/*
 * Gives the code that includes it one shared set of sizes, as inline constants that need no source
 * file.
 */
#pragma once

// Layout constants of the window, in device-independent pixels.
namespace orvel::design::OrvelMetrics {

inline constexpr double sidebarWidth = 210;
inline constexpr double navItemHeight = 36;
inline constexpr double windowButtonInset = 44;
inline constexpr double navItemRadius = 10;
inline constexpr double cardRadius = 16;
inline constexpr double panelCorner = 18;
inline constexpr double pagePadding = 32;
inline constexpr double gap = 14;
inline constexpr double railWidth = 64;
inline constexpr double topBarHeight = 52;
// OrvelButton uses this for its fill, edge and focus ring alike.
inline constexpr double controlRadius = 9;

} // namespace orvel::design::OrvelMetrics
