/*
 * Renders a design symbol into a transparent pixmap that stays sharp on high-density screens.
 */
#include "app/shell/look.h"

#include <QPainter>

namespace orvel::app {

QPixmap symbolPixmap(const design::Symbol& symbol, double size, const QColor& color, qreal devicePixelRatio) {
    // Size 16 gives a side of 20; at ratio 2 that is 40 by 40 pixels, still painted in 20-unit
    // coordinates.
    const double side = std::ceil(size * 1.25);
    QPixmap pixmap(QSize(static_cast<int>(side * devicePixelRatio), static_cast<int>(side * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    design::Symbols::paint(painter, symbol, QRectF(0, 0, side, side), color, size);
    return pixmap;
}

} // namespace orvel::app
