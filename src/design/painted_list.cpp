/*
 * Keeps a list view as tall as its painted rows and turns mouse events into presses on rows and
 * their controls. Hits are worked out afresh from controls() at press, move, release and tooltip,
 * so no rectangle is stored between events, only the indexes of what is pressed and hovered. A
 * control's action is queued through later(), while a row click calls the subclass at once. The
 * subclass sets its model first and then calls finishSetup(), which connects to that model.
 */
#include "design/painted_list.h"
#include "design/plain_text.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

namespace orvel::design {

PaintedList::PaintedList(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void PaintedList::finishSetup() {
    // A model emptied or refilled leaves no stale hover behind.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { setHovered(-1); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { setHovered(-1); });
    installPaintedListAccess(this);
}

// A negative height lifts the cap; 0 counts as a cap and closes the view.
void PaintedList::setMaximumFitHeight(int height) {
    maximumFitHeight_ = height;
    setVerticalScrollBarPolicy(height >= 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometries();
}

void PaintedList::updateGeometries() {
    QListView::updateGeometries();
    // As tall as the rows (up to the cap): the page scrolls, not the list.
    const int rows = model() && model()->rowCount(rootIndex()) > 0 ? contentsSize().height() : 0;
    // With rows 500 high, no frame and a cap of 300 the view becomes 300 high; without a cap, 500.
    int height = rows + 2 * frameWidth();
    if (maximumFitHeight_ >= 0) height = std::min(height, maximumFitHeight_);
    // Setting the height resizes the view, which leads back here, so an unchanged height must do
    // nothing. The second test catches a height that matches by chance but is not fixed yet.
    if (height != this->height() || minimumHeight() != maximumHeight()) setFixedHeight(height);
}

void PaintedList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // No roles means anything may have changed, height included. The delayed layout folds several
    // changes into one pass.
    if (roles.isEmpty() || roles.contains(Qt::SizeHintRole)) scheduleDelayedItemsLayout();
}

void PaintedList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Rows that wrap are as tall as the new width makes them.
    if (viewport()->width() != laidWidth_) {
        // updateGeometries() changes the height alone, and a new layout for that as well could go
        // round without end. The viewport is measured, not the view, because a scroll bar that
        // appears narrows only the viewport.
        laidWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

int PaintedList::accessibleRowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QString PaintedList::accessibleRowName(int row) const {
    return model() ? model()->index(row, 0, rootIndex()).data(Qt::AccessibleTextRole).toString() : QString();
}

QRect PaintedList::accessibleRowRect(int row) const {
    return model() ? visualRect(model()->index(row, 0, rootIndex())) : QRect();
}

std::optional<std::pair<int, int>> PaintedList::controlAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    const auto list = controls(index.row());
    for (int i = 0; i < int(list.size()); ++i) {
        const auto& c = list[size_t(i)];
        // Text and disabled controls are passed over, so a click on one counts as a click on the
        // row. Where rectangles overlap, the first in reading order wins.
        if (c.kind != PaintedControl::Kind::text && c.enabled && c.rect.contains(point))
            return std::pair{index.row(), i};
    }
    return std::nullopt;
}

void PaintedList::press(int row, int control) {
    const auto list = controls(row);
    if (control < 0 || control >= int(list.size())) return;
    const auto& c = list[size_t(control)];
    // The action is copied into the queue, since list ends with this call.
    if (c.enabled && c.press) later(c.press);
}

void PaintedList::later(std::function<void()> action) {
    // Qt drops the queued call if the view is destroyed first.
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void PaintedList::setHovered(int row) {
    if (row == hovered_) return;
    const int before = hovered_;
    hovered_ = row;
    // Either index may lie past the end after a removal, hence the bounds test: with 5 rows left,
    // an old hover on row 7 is not repainted.
    if (model()) {
        for (int r : {before, row})
            if (r >= 0 && r < model()->rowCount(rootIndex())) viewport()->update(visualRect(model()->index(r, 0)));
    }
    emit hoveredRowChanged(row);
}

void PaintedList::mousePressEvent(QMouseEvent* event) {
    // Cleared whatever the button, so pressing another one during a left press cancels that click.
    pressedRow_ = -1;
    pressedControl_ = -1;
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        if (const auto hit = controlAt(at)) {
            pressedRow_ = hit->first;
            pressedControl_ = hit->second;
        } else if (const QModelIndex index = indexAt(at); index.isValid()) {
            pressedRow_ = index.row();
        }
        if (pressedRow_ >= 0) viewport()->update(visualRect(model()->index(pressedRow_, 0)));
    }
    // Keyboard focus still moves to the list when it takes focus.
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    if (const QModelIndex index = indexAt(event->position().toPoint()); index.isValid() && focusPolicy() != Qt::NoFocus)
        setCurrentIndex(index);
    event->accept();
}

void PaintedList::mouseReleaseEvent(QMouseEvent* event) {
    const int row = pressedRow_, control = pressedControl_;
    pressedRow_ = -1;
    pressedControl_ = -1;
    event->accept();
    if (row >= 0 && model() && row < model()->rowCount(rootIndex()))
        viewport()->update(visualRect(model()->index(row, 0)));
    if (event->button() != Qt::LeftButton || row < 0) return;
    const QPoint at = event->position().toPoint();
    if (control >= 0) {
        const auto hit = controlAt(at);
        // Counts only when released on the control that was pressed: going from control 1 to
        // control 2 of row 3 does nothing.
        if (hit && hit->first == row && hit->second == control) press(row, control);
        return;
    }
    const QModelIndex index = indexAt(at);
    // A press on the bare row that ends on an enabled button or switch is no click either.
    if (index.isValid() && index.row() == row && !controlAt(at)) rowClicked(row);
}

void PaintedList::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click is a click of its own.
    mousePressEvent(event);
}

void PaintedList::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    setHovered(index.isValid() ? index.row() : -1);
    const bool overControl = controlAt(event->position().toPoint()).has_value();
    viewport()->setCursor(overControl ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->accept();
}

void PaintedList::contextMenuEvent(QContextMenuEvent* event) {
    // Positions of events the viewport received are the viewport's.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    event->accept();
    rowMenuRequested(index.row(), event->globalPos());
}

void PaintedList::leaveEvent(QEvent* event) {
    setHovered(-1);
    QListView::leaveEvent(event);
}

bool PaintedList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        QString tip;
        // There is no early exit, so the last control with a tip wins, text and disabled ones
        // included; the row's own tip serves when none has one.
        if (index.isValid())
            for (const auto& c : controls(index.row()))
                if (c.rect.contains(help->pos()) && !c.tip.isEmpty()) tip = c.tip;
        if (tip.isEmpty() && index.isValid()) tip = index.data(Qt::ToolTipRole).toString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        return true;
    }
    // setHovered() ignores a repeat, so when leaveEvent() runs as well the signal still goes out
    // once.
    if (event->type() == QEvent::Leave) setHovered(-1);
    return QListView::viewportEvent(event);
}

} // namespace orvel::design
