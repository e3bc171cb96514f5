#pragma once
// The scroll area around a column of content (a page, the sidebar's rows, a
// Settings tab, a sheet's fields).
#include "design/palette.h"

class QScrollArea;
class QWidget;

namespace orvel::design {

// Frameless, its widget as wide as the area (never scrolled sideways), and no
// focus of its own: Tab goes from control to control inside and never stops on
// the invisible area; the area still scrolls a focused control into view and
// takes Page Up and Page Down from it.
QScrollArea* columnScrollArea(QWidget* parent);

// For an area that shows no scroll bar: while more of the column lies above or
// below what shows, that edge fades into `behind` (the colour the area lies
// on), so the rows cut there read as going on. The shades (objectNames
// "scrollEdgeTop" and "scrollEdgeBottom") let clicks through.
void shadeScrollEdges(QScrollArea* area, ColorRole behind);

} // namespace orvel::design
