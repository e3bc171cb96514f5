#pragma once
// The application's style over Qt's own: it draws the parts of plain Qt
// controls whose colours the style would otherwise take from the window
// colour alone. A check box's edge is the darker window colour there, which
// vanishes on a dark card; here it is the palette's muted text, which every
// palette keeps at 3:1 or more on its cards and pages.
#include <QColor>

#include "design/palette.h"

namespace orvel::design {

// The edge of a check box (ticked or not) in the palette; dimmed when disabled.
QColor checkBoxEdge(const Palette& palette, bool enabled);

// Makes the application's style the one above; once, before or after windows
// exist. setEnvironmentPalette calls it, so every themed window has it.
void installControlStyle();

} // namespace orvel::design
