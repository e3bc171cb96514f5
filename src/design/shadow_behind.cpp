/*
 * Paints around a target widget with small helper widgets that ignore the mouse and the focus.
 * ShadowBehind is a sibling of its target: events filtered from the target call sync(), which sets
 * geometry, visibility and stacking and requests a repaint. CornerPiece is a child of its target
 * that stays on top in one corner, and roundCorners() makes one for each corner asked for.
 */
#include "design/shadow_behind.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>

#include "design/theme_environment.h"

namespace orvel::design {

ShadowBehind::ShadowBehind(QWidget* target, double radius, Shadows shadows)
    : QWidget(target->parentWidget()), target_(target), radius_(radius), shadows_(std::move(shadows)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target->installEventFilter(this);
    // Gone with the target; a parent deleting both first drops the pending delete.
    connect(target, &QObject::destroyed, this, [this] {
        hide();
        deleteLater();
    });
    sync();
}

void ShadowBehind::sync() {
    QWidget* target = target_.data();
    // A window or a parentless widget has no parent to hold a sibling, so there is nowhere to put
    // the shadow.
    if (!target || target->isWindow() || !target->parentWidget()) {
        hide();
        return;
    }
    // Reparenting hides a widget, so this has to come before setVisible(), and stackUnder() needs
    // both widgets under one parent.
    if (parentWidget() != target->parentWidget()) setParent(target->parentWidget());
    double margin = 0;
    // The same margin is used on all four sides, large enough for the widest shadow. A blur of 20
    // with dy 6 reaches 31 and is shifted by 6, so it needs 37 pixels.
    for (const auto& shadow : shadows_())
        margin = std::max(margin, shadowReach(shadow) + std::max(std::abs(shadow.dx), std::abs(shadow.dy)));
    const int m = int(std::ceil(margin));
    setGeometry(target->geometry().adjusted(-m, -m, m, m));
    // This is false while an ancestor is hidden as well; the target's Show event brings sync()
    // back later.
    setVisible(target->isVisible());
    stackUnder(target);
    update();
}

bool ShadowBehind::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_.data()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange: sync(); break;
        default:
            if (event->type() == paletteEnvironmentEvent()) sync();
            break;
        }
    }
    // Only watches: the target still gets each event.
    return false;
}

void ShadowBehind::paintEvent(QPaintEvent*) {
    QWidget* target = target_.data();
    if (!target) return;
    QPainter painter(this);
    // Both geometries are in the parent's coordinates, so subtracting this widget's corner gives
    // local ones. A target at (100, 50) with a margin of 37 puts this widget at (63, 13) and the
    // shape at (37, 37).
    const QRectF shape(target->geometry().translated(-geometry().topLeft()));
    for (const auto& shadow : shadows_()) drawShadow(painter, shape, radius_, shadow);
}

namespace {

// Covers one corner of its parent with the colour behind it, leaving the inside of the arc
// unpainted.
class CornerPiece : public ThemedWidget {
public:
    CornerPiece(QWidget* target, Corner corner, double radius, ColorRole behind)
        : ThemedWidget(target), corner_(corner), radius_(radius), behind_(behind) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Rounded up so that the whole arc fits: a radius of 7.5 gives a piece of 8 pixels.
        const int side = int(std::ceil(radius));
        setFixedSize(side, side);
        target->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A child added later would lie above the piece, so that event places and raises it again.
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) place();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        // Outside = the piece minus the corner of a rounded rectangle whose
        // matching corner sits on the piece's own.
        const double r = radius_;
        const bool right = corner_ == topRight || corner_ == bottomRight;
        const bool bottom = corner_ == bottomLeft || corner_ == bottomRight;
        // Three radii a side keep the other three arcs outside the piece. With radius 10 at the
        // right, the shape runs from -20 to 10 and its right edge meets the piece's.
        const QRectF shape(right ? width() - 3 * r : 0, bottom ? height() - 3 * r : 0, 3 * r, 3 * r);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        outside = outside.subtracted(roundedRect(shape, r));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outside, role(behind_));
    }

private:
    void place() {
        auto* target = parentWidget();
        const bool right = corner_ == topRight || corner_ == bottomRight;
        const bool bottom = corner_ == bottomLeft || corner_ == bottomRight;
        move(right ? target->width() - width() : 0, bottom ? target->height() - height() : 0);
        raise(); // above children added later (the page's scroll area)
    }

    Corner corner_;
    double radius_;
    ColorRole behind_;
};

} // namespace

void roundCorners(QWidget* target, int corners, double radius, ColorRole behind) {
    // corners is a bit mask: topLeft | topRight is 3 and makes two pieces. The target owns them as
    // their parent, so no pointer is kept.
    for (Corner corner : {topLeft, topRight, bottomLeft, bottomRight})
        if (corners & corner) new CornerPiece(target, corner, radius, behind);
}

} // namespace orvel::design
