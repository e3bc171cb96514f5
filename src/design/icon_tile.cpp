/*
 * Paints a symbol over a rounded fill in a square of fixed size, reading both colours from the
 * palette at each paint. The fill has to come first, or it would hide the symbol.
 */
#include "design/icon_tile.h"

#include <QPainter>

#include "design/shape.h"

namespace orvel::design {

IconTile::IconTile(const Symbol& icon, double side, double radius, double symbolSize, ColorRole fill,
                   ColorRole foreground, QWidget* parent)
    : ThemedWidget(parent), symbol_(icon), radius_(radius), symbolSize_(symbolSize), fill_(fill),
      foreground_(foreground) {
    setFixedSize(int(side), int(side));
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, QRectF(rect()), radius_, role(fill_));
    Symbols::paint(painter, symbol_, QRectF(rect()), role(foreground_), symbolSize_);
}

} // namespace orvel::design
