/*
 * Draws push buttons in three looks, both as widgets and as plain paintings inside a view's row. A
 * style's look function turns palette, enabled and pressed into colours; paintButton then draws
 * fill, edge, symbol and label from them. OrvelButton::paintEvent and the static paintOutline
 * share that painter, so a painted outline button matches the widget. Colours are looked up at
 * each paint, which is why a palette event needs no more than a repaint.
 */
#include "design/orvel_button.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "design/focus_ring.h"
#include "design/orvel_font.h"
#include "design/orvel_metrics.h"
#include "design/shape.h"
#include "design/theme_environment.h"

namespace orvel::design {

namespace {
constexpr double kDisabledOpacity = 0.45;
constexpr double kHeight = 34;
constexpr double kSymbolGap = 6;
} // namespace

ButtonLook OrvelPrimaryButtonStyle::look(const Palette& p, bool enabled, bool pressed) {
    ButtonLook look;
    look.padding = 16;
    look.label = toQColor(p.accentText, enabled ? 1.0 : kDisabledOpacity);
    if (!enabled)
        look.background = toQColor(p.accent, kDisabledOpacity);
    else
        look.background = toQColor(pressed ? p.accentHover : p.accent);
    // The stroke width stays at its default of 0, since the filled look has no edge.
    look.stroke = Qt::transparent;
    return look;
}

// Disabled fades the label alone; the fill and the edge keep their full colours.
ButtonLook OrvelOutlineButtonStyle::look(const Palette& p, bool enabled, bool pressed) {
    ButtonLook look;
    look.padding = 14;
    look.label = toQColor(p.text, enabled ? 1.0 : kDisabledOpacity);
    look.background = toQColor(pressed ? p.surface2 : p.surface);
    look.stroke = toQColor(p.borderStrong);
    look.strokeWidth = 0.75;
    return look;
}

ButtonLook OrvelDestructiveButtonStyle::look(const Palette& p, bool enabled, bool pressed) {
    const double opacity = enabled ? 1.0 : kDisabledOpacity;
    ButtonLook look;
    look.padding = 16;
    look.label = toQColor(p.danger, opacity);
    // The stronger fill needs both flags, so a caller that passes pressed for a disabled button
    // still gets the faded one.
    look.background = pressed && enabled ? toQColor(p.danger, 0.22) : toQColor(p.dangerSoft, opacity);
    // The edge is 0.55 opaque when enabled and 0.55 * 0.45 = 0.2475 when disabled.
    look.stroke = toQColor(p.danger, 0.55 * opacity);
    look.strokeWidth = 0.75;
    return look;
}

OrvelButton::OrvelButton(const QString& text, Style style, QWidget* parent) : QPushButton(text, parent), style_(style) {
    setFont(OrvelFont::ui(13.5, style == Style::destructive ? QFont::DemiBold : QFont::Medium));
    // Fixed in both directions, so a layout gives the button exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    showFocusRing(this, OrvelMetrics::controlRadius);
}

OrvelButton::OrvelButton(const QString& text, Style style, const Symbol& icon, QWidget* parent)
    : OrvelButton(text, style, parent) {
    symbol_ = icon;
}

void OrvelButton::setSymbol(std::optional<Symbol> icon) {
    symbol_ = std::move(icon);
    // The symbol is part of the width in sizeHint, so the layout has to ask for the size again
    // before the repaint looks right.
    updateGeometry();
    update();
}

ButtonLook OrvelButton::currentLook() const {
    const Palette& p = paletteOf(this);
    // A disabled primary button ignores pressing.
    const bool enabled = isEnabled();
    const bool pressed = enabled && isDown();
    switch (style_) {
    case Style::primary: return OrvelPrimaryButtonStyle::look(p, enabled, pressed);
    case Style::outline: return OrvelOutlineButtonStyle::look(p, enabled, pressed);
    case Style::destructive: return OrvelDestructiveButtonStyle::look(p, enabled, pressed);
    }
    // Reached when style_ holds a value outside the enum, as the switch has no default.
    return OrvelOutlineButtonStyle::look(p, enabled, pressed);
}

// The font's size in pixels whatever unit it was set in (pixelSize() is -1 for a
// font sized in points).
double OrvelButton::symbolSize() const {
    return QFontInfo(font()).pixelSize();
}

QSize OrvelButton::sizeHint() const {
    const QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    // The gap counts when there are both a symbol and a text; a button with a symbol alone stays
    // centred without it.
    if (symbol_) w += symbolSize() + (text().isEmpty() ? 0 : kSymbolGap);
    // These paddings repeat those set in the looks and must change with them. An outline button
    // with a 13 pixel symbol and a label 60 wide is 13 + 6 + 60 + 28 = 107 wide.
    const double padding = style_ == Style::outline ? 14 : 16;
    return QSize(int(std::ceil(w + 2 * padding)), int(kHeight));
}

bool OrvelButton::event(QEvent* event) {
    if (event->type() == paletteEnvironmentEvent()) update();
    return QPushButton::event(event);
}

namespace {

void paintButton(QPainter& painter, const QRectF& r, const ButtonLook& look, const QFont& font, const QString& text,
                 const std::optional<Symbol>& symbol, double iconSize) {
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, r, OrvelMetrics::controlRadius, look.background);
    strokeInside(painter, r, OrvelMetrics::controlRadius, look.stroke, look.strokeWidth);
    const QFontMetricsF fm(font);
    // Without a symbol a size passed in must not count, or the label would be pushed off centre.
    if (!symbol) iconSize = 0;
    const double textWidth = fm.horizontalAdvance(text);
    const double gap = symbol && !text.isEmpty() ? kSymbolGap : 0;
    // Centres symbol, gap and label as one block: in a width of 107 a block of 79 starts 14 from
    // the left, which is the outline padding.
    double x = r.left() + (r.width() - (iconSize + gap + textWidth)) / 2;
    if (symbol) {
        Symbols::paint(painter, *symbol, QRectF(x, r.top(), iconSize, r.height()), look.label, iconSize);
        x += iconSize + gap;
    }
    painter.setFont(font);
    painter.setPen(look.label);
    // drawText at a point takes the baseline, not the top. In a height of 34, a font 16 high with
    // an ascent of 12 is drawn at 9 + 12 = 21.
    const double baseline = r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
    painter.drawText(QPointF(x, baseline), text);
}

} // namespace

void OrvelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintButton(painter, QRectF(rect()), currentLook(), font(), text(), symbol_, symbol_ ? symbolSize() : 0);
}

QSizeF OrvelButton::outlineSize(const QString& text, const std::optional<Symbol>& icon) {
    // Same font, padding and height as an outline OrvelButton; paintOutline must use this font
    // too, or the label would not fit the size measured here.
    const QFont font = OrvelFont::ui(13.5, QFont::Medium);
    double w = QFontMetricsF(font).horizontalAdvance(text);
    if (icon) w += QFontInfo(font).pixelSize() + (text.isEmpty() ? 0 : kSymbolGap);
    return {std::ceil(w + 2 * 14), kHeight};
}

void OrvelButton::paintOutline(QPainter& painter, const QRectF& cell, const QString& text, const Palette& palette,
                               bool pressed, const std::optional<Symbol>& icon) {
    const QSizeF size = outlineSize(text, icon);
    // The width comes from the label and not from the cell, so a narrow cell does not shrink the
    // button. In a cell 44 high the button starts 5 below the top.
    const QRectF r(cell.left(), cell.top() + (cell.height() - size.height()) / 2, size.width(), size.height());
    const QFont font = OrvelFont::ui(13.5, QFont::Medium);
    // The painter belongs to the caller, and paintButton changes its font, pen and render hint.
    painter.save();
    paintButton(painter, r, OrvelOutlineButtonStyle::look(palette, true, pressed), font, text, icon,
                icon ? QFontInfo(font).pixelSize() : 0);
    painter.restore();
}

} // namespace orvel::design
