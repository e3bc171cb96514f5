#pragma once
// Keyboard focus drawn as a ring in the palette's accent just outside the
// focused control, above everything else in its window, so it shows on an
// accent-filled button too and is never cut by the control's own box. It shows
// only while the focus came from the keyboard (Tab, arrows, a shortcut), not
// after a click.
#include <functional>

#include <QRectF>

class QAbstractItemView;
class QWidget;

namespace orvel::design {

// `control` takes part: while it has keyboard focus the ring surrounds it with
// corners of `radius` plus the gap, or surrounds `area` (in the control's
// coordinates) when one is given: a list's current row, a toggle's switch.
void showFocusRing(QWidget* control, double radius, std::function<QRectF()> area = {});

// A list or table whose current row carries the ring.
void showFocusRingOnCurrentRow(QAbstractItemView* view, double radius = 6);

// The ring shown now around `control`, or nullptr (for tests).
QWidget* focusRingOf(const QWidget* control);

} // namespace orvel::design
