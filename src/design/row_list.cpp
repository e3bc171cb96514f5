/*
 * Stacks rows and dividers in one vertical layout inside a framed scroll area and derives the
 * widget's fixed height from them. Adding or removing rows does not measure anything, so callers
 * finish their changes with fitHeight(). The constructor already makes the first fit, and from
 * then on each change of width measures again.
 */
#include "design/row_list.h"

#include <algorithm>

#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "design/divider.h"

namespace orvel::design {

RowList::RowList(int minHeight, int maxHeight, double strokeWidth, QWidget* parent)
    : FramedBox(10, ColorRole::surface, ColorRole::border, strokeWidth, parent), minHeight_(minHeight),
      maxHeight_(maxHeight) {
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // Kept visible so that the width fitTo() takes off for it is right whether or not the rows
    // overflow.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(scroll_);
    rows_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);
    scroll_->setWidget(rows_);
    setContent(scroll_, 1);
    fitHeight();
}

void RowList::addRow(QWidget* row) {
    row->setParent(rows_);
    // Before the closing stretch.
    const int at = rowsLayout_->count() - 1;
    // An empty list holds just the stretch, so at is 0: the row lands at 0, its divider at 1 and
    // the stretch moves to 2.
    rowsLayout_->insertWidget(at, row);
    rowsLayout_->insertWidget(at + 1, new Divider(rows_));
}

void RowList::removeAllRows() {
    // Stops at one item because addRow() counts on the closing stretch being there.
    while (rowsLayout_->count() > 1) {
        QLayoutItem* item = rowsLayout_->takeAt(0);
        // A layout item does not own its widget, so both are deleted. Rows go at once: pointers to
        // them are dead after this call.
        delete item->widget();
        delete item;
    }
}

void RowList::fitHeight() {
    fitting_ = true;
    fitTo(width());
}

void RowList::resizeEvent(QResizeEvent* event) {
    FramedBox::resizeEvent(event);
    // fitTo() changes the height and so comes back here; comparing widths alone ends that round.
    if (fitting_ && event->size().width() != event->oldSize().width()) fitTo(event->size().width());
}

void RowList::fitTo(int width) {
    // A size hint lays wrapped rows out on one line each and comes out too short.
    const int rowsWidth = width - 2 - scroll_->verticalScrollBar()->sizeHint().width();
    const int natural = (rowsLayout_->hasHeightForWidth() && rowsWidth > 0 ? rowsLayout_->heightForWidth(rowsWidth)
                                                                           : rows_->sizeHint().height()) +
                        2;
    // minHeight_ must not exceed maxHeight_, or the clamp is undefined. With limits 120 and 400, a
    // natural height of 500 gives 400 and the rows scroll.
    setFixedHeight(std::clamp(natural, minHeight_, maxHeight_));
}

} // namespace orvel::design
