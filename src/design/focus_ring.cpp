#include "design/focus_ring.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "design/theme_environment.h"

namespace orvel::design {

namespace {

constexpr double kGap = 1.5;   // between the control's edge and the ring
constexpr double kWidth = 2.5; // the ring's line
constexpr int kOutset = 4;     // kGap + kWidth, rounded up

struct Taker {
    double radius = 0;
    std::function<QRectF()> area;
};

// The ring itself: a widget of the focused control's window, above the rest,
// that lets every click through.
class Ring : public QWidget {
public:
    explicit Ring(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    // `shape`: the ring's own rectangle (its outer edge) in this widget's coordinates,
    // which may reach past the widget where a scrolled area cuts it.
    void set(const QPointer<QWidget>& control, const QRectF& shape, double radius) {
        if (control_ == control && shape_ == shape && radius_ == radius) return;
        control_ = control;
        shape_ = shape;
        radius_ = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!control_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toQColor(paletteOf(control_).accent), kWidth));
        painter.setBrush(Qt::NoBrush);
        const QRectF line = shape_.adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2);
        const double r = std::min({radius_ + kGap + kWidth / 2, line.width() / 2, line.height() / 2});
        painter.drawRoundedRect(line, r, r);
    }

private:
    QPointer<QWidget> control_;
    QRectF shape_;
    double radius_ = 0;
};

// One for the application: follows the focus and moves the ring along.
class Rings : public QObject {
public:
    static Rings& instance() {
        static QPointer<Rings> rings;
        if (!rings) rings = new Rings;
        return *rings;
    }

    void add(QWidget* control, Taker taker) {
        if (!takers_.contains(control))
            connect(control, &QObject::destroyed, this, [this, control] { takers_.remove(control); });
        takers_.insert(control, std::move(taker));
        if (QApplication::focusWidget() == control) focusChanged(control);
    }

    QWidget* ringOf(const QWidget* control) const {
        if (!ring_ || !ring_->isVisible() || target_ != control) return nullptr;
        return ring_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (!keyboard_) {
                    keyboard_ = true;
                    queueSync();
                }
                break;
            default: break;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (keyboard_) {
                keyboard_ = false;
                queueSync();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (target_ && watched->isWidgetType() && watched != ring_ &&
                (watched == target_ || static_cast<QWidget*>(watched)->isAncestorOf(target_)))
                queueSync();
            break;
        case QEvent::Paint:
            // A list's current row or a toggle's state may have moved.
            if (target_ && (watched == target_ || watched->parent() == target_)) queueSync();
            break;
        default: break;
        }
        return false;
    }

private:
    Rings() : QObject(QCoreApplication::instance()) {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    }

    void focusChanged(QWidget* now) {
        target_ = now && takers_.contains(now) ? now : nullptr;
        sync();
    }

    void queueSync() {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            sync();
        });
    }

    // The part of the window where the control can be seen: cut by every scrolled
    // area around it, not by the tight boxes that hold it.
    static QRect visibleArea(QWidget* control, QWidget* window) {
        QRect area = window->rect();
        for (QWidget* w = control->parentWidget(); w && w != window; w = w->parentWidget()) {
            auto* scroller = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            if (!scroller || scroller->viewport() != w) continue;
            QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
            // A column that never scrolls sideways may show the ring beside its edge.
            if (scroller->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) shown.adjust(-kOutset, 0, kOutset, 0);
            area &= shown;
        }
        return area;
    }

    void sync() {
        QWidget* control = target_;
        if (!control || !keyboard_ || !control->isVisible()) {
            if (ring_) ring_->hide();
            return;
        }
        QWidget* window = control->window();
        const Taker& taker = takers_[control];
        QRectF area = taker.area ? taker.area() : QRectF(control->rect());
        if (area.isEmpty()) area = QRectF(control->rect());
        const QPointF at = control->mapTo(window, QPoint(0, 0));
        const QRectF shape = area.translated(at).adjusted(-kOutset, -kOutset, kOutset, kOutset);
        QRect box = shape.toAlignedRect() & visibleArea(control, window);
        if (box.isEmpty()) {
            if (ring_) ring_->hide();
            return;
        }
        if (!ring_ || ring_->parentWidget() != window) {
            delete ring_.data();
            ring_ = new Ring(window);
        }
        // Changes only: each one repaints what lies below, and that paint comes back here.
        if (ring_->geometry() != box) ring_->setGeometry(box);
        ring_->set(target_, shape.translated(-box.topLeft()), taker.radius);
        if (window->children().constLast() != ring_) ring_->raise();
        if (ring_->isHidden()) ring_->show();
    }

    QHash<const QWidget*, Taker> takers_;
    QPointer<QWidget> target_;
    QPointer<Ring> ring_;
    bool keyboard_ = false;
    bool queued_ = false;
};

} // namespace

void showFocusRing(QWidget* control, double radius, std::function<QRectF()> area) {
    Rings::instance().add(control, Taker{radius, std::move(area)});
}

void showFocusRingOnCurrentRow(QAbstractItemView* view, double radius) {
    showFocusRing(view, radius, [view]() -> QRectF {
        const QModelIndex current = view->currentIndex();
        if (!current.isValid()) return {};
        QRect row = view->visualRect(current);
        if (row.isEmpty()) return {};
        // The whole row, inside the part of the list that is shown.
        row.setLeft(0);
        row.setRight(view->viewport()->width() - 1);
        row &= view->viewport()->rect();
        if (row.isEmpty()) return {};
        return QRectF(row.translated(view->viewport()->pos()));
    });
}

QWidget* focusRingOf(const QWidget* control) {
    return Rings::instance().ringOf(control);
}

} // namespace orvel::design
