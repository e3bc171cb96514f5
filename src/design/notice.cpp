/*
 * Builds a message box from a row of glyph, text stack and action buttons, and paints the tinted
 * box behind them. The tone lives in tone_ alone: the box and the glyph both read it while
 * painting, so a change of tone needs a repaint and no new layout. Title and message are labels
 * that wrap, and the message label is hidden when there is no message.
 */
#include "design/notice.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "design/orvel_font.h"
#include "design/shape.h"

namespace orvel::design {

namespace {
constexpr double kRadius = 10;
constexpr double kSymbolSize = 14;
} // namespace

class Notice::Glyph : public QWidget {
public:
    explicit Glyph(Notice* notice) : QWidget(notice), notice_(notice) {
        // As high as one line of the title, which uses the same font, so the top-aligned glyph
        // stays beside the first line when the title wraps.
        const int side = int(std::ceil(QFontMetricsF(OrvelFont::ui(13, QFont::DemiBold)).height()));
        setFixedSize(int(kSymbolSize * 1.2) + 1, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Palette& p = paletteOf(this);
        Symbols::paint(painter, ToneStyle::noticeSymbol(notice_->tone_), QRectF(rect()),
                       toQColor(ToneStyle::color(notice_->tone_, p)), kSymbolSize);
    }

private:
    // The notice is also the parent widget, which deletes this glyph, so the pointer stays valid
    // for the glyph's life.
    Notice* notice_;
};

Notice::Notice(OrvelTone tone, const QString& title, const std::optional<QString>& message, QWidget* parent)
    : ThemedWidget(parent), tone_(tone) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    glyph_ = new Glyph(this);
    row->addWidget(glyph_, 0, Qt::AlignTop);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    title_ = new TextLabel(title, OrvelFont::ui(13, QFont::DemiBold), ColorRole::text, this);
    title_->setWordWrap(true);
    message_ = new TextLabel(message.value_or(QString()), OrvelFont::ui(12.5), ColorRole::text2, this);
    message_->setWordWrap(true);
    // Hidden for nullopt; an empty string that was passed in still counts as a message and keeps
    // its label shown.
    message_->setVisible(message.has_value());
    stack->addWidget(title_);
    stack->addWidget(message_);
    // The stretch of 1 gives spare width to the texts, which pushes the actions to the trailing
    // edge.
    row->addLayout(stack, 1);
    row->addSpacing(8);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    row->addLayout(actions_);
    row->setAlignment(actions_, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Notice::addAction(QWidget* action) {
    // Actions line up in the order they are added, and the layout makes them children of the
    // notice.
    actions_->addWidget(action, 0, Qt::AlignTop);
}

void Notice::setTone(OrvelTone tone) {
    tone_ = tone;
    update();
    glyph_->update();
}

void Notice::setTitle(const QString& title) {
    title_->setText(title);
}

void Notice::setMessage(const std::optional<QString>& message) {
    message_->setText(message.value_or(QString()));
    message_->setVisible(message.has_value());
}

void Notice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF r(rect());
    fillRounded(painter, r, kRadius, toQColor(ToneStyle::soft(tone_, p())));
    strokeInside(painter, r, kRadius, toQColor(ToneStyle::color(tone_, p()), 0.25), 0.5);
}

} // namespace orvel::design
