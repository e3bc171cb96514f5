#include "design/card.h"

#include <QLinearGradient>
#include <QPainter>

#include "design/orvel_metrics.h"

namespace orvel::design {

namespace {

// Paints the shadows of one card; lives beside it, one step behind.
class CardShadow : public QWidget {
public:
    CardShadow(Card* card, QWidget* parent) : QWidget(parent), card_(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    static int margin(const CardLook& look) { return int(shadowReach(look.ambient) + look.ambient.dy); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card_) return;
        const CardLook look = CardLook::forPalette(paletteOf(card_));
        QPainter painter(this);
        const QRectF shape(card_->geometry().translated(-geometry().topLeft()));
        drawShadow(painter, shape, OrvelMetrics::cardRadius, look.ambient);
        drawShadow(painter, shape, OrvelMetrics::cardRadius, look.contact);
    }

private:
    QPointer<Card> card_;
};

} // namespace

CardLook CardLook::forPalette(const Palette& palette) {
    const bool dark = palette.isDark;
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
}

Card::Card(QWidget* content, QWidget* parent) : Card(parent) {
    if (content) layout_->addWidget(content);
}

Card::~Card() {
    delete shadow_.data();
}

void Card::syncShadow() {
    QWidget* parent = parentWidget();
    if (!parent || isWindow()) {
        delete shadow_.data();
        return;
    }
    if (!shadow_ || shadow_->parentWidget() != parent) {
        delete shadow_.data();
        shadow_ = new CardShadow(this, parent);
    }
    const int m = CardShadow::margin(CardLook::forPalette(p()));
    shadow_->setGeometry(geometry().adjusted(-m, -m, m, m));
    shadow_->setVisible(isVisible());
    shadow_->stackUnder(this);
    shadow_->update();
}

bool Card::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange: syncShadow(); break;
    default:
        if (event->type() == paletteEnvironmentEvent() && shadow_) shadow_->update();
        break;
    }
    return ThemedWidget::event(event);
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
    painter.drawPath(roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

} // namespace orvel::design
