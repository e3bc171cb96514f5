/*
 * Paints a rounded placeholder with a soft white band sweeping across it. The first show starts an
 * endless animation; its value becomes phase_ and asks for a repaint, and paintEvent() places the
 * band from that phase.
 */
#include "design/skeleton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "design/shape.h"

namespace orvel::design {

Skeleton::Skeleton(std::optional<double> width, double height, QWidget* parent) : ThemedWidget(parent) {
    setFixedHeight(int(std::round(height)));
    if (width)
        setFixedWidth(int(std::round(*width)));
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Skeleton::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Shown again after being hidden, the widget keeps its one animation instead of starting a
    // second.
    if (animation_) return;
    // From one width left of the placeholder to 1.4 widths right, linear, forever.
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(-1.0);
    animation_->setEndValue(1.4);
    animation_->setDuration(1300);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toDouble();
        update();
    });
    animation_->start();
}

void Skeleton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF r(rect());
    fillRounded(painter, r, cornerRadius(r.height()), role(ColorRole::surface3));
    const double w = r.width();
    const double band = w * 0.6;
    // The band is 0.6 of the width and centred at phase 0. At width 100 it runs from -80..-20 to
    // 160..220, so it is out of sight at both ends and the jump back does not show.
    const double left = (w - band) / 2 + w * phase_;
    QLinearGradient gradient(QPointF(left, 0), QPointF(left + band, 0));
    const int alpha = qRound(highlightOpacity(p()) * 255);
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(0.5, QColor(255, 255, 255, alpha));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(r);
    painter.fillRect(QRectF(left, 0, band, r.height()), gradient);
}

} // namespace orvel::design
