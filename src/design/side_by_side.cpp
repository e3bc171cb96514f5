/*
 * Places two child widgets in a row when their widths fit and stacks them otherwise, without a
 * QLayout. places() works out both rectangles for a given width and serves placing, sizeHint() and
 * heightForWidth() alike, so the height reported matches the one used. Setters, resizes and child
 * events all lead to place(). A hidden part counts as zero in size and brings no gap with it.
 */
#include "design/side_by_side.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace orvel::design {

namespace {

bool shown(const QWidget* w) {
    // Unlike isVisible(), this also holds before the window is shown, when the parts are first
    // measured.
    return !w->isHidden();
}

QSize smallest(const QWidget* w) {
    if (!shown(w)) return {0, 0};
    const QSize hint = w->minimumSizeHint().expandedTo(QSize(0, 0));
    // An explicit minimum replaces the hint on its own axis: a minimum of 120 by 0 with a hint of
    // 80 by 24 gives 120 by 24.
    const QSize set = w->minimumSize();
    return {set.width() > 0 ? set.width() : hint.width(), set.height() > 0 ? set.height() : hint.height()};
}

int naturalWidth(const QWidget* w) {
    if (!shown(w)) return 0;
    return std::clamp(std::max(w->sizeHint().width(), smallest(w).width()), 0, w->maximumWidth());
}

int heightAt(const QWidget* w, int width) {
    if (!shown(w)) return 0;
    // A negative answer means there is no height for this width, so the size hint decides.
    const int natural = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
    const int height = natural >= 0 ? natural : w->sizeHint().height();
    return std::clamp(std::max(height, smallest(w).height()), 0, w->maximumHeight());
}

int widthIn(const QWidget* w, int room) {
    // The smallest width wins over a lower maximum, which also keeps the clamp's bounds in order.
    return std::clamp(room, smallest(w).width(), std::max(smallest(w).width(), w->maximumWidth()));
}

} // namespace

SideBySide::SideBySide(QWidget* first, QWidget* second, int rowSpacing, int stackSpacing, QWidget* parent)
    : QWidget(parent), first_(first), second_(second), rowSpacing_(rowSpacing), stackSpacing_(stackSpacing) {
    // Reparenting sends ChildAdded at once, which runs place(), so both members must be set before
    // this.
    first_->setParent(this);
    second_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent's layout would not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SideBySide::setStretch(int first, int second) {
    firstStretch_ = first;
    secondStretch_ = second;
    place();
}

void SideBySide::setRowAlignment(Qt::Alignment first, Qt::Alignment second) {
    firstAlignment_ = first;
    secondAlignment_ = second;
    place();
}

void SideBySide::setFirstRowWidth(std::function<int()> width) {
    firstRowWidth_ = std::move(width);
    // The callback can turn a row into a stack, which changes the height the parent's layout has
    // to give.
    updateGeometry();
    place();
}

bool SideBySide::fitsRow(int width) const {
    // A single shown part has nothing to be stacked with.
    if (!shown(first_) || !shown(second_)) return true;
    const int first = firstRowWidth_ ? std::max(firstRowWidth_(), smallest(first_).width()) : naturalWidth(first_);
    // Natural widths of 200 and 150 with spacing 12 need 362: that width gives a row, 361 a stack.
    return first + rowSpacing_ + naturalWidth(second_) <= width;
}

SideBySide::Places SideBySide::places(int width) const {
    Places p;
    if (!fitsRow(width)) {
        // Stacked: the first takes the width, the second its natural width at the left.
        const int h1 = heightAt(first_, width);
        const int w2 = std::min(width, widthIn(second_, naturalWidth(second_)));
        const int h2 = heightAt(second_, w2);
        p.first = QRect(0, 0, width, h1);
        const int top = shown(first_) ? h1 + stackSpacing_ : 0;
        p.second = QRect(0, top, w2, h2);
        p.height = shown(second_) ? top + h2 : h1;
        return p;
    }
    // A row: the second part its natural width, the first the rest (or each its
    // natural width and the rest shared by the stretches).
    int w2 = naturalWidth(second_);
    // With a callback the first part already gets all that the second leaves, so with both shown
    // the stretches have nothing to share.
    int w1 = firstRowWidth_ ? std::max(0, width - w2 - rowSpacing_) : naturalWidth(first_);
    const int gap = shown(first_) && shown(second_) ? rowSpacing_ : 0;
    const int rest = width - w1 - w2 - gap;
    const int stretch = firstStretch_ + secondStretch_;
    if (rest > 0 && stretch > 0) {
        // The second share is the remainder, so rounding loses no pixel: 100 at stretches 1 and 2
        // splits into 33 and 67. A maximum width can still leave part of a share unused.
        const int extra1 = rest * firstStretch_ / stretch;
        w1 = widthIn(first_, w1 + extra1);
        w2 = widthIn(second_, w2 + (rest - extra1));
    }
    // Measured only now, because wrapped content depends on the final widths.
    const int h1 = heightAt(first_, w1), h2 = heightAt(second_, w2);
    p.height = std::max(h1, h2);
    // Only vertical centring is looked at; other alignments put the part at the top.
    auto top = [&p](Qt::Alignment a, int h) { return a & Qt::AlignVCenter ? (p.height - h) / 2 : 0; };
    p.first = QRect(0, top(firstAlignment_, h1), w1, h1);
    p.second = QRect(shown(first_) ? w1 + gap : 0, top(secondAlignment_, h2), w2, h2);
    return p;
}

void SideBySide::place() {
    const Places p = places(width());
    stacked_ = !fitsRow(width());
    first_->setGeometry(p.first);
    second_->setGeometry(p.second);
}

QSize SideBySide::minimumSizeHint() const {
    const QSize a = smallest(first_), b = smallest(second_);
    const int gap = shown(first_) && shown(second_) ? stackSpacing_ : 0;
    // Based on the stack, the narrowest arrangement: parts of 80 by 20 and 120 by 30 with gap 8
    // give 120 by 58.
    return {std::max(a.width(), b.width()), a.height() + gap + b.height()};
}

QSize SideBySide::sizeHint() const {
    const int gap = shown(first_) && shown(second_) ? rowSpacing_ : 0;
    const int width = naturalWidth(first_) + gap + naturalWidth(second_);
    return {width, places(width).height};
}

int SideBySide::heightForWidth(int width) const {
    return places(width).height;
}

bool SideBySide::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest: // a part's size hints changed
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        // With no QLayout to do it, this passes the change on to the parent's layout, and place()
        // then arranges the parts within the current size.
        updateGeometry();
        place();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void SideBySide::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

} // namespace orvel::design
