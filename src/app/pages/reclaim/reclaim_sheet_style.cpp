/*
 * Builds the title row of the clean-up sheets: a coloured icon tile beside a title and an optional
 * subtitle. The header passes tone and symbol changes on to its tile, which stores them and looks
 * up its colours only when it paints. The subtitle's hidden state doubles as the record of whether
 * there is one, so changes to it should go through setSubtitle().
 */
#include "app/pages/reclaim/reclaim_sheet_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/orvel_font.h"
#include "design/shape.h"
#include "design/text_label.h"

namespace orvel::app {

using namespace design;

namespace {
// With corners of radius 10 on a side of 38, each edge keeps a straight stretch of 18.
constexpr int kTileSide = 38;
constexpr double kTileRadius = 10;
constexpr double kSymbolSize = 16;
} // namespace

OrvelButton* makeDestructiveButton(const QString& text, QWidget* parent) {
    return new OrvelButton(text, OrvelButton::Style::destructive, parent);
}

ReclaimSheetTile::ReclaimSheetTile(const Symbol& icon, OrvelTone tone, QWidget* parent)
    : ThemedWidget(parent), symbol_(icon), tone_(tone) {
    setFixedSize(kTileSide, kTileSide);
}

const Color& ReclaimSheetTile::foreground(OrvelTone tone, const Palette& p) {
    // For neutral this is a reference into the palette passed in, so the result must not be kept
    // longer than that palette.
    return tone == OrvelTone::neutral ? p.accent : ToneStyle::color(tone, p);
}

const Color& ReclaimSheetTile::fill(OrvelTone tone, const Palette& p) {
    return tone == OrvelTone::neutral ? p.accentSoft : ToneStyle::soft(tone, p);
}

void ReclaimSheetTile::setTone(OrvelTone tone) {
    tone_ = tone;
    update();
}

void ReclaimSheetTile::setSymbol(const Symbol& icon) {
    symbol_ = icon;
    update();
}

void ReclaimSheetTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), kTileRadius, toQColor(fill(tone_, p())));
    Symbols::paint(painter, symbol_, QRectF(rect()), toQColor(foreground(tone_, p())), kSymbolSize);
}

ReclaimSheetHeader::ReclaimSheetHeader(const Symbol& icon, OrvelTone tone, const QString& title,
                                       std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    tile_ = new ReclaimSheetTile(icon, tone, this);
    row->addWidget(tile_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    title_ = new TextLabel(title, OrvelFont::display(22, QFont::DemiBold), ColorRole::text, this);
    title_->setWordWrap(true);
    title_->setAccessibleName(title);
    subtitle_ = new TextLabel(QString(), OrvelFont::ui(13), ColorRole::textMuted, this);
    subtitle_->setWordWrap(true);
    subtitle_->setTabularDigits(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    // Qt finds the layout among the row's items to set its alignment, so this has no effect before
    // addLayout().
    row->setAlignment(texts, Qt::AlignVCenter);
    // The label always exists; going through the setter applies the same show-or-hide rule at the
    // start as later on.
    setSubtitle(std::move(subtitle));
}

void ReclaimSheetHeader::setTitle(const QString& title) {
    title_->setText(title);
    // The accessible name is set apart from the text, so without this a screen reader would go on
    // reading the old title.
    title_->setAccessibleName(title);
}

// No value hides the label, so it takes no space. An empty string is still a value: the label
// stays shown, and subtitle() returns an empty string, not nullopt.
void ReclaimSheetHeader::setSubtitle(std::optional<QString> subtitle) {
    subtitle_->setText(subtitle.value_or(QString()));
    subtitle_->setVisible(subtitle.has_value());
}

void ReclaimSheetHeader::setTone(OrvelTone tone) {
    tile_->setTone(tone);
}

void ReclaimSheetHeader::setSymbol(const Symbol& icon) {
    tile_->setSymbol(icon);
}

QString ReclaimSheetHeader::title() const {
    return title_->text();
}

std::optional<QString> ReclaimSheetHeader::subtitle() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the header is not on screen yet, and a subtitle already set would seem missing.
    if (subtitle_->isHidden()) return std::nullopt;
    return subtitle_->text();
}

} // namespace orvel::app
