/*
 * Draws a row of coloured shares and moves their widths when the values change. segments_ holds
 * the target values and colours, while shown_ holds the fractions on screen; setSegments()
 * replaces the first at once and lets the spring bring the second after it. Every paint passes
 * shown_ through layout(), so a repaint during the movement shows the widths in between.
 */
#include "design/usage_bar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "design/shape.h"
#include "design/spring.h"

namespace orvel::design {

namespace {
const Spring kSpring{0.5, 1.0};

QList<double> fractionsOf(const QList<UsageBar::Segment>& segments) {
    QList<double> f;
    for (const auto& s : segments) f << s.fraction;
    return f;
}
} // namespace

UsageBar::UsageBar(const QList<Segment>& segments, double height, QWidget* parent)
    : ThemedWidget(parent), segments_(segments), shown_(fractionsOf(segments)), height_(height) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::round(height)));
}

// Without a colour the highlight colour is read once, here, and stored in the segment.
UsageBar::UsageBar(double fraction, std::optional<QColor> color, double height, QWidget* parent)
    : UsageBar({Segment{QStringLiteral("used"), fraction,
                        color.value_or(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight))}},
               height, parent) {}

QSize UsageBar::sizeHint() const {
    return QSize(120, int(std::round(height_)));
}

void UsageBar::setShape(double spacing, std::optional<double> cornerRadius) {
    spacing_ = spacing;
    cornerRadius_ = cornerRadius;
    update();
}

QList<QRectF> UsageBar::layout(const QList<double>& fractions, const QSizeF& size, double spacing) {
    QList<QRectF> rects;
    double x = 0;
    for (double f : fractions) {
        // std::clamp would hand a NaN back, so it is turned into 0 first.
        const double share = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        const double w = std::max(0.0, size.width() * share);
        rects << QRectF(x, 0, w, size.height());
        // With width 200 and fractions 0.25 and 0.5, the first segment spans 0 to 50 and the
        // second starts at 51.5 and is 100 wide. A segment of width 0 still adds its gap.
        x += w + spacing;
    }
    return rects;
}

void UsageBar::setSegments(const QList<Segment>& segments) {
    // Taken from what is drawn now, so a change during a movement goes on from there without a
    // jump.
    const QList<double> from = shown_;
    const QList<double> to = fractionsOf(segments);
    const bool moved = fractionsOf(segments_) != to;
    segments_ = segments;
    if (animation_) animation_->stop();
    // A changed number of segments has no pairs to move between, and a hidden bar has nothing to
    // show, so the new values are taken at once.
    if (!moved || from.size() != to.size() || !isVisible()) {
        shown_ = to;
        update();
        return;
    }
    animation_ = animateSpring(this, kSpring, [this, from, to](double t) {
        for (qsizetype i = 0; i < shown_.size() && i < to.size(); ++i) {
            const double a = std::isnan(from[i]) ? 0 : from[i], b = std::isnan(to[i]) ? 0 : to[i];
            shown_[i] = a + (b - a) * t;
        }
        // Ends on the exact targets, free of rounding from the steps before.
        if (t >= 1.0) shown_ = to;
        update();
    });
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (cornerRadius_) {
        QPainterPath clip;
        clip.addRoundedRect(r, *cornerRadius_, *cornerRadius_);
        painter.setClipPath(clip);
    } else {
        painter.setClipPath(capsule(r));
    }
    painter.fillRect(r, role(ColorRole::surface3));
    const QList<QRectF> rects = layout(shown_, r.size(), spacing_);
    for (qsizetype i = 0; i < rects.size() && i < segments_.size(); ++i) painter.fillRect(rects[i], segments_[i].color);
}

} // namespace orvel::design
