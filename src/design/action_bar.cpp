/*
 * Paints a raised bar with its own shadow and lays its contents in one horizontal row. The
 * shadow's room counts in both the row's margins and the painted shape, so the two must change
 * together.
 */
#include "design/action_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "design/shape.h"
#include "design/theme_environment.h"

namespace orvel::design {

namespace {

constexpr double kRadius = 16;
constexpr int kShadowRoom = 8; // free below the surface, where its shadow falls

} // namespace

ActionBar::ActionBar(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(16, 10, 16, 10 + kShadowRoom);
    row_->setSpacing(14);
}

void ActionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& p = paletteOf(this);
    // Inset 2 at the top and 10 at the bottom, against row margins of 10 and 18, which leaves 8
    // inside the surface both above and below the row.
    const QRectF shape = QRectF(rect()).adjusted(2, 2, -2, -kShadowRoom - 2);
    drawShadow(painter, shape, kRadius, {QColor(0, 0, 0, 36), 12, 0, 4});
    QPainterPath path;
    path.addRoundedRect(shape, kRadius, kRadius);
    painter.fillPath(path, toQColor(p.surface));
    painter.setPen(QPen(toQColor(p.borderStrong), 0.5));
    painter.drawPath(path);
}

} // namespace orvel::design
