#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace orvel::design {

// A rounded rectangle standing in for the continuous-corner shape.
QPainterPath roundedRect(const QRectF& rect, double radius);
QPainterPath capsule(const QRectF& rect);

// Fills the shape and strokes it inside its outline (inset by half the width).
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width);

// A soft shadow of a rounded rectangle: colour, blur radius and offset as a
// drop shadow gives them. Drawn from a cached nine-slice pixmap.
struct ShadowSpec {
    QColor color;
    double blur = 0;
    double dx = 0;
    double dy = 0;
};
void drawShadow(QPainter& painter, const QRectF& shape, double radius, const ShadowSpec& shadow);
// How far a shadow reaches past its shape on each side.
double shadowReach(const ShadowSpec& shadow);

} // namespace orvel::design
