/*
 * Draws a sliding on/off switch, sets it in a labelled button and adds a fading hover background
 * for widgets. One number, position_, drives the switch: a click moves it by a spring through
 * nextCheckState() and animateTo(), while a change from code sets it in one step through
 * checkStateSet(). paintEvent() hands it to OrvelSwitchStyle, which turns it into colours and a
 * knob offset. The hover part stands apart and keeps its own fade level in an event filter.
 */
#include "design/orvel_toggle.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "design/focus_ring.h"
#include "design/orvel_font.h"
#include "design/shape.h"
#include "design/spring.h"
#include "design/theme_environment.h"

namespace orvel::design {

namespace {
constexpr double kKnobInset = 2;
constexpr double kSpacing = 10;
const Spring kSpring{0.18, 0.85};

// Blends each channel, alpha included, in a straight line: 0.2 and 0.6 at t = 0.5 give 0.4. A t
// outside 0 to 1 would extrapolate, so look() clamps it first.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
} // namespace

OrvelSwitchStyle::Look OrvelSwitchStyle::look(const Palette& p, double position) {
    const double t = std::clamp(position, 0.0, 1.0);
    Look look;
    look.track = mix(toQColor(p.surface3), toQColor(p.accent), t);
    look.border = toQColor(p.borderStrong, 1.0 - t);
    const double knob = trackHeight - 2 * kKnobInset;
    // Uses the unclamped position, so a spring running past its end would carry the knob a little
    // past its rest while the colours hold still. The knob is 16 wide and the offset is 2 + 14 *
    // position: 2 when off, 9 halfway, 16 when on.
    look.knobX = kKnobInset + (trackWidth - 2 * kKnobInset - knob) * position;
    return look;
}

void OrvelSwitchStyle::paint(QPainter& painter, const QRectF& track, const Palette& palette, double position) {
    const Look l = look(palette, position);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, track, track.height() / 2, l.track);
    strokeInside(painter, track, track.height() / 2, l.border, 0.5);
    const double knob = track.height() - 2 * kKnobInset;
    const QRectF knobRect(track.left() + l.knobX, track.top() + kKnobInset, knob, knob);
    drawShadow(painter, knobRect, knob / 2, ShadowSpec{QColor(0, 0, 0, 64), 1, 0, 0.5});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    painter.restore();
}

OrvelToggle::OrvelToggle(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setFont(OrvelFont::ui(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label);
    showFocusRing(this, OrvelSwitchStyle::trackHeight / 2, [this] { return switchRect(); });
}

QRectF OrvelToggle::switchRect() const {
    return QRectF(width() - OrvelSwitchStyle::trackWidth, (height() - OrvelSwitchStyle::trackHeight) / 2,
                  OrvelSwitchStyle::trackWidth, OrvelSwitchStyle::trackHeight);
}

QSize OrvelToggle::sizeHint() const {
    const QFontMetricsF fm(font());
    // The 18 added here is the gap that paintEvent() takes off again: a label 100.3 wide asks for
    // 152.3, rounded up to 153, which leaves it 101.
    const double label = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + kSpacing + 8;
    return QSize(int(std::ceil(label + OrvelSwitchStyle::trackWidth)),
                 int(std::ceil(std::max(fm.height(), OrvelSwitchStyle::trackHeight))));
}

QSize OrvelToggle::minimumSizeHint() const {
    return QSize(int(OrvelSwitchStyle::trackWidth), int(OrvelSwitchStyle::trackHeight));
}

bool OrvelToggle::hitButton(const QPoint& pos) const {
    return switchRect().contains(pos);
}

void OrvelToggle::checkStateSet() {
    // Set from code: jump, unless a click started the move.
    if (animation_) animation_->stop();
    position_ = isChecked() ? 1 : 0;
    update();
}

void OrvelToggle::nextCheckState() {
    // The base call flips the checked state. Qt does not call checkStateSet() for a change made
    // from here, so position_ still holds the old place for animateTo() to start from.
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void OrvelToggle::animateTo(bool on) {
    if (animation_) animation_->stop();
    // Starts from wherever the knob is now, so a click in mid-move turns it round without a jump:
    // from 0.4 back to 0, t = 0.5 gives 0.2. The value is copied because the callback overwrites
    // position_ at each step.
    const double from = position_;
    const double to = on ? 1 : 0;
    if (!isVisible()) {
        position_ = to;
        update();
        return;
    }
    animation_ = animateSpring(this, kSpring, [this, from, to](double t) {
        position_ = from + (to - from) * t;
        update();
    });
}

void OrvelToggle::paintEvent(QPaintEvent*) {
    const Palette& p = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!text().isEmpty()) {
        const QFontMetricsF fm(font());
        painter.setFont(font());
        painter.setPen(toQColor(p.text, isEnabled() ? 1.0 : 0.45));
        const double textWidth = width() - OrvelSwitchStyle::trackWidth - kSpacing - 8;
        painter.drawText(QPointF(0, (height() - fm.height()) / 2 + fm.ascent()),
                         fm.elidedText(text(), Qt::ElideRight, textWidth));
    }
    // Set after the label is drawn, whose colour is already dimmed; both together would leave it
    // at about 0.2.
    if (!isEnabled()) painter.setOpacity(0.45);
    OrvelSwitchStyle::paint(painter, switchRect(), p, position_);
}

namespace {

// Paints the highlight before the widget paints itself.
class HoverHighlighter : public QObject {
public:
    HoverHighlighter(QWidget* widget, double radius) : QObject(widget), widget_(widget), radius_(radius) {
        widget->setAttribute(Qt::WA_Hover);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) return false;
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter: fadeTo(1); break;
        case QEvent::Leave:
        case QEvent::HoverLeave: fadeTo(0); break;
        case QEvent::Paint:
            if (level_ > 0) {
                // This painter must be gone before the widget opens its own on itself, which the
                // end of the block sees to.
                QPainter painter(widget_);
                fillRounded(painter, QRectF(widget_->rect()), radius_, toQColor(paletteOf(widget_).surface2, level_));
            }
            break;
        default: break;
        }
        return false;
    }

private:
    void fadeTo(double target) {
        if (animation_) animation_->stop();
        if (target == level_) return;
        animation_ = new QVariantAnimation(this);
        animation_->setStartValue(level_);
        animation_->setEndValue(target);
        animation_->setDuration(120);
        animation_->setEasingCurve(QEasingCurve::OutQuad);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            level_ = v.toDouble();
            widget_->update();
        });
        animation_->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QWidget* widget_;
    double radius_;
    double level_ = 0;
    // A finished fade deletes itself; QPointer then turns null where a plain pointer would dangle.
    QPointer<QVariantAnimation> animation_;
};

} // namespace

void hoverHighlight(QWidget* widget, double radius) {
    // The widget owns the filter as its parent. A second call for the same widget would add a
    // second filter and paint the highlight twice.
    new HoverHighlighter(widget, radius);
}

} // namespace orvel::design
