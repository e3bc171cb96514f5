#pragma once

#include <QFont>

namespace orvel::design::OrvelFont {

// The interface font (Inter) at a size in device-independent pixels.
QFont ui(double size, QFont::Weight weight = QFont::Normal);
// The serif display font (Noto Serif).
QFont display(double size, QFont::Weight weight = QFont::Normal);
// The system's monospaced font, for paths and commands.
QFont mono(double size);

} // namespace orvel::design::OrvelFont
