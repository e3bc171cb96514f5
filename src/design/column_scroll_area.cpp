/*
 * Sets up scroll areas for columns and, on request, lays fading shades over their top and bottom
 * edges. A keeper object listens to the area and its vertical scroll bar, and on each change
 * places both shades and shows the ones with content beyond them. The scroll bar's value and range
 * drive this even when the bar itself is hidden.
 */
#include "design/column_scroll_area.h"

#include <algorithm>

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "design/theme_environment.h"

namespace orvel::design {

namespace {

constexpr int kShadeHeight = 28;

class ScrollEdge : public QWidget {
public:
    // A child of the area rather than of its viewport or content, so it stays put while the column
    // scrolls.
    ScrollEdge(QScrollArea* area, bool top, ColorRole behind) : QWidget(area), top_(top), behind_(behind) {
        setObjectName(top ? QStringLiteral("scrollEdgeTop") : QStringLiteral("scrollEdgeBottom"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Color& colour = paletteOf(this).color(behind_);
        // The gradient starts at the outer edge, which is the top for one shade and the bottom for
        // the other, and ends clear towards the content.
        QLinearGradient fade(0, top_ ? 0 : height(), 0, top_ ? height() : 0);
        fade.setColorAt(0, toQColor(colour));
        fade.setColorAt(1, toQColor(colour, 0));
        painter.fillRect(rect(), fade);
    }

private:
    bool top_;
    ColorRole behind_;
};

class EdgeKeeper : public QObject {
public:
    EdgeKeeper(QScrollArea* area, ColorRole behind)
        : QObject(area), area_(area), top_(new ScrollEdge(area, true, behind)),
          bottom_(new ScrollEdge(area, false, behind)) {
        area->installEventFilter(this);
        QScrollBar* bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &EdgeKeeper::sync);
        connect(bar, &QScrollBar::rangeChanged, this, &EdgeKeeper::sync);
        sync();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) sync();
        // Only observes: returning false lets the area handle the event as usual.
        return false;
    }

private:
    void sync() {
        const QRect shown = area_->viewport()->geometry();
        // Capped at a third of the viewport so the two shades never meet: a viewport 60 high gets
        // shades of 20, not 28.
        const int height = std::min(kShadeHeight, shown.height() / 3);
        top_->setGeometry(shown.left(), shown.top(), shown.width(), height);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1.
        bottom_->setGeometry(shown.left(), shown.bottom() + 1 - height, shown.width(), height);
        const QScrollBar* bar = area_->verticalScrollBar();
        // When the content fits, minimum and maximum are equal and both shades stay hidden.
        top_->setVisible(bar->value() > bar->minimum());
        bottom_->setVisible(bar->value() < bar->maximum());
        top_->raise();
        bottom_->raise();
    }

    QScrollArea* area_;
    ScrollEdge* top_;
    ScrollEdge* bottom_;
};

} // namespace

QScrollArea* columnScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

void shadeScrollEdges(QScrollArea* area, ColorRole behind) {
    // The area owns the keeper as its parent, so nothing needs to be kept or deleted here. Call
    // once per area: a second call would stack another pair of shades.
    new EdgeKeeper(area, behind);
}

} // namespace orvel::design
