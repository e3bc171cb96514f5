/*
 * Shows a row of options with one highlighted, and lets the mouse or the arrow keys pick another.
 * segmentRect is the one source of geometry: painting, hit testing and the highlight all go
 * through it. Picks run through setSelection, which stores the value and places or slides
 * highlight_, and then emit selectionChanged. setSelection itself emits nothing, so a listener may
 * call it without starting a loop.
 */
#include "design/orvel_segmented.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "design/focus_ring.h"
#include "design/orvel_font.h"
#include "design/shape.h"
#include "design/spring.h"

namespace orvel::design {

namespace {
constexpr double kPadding = 12;
constexpr double kSpacing = 2;
constexpr double kInset = 2;
constexpr double kSegmentHeight = 26;
const Spring kSpring{0.22, 0.85};

QFont labelFont(bool selected) {
    return OrvelFont::ui(12.5, selected ? QFont::DemiBold : QFont::Medium);
}

// t is not clamped: 0.5 between x 2 and x 68 gives 35, and a t above 1 goes past b.
QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}
} // namespace

OrvelSegmented::OrvelSegmented(const QList<Option>& options, const QVariant& selection, QWidget* parent)
    : ThemedWidget(parent), options_(options), selection_(selection) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; the arrow keys pick the segment beside the selected one.
    setFocusPolicy(Qt::TabFocus);
    showFocusRing(this, 8);
    const int index = selectedIndex();
    if (index >= 0) highlight_ = segmentRect(index);
}

// Options are matched by value, so if two share a value the first one counts as selected.
int OrvelSegmented::selectedIndex() const {
    for (int i = 0; i < options_.size(); ++i)
        if (options_[i].first == selection_) return i;
    return -1;
}

double OrvelSegmented::segmentWidth(int index) const {
    // Wide enough for the semibold label, so selecting does not shift the row.
    return std::ceil(QFontMetricsF(labelFont(true)).horizontalAdvance(options_[index].second)) + 2 * kPadding;
}

// With labels 40 and 50 wide the segments are 64 and 74 wide: the first starts at 2, the second at
// 2 + 64 + 2 = 68. sizeHint then gives 144, the end of the second plus the inset.
QRectF OrvelSegmented::segmentRect(int index) const {
    double x = kInset;
    for (int i = 0; i < index; ++i) x += segmentWidth(i) + kSpacing;
    return QRectF(x, kInset, segmentWidth(index), kSegmentHeight);
}

QSize OrvelSegmented::sizeHint() const {
    double w = 2 * kInset;
    for (int i = 0; i < options_.size(); ++i) w += segmentWidth(i) + (i > 0 ? kSpacing : 0);
    return QSize(int(std::ceil(w)), int(kSegmentHeight + 2 * kInset));
}

int OrvelSegmented::segmentAt(const QPointF& pos) const {
    for (int i = 0; i < options_.size(); ++i)
        if (segmentRect(i).contains(pos)) return i;
    return -1;
}

void OrvelSegmented::setSelection(const QVariant& value, bool animated) {
    const int before = selectedIndex();
    selection_ = value;
    const int after = selectedIndex();
    // Stopped before highlight_ is set, or a running slide would go on writing its own positions
    // over the new one.
    if (animation_) animation_->stop();
    // A value that no option has is still stored; it just leaves nothing highlighted.
    if (after < 0) {
        highlight_ = QRectF();
    } else if (!animated || before < 0 || before == after || !isVisible()) {
        // With nothing selected before, the highlight appears in place.
        highlight_ = segmentRect(after);
    } else {
        // A slide cut short goes on from where the highlight is now, so a quick second pick does
        // not make it jump back.
        const QRectF from = highlight_.isEmpty() ? segmentRect(before) : highlight_;
        const QRectF to = segmentRect(after);
        animation_ = animateSpring(this, kSpring, [this, from, to](double t) {
            highlight_ = lerp(from, to, t);
            update();
        });
    }
    update();
}

void OrvelSegmented::mousePressEvent(QMouseEvent* event) {
    // Another mouse button, or a press in the gap between segments, stores -1, so the release that
    // follows picks nothing.
    pressed_ = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
}

void OrvelSegmented::mouseReleaseEvent(QMouseEvent* event) {
    const int index = segmentAt(event->position());
    // Press and release must hit the same segment; dragging off it cancels the pick.
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed_) {
        const QVariant value = options_[index].first;
        setSelection(value, true);
        emit selectionChanged(value);
    }
    pressed_ = -1;
}

void OrvelSegmented::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0 || options_.isEmpty()) {
        ThemedWidget::keyPressEvent(event);
        return;
    }
    const int from = selectedIndex();
    // With nothing selected, Right starts at the first segment and Left at the last.
    const int to = from < 0 ? (step > 0 ? 0 : int(options_.size()) - 1) : from + step;
    // The ends do not wrap: Left on the first segment changes nothing and emits nothing.
    if (to < 0 || to >= options_.size()) return;
    const QVariant value = options_[to].first;
    setSelection(value, true);
    emit selectionChanged(value);
}

void OrvelSegmented::resizeEvent(QResizeEvent*) {
    const int index = selectedIndex();
    highlight_ = index >= 0 ? segmentRect(index) : QRectF();
}

void OrvelSegmented::paintEvent(QPaintEvent*) {
    const Palette& pal = p();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    fillRounded(painter, r, 8, toQColor(pal.surface2));
    strokeInside(painter, r, 8, toQColor(pal.border), 0.5);
    if (!highlight_.isEmpty()) fillRounded(painter, highlight_, 6, toQColor(pal.accent));
    const int selected = selectedIndex();
    for (int i = 0; i < options_.size(); ++i) {
        const bool on = i == selected;
        painter.setFont(labelFont(on));
        painter.setPen(toQColor(on ? pal.accentText : pal.text2));
        painter.drawText(segmentRect(i), Qt::AlignCenter, options_[i].second);
    }
}

} // namespace orvel::design
