/*
 * Paints a rounded panel in palette roles, looking the colours up at each paint instead of storing
 * them. The setters only record a value and ask for a repaint, so several changes in a row can
 * share one paint.
 */
#include "design/framed_box.h"

#include <QPainter>
#include <QVBoxLayout>

#include "design/shape.h"

namespace orvel::design {

FramedBox::FramedBox(double radius, ColorRole fill, std::optional<ColorRole> stroke, double strokeWidth,
                     QWidget* parent)
    : ThemedWidget(parent), radius_(radius), fill_(fill), stroke_(stroke), strokeWidth_(strokeWidth) {}

void FramedBox::setFill(ColorRole fill) {
    fill_ = fill;
    update();
}

void FramedBox::setStroke(std::optional<ColorRole> stroke, double width) {
    stroke_ = stroke;
    strokeWidth_ = width;
    update();
}

void FramedBox::setOpacities(double fill, double stroke) {
    fillOpacity_ = fill;
    strokeOpacity_ = stroke;
    update();
}

// Installs a new layout on the box, and a widget holds only one, so this is for a box that has
// none yet.
void FramedBox::setContent(QWidget* child, int margin) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    child->setParent(this);
    column->addWidget(child);
}

void FramedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), radius_, toQColor(p().color(fill_), fillOpacity_));
    // The edge goes on after the fill, or the fill would cover it; an empty stroke leaves it out.
    if (stroke_)
        strokeInside(painter, QRectF(rect()), radius_, toQColor(p().color(*stroke_), strokeOpacity_), strokeWidth_);
}

} // namespace orvel::design
