/*
 * Fills its whole area with one colour role, looked up at each paint; the fixed size alone makes
 * the line horizontal or vertical.
 */
#include "design/divider.h"

#include <QPainter>

namespace orvel::design {

Divider::Divider(QWidget* parent, ColorRole colour) : ThemedWidget(parent), colour_(colour) {
    setFixedHeight(1);
}

Divider* Divider::vertical(int length, QWidget* parent, ColorRole colour) {
    auto* line = new Divider(parent, colour);
    line->setFixedSize(1, length);
    return line;
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), role(colour_));
}

} // namespace orvel::design
