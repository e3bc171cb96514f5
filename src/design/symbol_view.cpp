/*
 * Draws one symbol in a fixed square 4 wider than its size, rounded up: size 11 gives 15, which
 * leaves room for the 13 pixel glyph that Symbols::paint() draws.
 */
#include "design/symbol_view.h"

#include <QPainter>
#include <cmath>

namespace orvel::design {

SymbolView::SymbolView(const Symbol& icon, double size, ColorRole role, QWidget* parent)
    : ThemedWidget(parent), symbol_(icon), size_(size), role_(role) {
    setFixedSize(static_cast<int>(std::ceil(size + 4)), static_cast<int>(std::ceil(size + 4)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const Symbol& icon) {
    symbol_ = icon;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::paint(painter, symbol_, rect(), role(role_), size_);
}

} // namespace orvel::design
