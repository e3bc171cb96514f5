/*
 * Draws a single symbol as a fixed-size button and shows its pressed, disabled and focused states
 * by painting alone.
 */
#include "design/glyph_button.h"

#include <QPainter>
#include <cmath>

#include "design/theme_environment.h"

namespace orvel::design {

GlyphButton::GlyphButton(const Symbol& icon, double size, ColorRole role, QWidget* parent)
    : QAbstractButton(parent), symbol_(icon), size_(size), role_(role) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GlyphButton::sizeHint() const {
    // Leaves room around the symbol and rounds up to whole pixels: size 16 gives 19.2, then 20,
    // and a side of 28.
    const int side = int(std::ceil(size_ * 1.2)) + 8;
    return {side, side};
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& p = paletteOf(this);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.45);
    Symbols::paint(painter, symbol_, QRectF(rect()), toQColor(p.color(role_)), size_);
    if (hasFocus()) {
        // Back to full opacity, or a pressed button would fade its ring too.
        painter.setOpacity(1.0);
        painter.setPen(QPen(toQColor(p.accent), 2));
        // Inset by 1 so the 2 wide line, centred on its path, stays within the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace orvel::design
