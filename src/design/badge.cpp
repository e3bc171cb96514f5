/*
 * Draws small tone-coloured labels and status dots. A badge can be a widget or be painted straight
 * into a cell by the static functions; both go through the same width calculation and capsule
 * painter, so they look alike. Changing the text affects layout, while changing the tone only
 * needs a repaint.
 */
#include "design/badge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "design/orvel_font.h"
#include "design/shape.h"

namespace orvel::design {

namespace {
constexpr double kHeight = 19;
constexpr double kPadding = 7;
constexpr double kSymbolSize = 9.5;
constexpr double kSpacing = 4;
} // namespace

// The font set here must stay the one idealWidth() measures with, since paintEvent() draws with
// font() into a width taken from that measure.
Badge::Badge(const QString& text, OrvelTone tone, std::optional<Symbol> icon, QWidget* parent)
    : ThemedWidget(parent), text_(text), tone_(tone), symbol_(std::move(icon)) {
    setFont(OrvelFont::ui(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setText(const QString& text) {
    text_ = text;
    // The size hint depends on the text, so the layout has to ask for it again; update() alone
    // would keep the old width.
    updateGeometry();
    update();
}

void Badge::setTone(OrvelTone tone) {
    tone_ = tone;
    update();
}

QSize Badge::sizeHint() const {
    // Rounded up so that a fractional width never cuts the last glyph: text 40 wide with an icon
    // gives 14 + 40 + 9.5 + 4 = 67.5, hence 68.
    return QSize(int(std::ceil(idealWidth(text_, symbol_))), int(kHeight));
}

double Badge::idealWidth(const QString& text, const std::optional<Symbol>& icon) {
    double width = kPadding * 2 + QFontMetricsF(OrvelFont::ui(11, QFont::DemiBold)).horizontalAdvance(text);
    if (icon) width += kSymbolSize + kSpacing;
    return width;
}

namespace {

// Shared by the widget and the static painters. It leaves the painter's pen, brush, font and hints
// changed, so callers with a borrowed painter save and restore around it.
void paintCapsule(QPainter& painter, const QRectF& r, const QString& text, OrvelTone tone, const Palette& palette,
                  const std::optional<Symbol>& symbol, const QFont& font) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(ToneStyle::soft(tone, palette)));
    painter.drawPath(capsule(r));
    const QColor fg = toQColor(ToneStyle::color(tone, palette));
    double x = r.left() + kPadding;
    if (symbol) {
        Symbols::paint(painter, *symbol, QRectF(x, r.top(), kSymbolSize, r.height()), fg, kSymbolSize);
        x += kSymbolSize + kSpacing;
    }
    const QFontMetricsF fm(font);
    painter.setFont(font);
    painter.setPen(fg);
    // drawText takes the baseline, not the top: in a height of 19, a font 14 high with an ascent
    // of 11 is drawn at 2.5 + 11 = 13.5 below the top.
    painter.drawText(QPointF(x, r.top() + (r.height() - fm.height()) / 2 + fm.ascent()), text);
}

} // namespace

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCapsule(painter, QRectF(rect()), text_, tone_, p(), symbol_, font());
}

double Badge::paint(QPainter& painter, const QRectF& cell, const QString& text, OrvelTone tone, const Palette& palette,
                    const std::optional<Symbol>& icon) {
    const QFont font = OrvelFont::ui(11, QFont::DemiBold);
    const double width = idealWidth(text, icon);
    // Only the cell's left edge and vertical centre count; a cell narrower than the badge does not
    // shrink it. In a cell 30 high the capsule starts 5.5 down.
    const QRectF r(cell.left(), cell.top() + (cell.height() - kHeight) / 2, width, kHeight);
    painter.save();
    paintCapsule(painter, r, text, tone, palette, icon, font);
    painter.restore();
    return width;
}

double Badge::paintOver(QPainter& painter, const QRectF& cell, const QString& text, OrvelTone tone,
                        const Palette& palette, const std::optional<Symbol>& icon) {
    const double width = idealWidth(text, icon);
    const QRectF r(cell.left(), cell.top() + (cell.height() - kHeight) / 2, width, kHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the same rectangle as paint() computes below, so the opaque backing lies exactly under
    // the soft fill.
    painter.fillPath(capsule(r), toQColor(palette.surface.withAlpha(1)));
    painter.restore();
    return paint(painter, cell, text, tone, palette, icon);
}

StatusDot::StatusDot(OrvelTone tone, QWidget* parent) : ThemedWidget(parent), tone_(tone) {
    // 7 across plus the half of the 3-wide halo that lies outside it.
    setFixedSize(10, 10);
}

void StatusDot::setTone(OrvelTone tone) {
    tone_ = tone;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Color& c = ToneStyle::color(tone_, p());
    const QRectF dot(QRectF(rect()).center() - QPointF(3.5, 3.5), QSizeF(7, 7));
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(c));
    painter.drawEllipse(dot);
    // The 3-wide stroke is centred on the dot's outline, so 1.5 falls outside on each side: 7 + 3
    // = 10, the widget's full size.
    painter.setPen(QPen(toQColor(c, 0.25), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(dot);
}

} // namespace orvel::design
