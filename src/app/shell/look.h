#pragma once
// The design system's components the shell draws with, in one include.
#include <QPixmap>

#include "design/orvel_font.h"
#include "design/palette.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::app {

// A symbol drawn into a pixmap (for labels and tray icons), size in points.
QPixmap symbolPixmap(const design::Symbol& symbol, double size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace orvel::app
