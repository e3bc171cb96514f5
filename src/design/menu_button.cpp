/*
 * Draws a flat tool button as a label and a chevron, with a rounded fill while the enabled button
 * is hovered or held down. The size hint and the painting add up the same paddings and text width,
 * so a change to one must be made in the other. The hover handlers keep hovered_ up to date and
 * ask for a repaint, then pass the event on to QToolButton.
 */
#include "design/menu_button.h"

#include <QPainter>

#include "design/focus_ring.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::design {

namespace {

constexpr double kPad = 6, kGap = 4, kChevron = 10;

} // namespace

MenuButton::MenuButton(const QString& text, QWidget* parent) : QToolButton(parent) {
    setText(text);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    showFocusRing(this, 6);
}

QSize MenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // A label 40 wide gives 6 + 40 + 4 + 10 + 6 = 66; paintEvent then puts the chevron at 50 to
    // 60, which leaves the right padding free.
    const double width = kPad + metrics.horizontalAdvance(text()) + kGap + kChevron + kPad;
    return QSize(int(std::ceil(width)), std::max(26, int(std::ceil(metrics.height())) + 8));
}

void MenuButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QToolButton::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QToolButton::leaveEvent(event);
}

void MenuButton::paintEvent(QPaintEvent*) {
    const Palette& p = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The enabled check comes first because hovered_ can still be true on a disabled button.
    if (isEnabled() && (hovered_ || isDown())) fillRounded(painter, r, 6, toQColor(p.color(ColorRole::surface2)));
    const QColor label = toQColor(p.color(isEnabled() ? ColorRole::text : ColorRole::textMuted));
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    painter.setFont(font());
    painter.setPen(label);
    painter.drawText(QRectF(kPad, 0, textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    Symbols::paint(painter, symbol("chevron.down"), QRectF(kPad + textWidth + kGap, 0, kChevron, r.height()), label,
                   kChevron);
}

} // namespace orvel::design
