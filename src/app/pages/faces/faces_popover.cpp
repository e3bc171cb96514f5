/*
 * A popup frame that its caller fills through the column and then opens; openUnder takes the
 * height from the finished content, so everything has to be added first.
 */
#include "app/pages/faces/faces_popover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "design/theme_environment.h"

namespace orvel::app::faces {

namespace {
constexpr int kPadding = 16;
constexpr int kGap = 6;
} // namespace

FacesPopover::FacesPopover(int width, int spacing, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(spacing);
}

void FacesPopover::openUnder(QWidget* anchor) {
    // The width is fixed; wrapped texts decide the height.
    column_->activate();
    resize(width(), column_->hasHeightForWidth() ? column_->heightForWidth(width()) : column_->sizeHint().height());
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + kGap));
    QRect frame(QPoint(below.x() - width() / 2, below.y()), size());
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The right edge is corrected before the left, so a frame wider than the screen keeps its
        // left side in view.
        if (frame.right() > room.right()) frame.moveRight(room.right());
        if (frame.left() < room.left()) frame.moveLeft(room.left());
        // Too low for the screen, the frame flips above the anchor: an anchor whose top is at 1000
        // puts the frame's bottom at 994.
        if (frame.bottom() > room.bottom()) frame.moveBottom(anchor->mapToGlobal(QPoint(0, 0)).y() - kGap);
    }
    move(frame.topLeft());
    show();
}

void FacesPopover::paintEvent(QPaintEvent*) {
    // Square and opaque: without a compositor a popup's rounded corners would show black.
    QPainter painter(this);
    const auto& palette = design::paletteOf(this);
    painter.fillRect(rect(), design::toQColor(palette.color(design::ColorRole::surface)));
    painter.setPen(design::toQColor(palette.color(design::ColorRole::borderStrong)));
    // The half-pixel inset centres the one-pixel line inside the outermost pixels; on the edge
    // itself half of it would be clipped.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// Hiding is common to an outside click, Escape and close(), so one signal covers them.
void FacesPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace orvel::app::faces
