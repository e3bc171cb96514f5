/*
 * Animates an arc by advancing an angle on a timer and repainting, with the timer tied to the show
 * and hide events.
 */
#include "design/busy_indicator.h"

#include <QPainter>

namespace orvel::design {

BusyIndicator::BusyIndicator(QWidget* parent) : ThemedWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent*) {
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent*) {
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(role(ColorRole::textMuted), 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise when positive; the negated start
    // makes the arc turn clockwise.
    painter.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
}

} // namespace orvel::design
