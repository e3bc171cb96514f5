/*
 * Draws a rounded panel whose surface, border and rim light are painted by the card itself, while
 * its shadows belong to a separate widget. Both sides derive their look from the current palette
 * when they need it, so no colours are stored.
 */
#include "design/card.h"

#include <QLinearGradient>
#include <QPainter>

#include "design/orvel_metrics.h"
#include "design/shadow_behind.h"

namespace orvel::design {

CardLook CardLook::forPalette(const Palette& palette) {
    const bool dark = palette.isDark;
    // Opacities become 0 to 255 alphas: a light palette's 0.04 gives 10, a dark one's 0.35 gives
    // 89. The initialisers follow the struct's field order.
    return CardLook{
        dark ? 0.06 : 0.55,
        ShadowSpec{QColor(0, 0, 0, qRound((dark ? 0.35 : 0.04) * 255)), 1, 0, 1},
        ShadowSpec{QColor(0, 0, 0, qRound((dark ? 0.28 : 0.06) * 255)), 14, 0, 6},
    };
}

Card::Card(QWidget* parent) : ThemedWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(18, 18, 18, 18);
    layout_->setSpacing(OrvelMetrics::gap);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    shadow_ = new ShadowBehind(this, OrvelMetrics::cardRadius, [this] {
        const CardLook look = CardLook::forPalette(p());
        return std::vector<ShadowSpec>{look.ambient, look.contact};
    });
}

Card::Card(QWidget* content, QWidget* parent) : Card(parent) {
    if (content) layout_->addWidget(content);
}

Card::~Card() {
    // The shadow is not a child of the card, so it would outlive it. The QPointer is null if the
    // shadow was already destroyed, and deleting null does nothing.
    delete shadow_.data();
}

void Card::paintEvent(QPaintEvent*) {
    const Palette& pal = p();
    const CardLook look = CardLook::forPalette(pal);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = OrvelMetrics::cardRadius;
    fillRounded(painter, r, radius, toQColor(pal.surface));
    strokeInside(painter, r, radius, toQColor(pal.border), 0.5);
    // Rim light: a 1-wide inside stroke fading from the top edge to the middle.
    QLinearGradient rim(r.topLeft(), QPointF(r.left(), r.center().y()));
    rim.setColorAt(0, QColor(255, 255, 255, qRound(look.rimOpacity * 255)));
    rim.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(QPen(QBrush(rim), 1.0));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width so the whole stroke stays inside the card, with the radius
    // reduced by the same half to keep the corners concentric.
    painter.drawPath(roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

} // namespace orvel::design
